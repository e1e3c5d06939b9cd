#ifndef PKHSIM_RESULTS_H_
#define PKHSIM_RESULTS_H_

// The results of one group of a run, in memory: what its results file
// holds (its header's parameters, its cue and compound columns, one row per
// block), and which group of which design it is. A run hands them over
// (pkhsim/run.h); a results file read back gives the same (its source told
// by its name); the texts of files are made from them (pkhsim/texts.h).

#include <cstdint>
#include <string>
#include <vector>

#include "pkhsim/parameters.h"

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

// How tables, tidy rows and sweep tables name a group in their experiment
// column: "1" to "4" for the built-in experiments (as they always have),
// the group's name otherwise.
std::string GroupLabelOf(const TableSource& source);

}  // namespace pkhsim

#endif  // PKHSIM_RESULTS_H_
