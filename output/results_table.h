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
#include "model/parameter_table.h"

namespace pkhsim {

// Which group of which design a table holds and where its phases end: what
// its tidy rows and its picture say of it beyond its numbers.
struct TableSource {
  std::string design;  // the design's name; empty when not known
  std::string group;   // the group's name; empty when not known
  // The blocks of each phase, in order; empty when not known.
  std::vector<std::int32_t> phase_blocks;
  // Each phase's trial types as its labels write them (BlockLineOf), in
  // order; empty when not known, an empty text for a phase not known.
  std::vector<std::string> phase_texts = {};
};

// The contents of one results file: as read back from a file, or as a
// run's results file would hold them.
struct ResultsTable {
  std::int32_t seed = 0;
  double gamma = 0;
  double beta_e = 0;
  double beta_i = 0;
  double startalpha = 0;
  double lambda = 0;
  std::int64_t subjects = 0;
  std::vector<std::string> cue_names;        // K names
  std::vector<std::string> compound_titles;  // AY+, ...
  std::int32_t rows = 0;
  // Row-major, row 1 first: rows × cue_names.size() values, and
  // rows × compound_titles.size() for the compounds.
  std::vector<double> v_net;
  std::vector<double> alpha;
  std::vector<double> compounds;
  // With the spread (BlockCurves::has_spread), the standard deviations
  // across the subjects, laid out as the means; empty without.
  std::vector<double> v_net_sd;
  std::vector<double> alpha_sd;
  std::vector<double> compounds_sd;
  // The decimal separator the file was written with; "." when no number
  // in it has a fraction.
  std::string decimal_separator = ".";
  // The group it holds, when known: given by the run that made it; a file
  // read back tells it by its name (SourceOfResultsFile), not by its text.
  TableSource source;

  // The field of a single-precision parameter (any but kSubjects, whose
  // whole number is `subjects`).
  double& single(Parameter parameter);
  double single(Parameter parameter) const {
    return const_cast<ResultsTable&>(*this).single(parameter);
  }

  double VNet(std::int32_t cue_index, std::int32_t row) const;   // from 0, 1
  double Alpha(std::int32_t cue_index, std::int32_t row) const;  // from 0, 1
  double Compound(std::int32_t index, std::int32_t row) const;   // from 0, 1
  bool has_spread() const { return !v_net_sd.empty(); }
  double VNetSd(std::int32_t cue_index, std::int32_t row) const;
  double AlphaSd(std::int32_t cue_index, std::int32_t row) const;
  double CompoundSd(std::int32_t index, std::int32_t row) const;
};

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

// How tables, tidy rows and sweep tables name a group: "1" to "4" for the
// built-in experiments (as they always have), the group's name otherwise.
std::string ExperimentLabelOf(const TableSource& source);

}  // namespace pkhsim

#endif  // PKHSIM_OUTPUT_RESULTS_TABLE_H_
