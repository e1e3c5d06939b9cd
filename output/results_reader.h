#ifndef PKHSIM_OUTPUT_RESULTS_READER_H_
#define PKHSIM_OUTPUT_RESULTS_READER_H_

#include "model/floating_point_contract.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "output/results_table.h"
#include "pkhsim/parameters.h"

namespace pkhsim {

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

// Reads and parses the file at `path`: no larger than a results file can
// be, which for a file named as a design's group is far larger than for the
// built-in experiments (see SourceOfResultsFile). Throws std::runtime_error
// whose what() names the file, and the line when its text is at fault.
ResultsTable ReadResultsFile(const std::filesystem::path& path);

// The built-in experiment (1 to 4) a results file's name gives: "PKH
// Kestrovane expt3.txt" or "PKH+ ..." as a run names it, or a copy whose
// name goes on past that with a space ("PKH Kestrovane expt3 copy.txt");
// empty for any other name. A file's rows never tell it: a group of a
// design of one's own may have as many rows as a built-in experiment.
std::optional<std::int32_t> BuiltInExperimentOfName(
    const std::filesystem::path& path);

// What a results file's name "PKH NAME GROUP.txt" (or "PKH+ ...") says:
// the rule, the design's name (which may hold spaces) and the group's (which
// holds none).
struct ResultsFileNaming {
  LearningModel model = LearningModel::PKH;
  std::string design;
  std::string group;
};

// The naming of the file at `path`; empty for a name of any other form.
std::optional<ResultsFileNaming> NamingOfResultsFile(
    const std::filesystem::path& path);

// Which group a results file holds, told by its name alone: a built-in
// experiment's file (or a copy of one, BuiltInExperimentOfName) holds that
// experiment, with its phases; a file named "PKH NAME GROUP.txt" holds
// group GROUP of design NAME, its phases not known; of any other
// ("results.txt") nothing is known. Throws std::runtime_error naming the
// file when its name gives a built-in experiment whose row count is not
// the table's (a table without rows, read before its text, passes).
TableSource SourceOfResultsFile(const ResultsTable& table,
                                const std::filesystem::path& path);

// The rule a results file's name gives, from its prefix: "PKH Kestrovane"
// or "PKH+ Kestrovane"; empty for other names.
std::optional<LearningModel> ModelOfFileName(const std::filesystem::path& path);

}  // namespace pkhsim

#endif  // PKHSIM_OUTPUT_RESULTS_READER_H_
