#ifndef PKHSIM_OUTPUT_RESULTS_TABLE_H_
#define PKHSIM_OUTPUT_RESULTS_TABLE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "model/parameter_table.h"

namespace pkhsim {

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
  // The decimal separator the file was written with; "." when no number
  // in it has a fraction.
  std::string decimal_separator = ".";

  // The field of a single-precision parameter (any but kSubjects, whose
  // whole number is `subjects`).
  double& single(Parameter parameter);

  double VNet(std::int32_t cue_index, std::int32_t row) const;   // from 0, 1
  double Alpha(std::int32_t cue_index, std::int32_t row) const;  // from 0, 1
  double Compound(std::int32_t index, std::int32_t row) const;   // from 0, 1
};

}  // namespace pkhsim

#endif  // PKHSIM_OUTPUT_RESULTS_TABLE_H_
