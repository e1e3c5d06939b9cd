#ifndef PKHSIM_OUTPUT_RESULTS_READER_H_
#define PKHSIM_OUTPUT_RESULTS_READER_H_

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "model/run_parameters.h"

namespace pkhsim {

// The contents of one results file, as read back.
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

  double VNet(std::int32_t cue_index, std::int32_t row) const;   // from 0, 1
  double Alpha(std::int32_t cue_index, std::int32_t row) const;  // from 0, 1
  double Compound(std::int32_t index, std::int32_t row) const;   // from 0, 1
};

// Text that is not a results file; what() names the line (from 1) and what
// is wrong with it.
class ResultsFormatError : public std::runtime_error {
 public:
  ResultsFormatError(std::int32_t line, const std::string& problem);
  std::int32_t line() const { return line_; }

 private:
  std::int32_t line_;
};

// Parses the text of a results file as this program writes it, with any
// locale's decimal separator: nine header lines ended by CR LF, the title
// line and the rows ended by CR, nothing after the last row. Anything else
// throws ResultsFormatError; any bytes at all are safe to pass.
ResultsTable ParseResultsFile(std::string_view text);

// Reads and parses the file at `path`. Throws std::runtime_error whose
// what() names the file, and the line when its text is at fault.
ResultsTable ReadResultsFile(const std::filesystem::path& path);

// The experiment (1 to 4) of a results file: told by its row count, or
// for a file without rows by its name ("... expt3.txt"); empty when neither
// tells.
std::optional<std::int32_t> ExperimentOf(const ResultsTable& table,
                                         const std::filesystem::path& path);

// The rule a results file's name gives, from its prefix: "PKH Kestrovane"
// or "PKH+ Kestrovane"; empty for other names.
std::optional<LearningModel> ModelOfFileName(const std::filesystem::path& path);

}  // namespace pkhsim

#endif  // PKHSIM_OUTPUT_RESULTS_READER_H_
