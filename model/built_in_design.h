#ifndef PKHSIM_MODEL_BUILT_IN_DESIGN_H_
#define PKHSIM_MODEL_BUILT_IN_DESIGN_H_

#include "model/floating_point_contract.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "model/design.h"

namespace pkhsim {

// Groups of the built-in design: the four two-phase experiments.
inline constexpr std::int32_t kBuiltInGroupCount = 4;

// The text of the built-in design, byte for byte the shipped file
// designs/kestrovane.design.
std::string_view BuiltInDesignText();

// Whether `design` presents what the built-in design does: the same cues
// in the same order, the same report, and the same groups with the same
// phases and trial types (comments, spacing and positions aside).
bool HasBuiltInExperiments(const Design& design);

// Rows of the results of each built-in group, expt1 first: what tells a
// built-in results file by its rows alone.
std::array<std::int32_t, kBuiltInGroupCount> BuiltInRowCounts();

}  // namespace pkhsim

#endif  // PKHSIM_MODEL_BUILT_IN_DESIGN_H_
