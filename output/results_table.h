#ifndef PKHSIM_OUTPUT_RESULTS_TABLE_H_
#define PKHSIM_OUTPUT_RESULTS_TABLE_H_

#include "model/floating_point_contract.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/built_in_design.h"
#include "model/design.h"
#include "model/group_design.h"
#include "pkhsim/parameters.h"
#include "pkhsim/results.h"

namespace pkhsim {

// Experiment `experiment` (1 to 4) of the built-in design, with its two
// phases. Throws std::out_of_range for any other number.
TableSource BuiltInSource(std::int32_t experiment);

// Group `group` of `design`, with its phases.
TableSource SourceOfGroup(const Design& design, const DesignGroup& group);

// The group a run ran, with its phases.
TableSource SourceOfGroup(const GroupDesign& group);

// 1 to 4 when `source` is group expt1 ... expt4 of a design named as the
// built-in one; empty otherwise.
std::optional<std::int32_t> BuiltInExperimentOf(const TableSource& source);

}  // namespace pkhsim

#endif  // PKHSIM_OUTPUT_RESULTS_TABLE_H_
