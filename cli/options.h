#ifndef PKHSIM_CLI_OPTIONS_H_
#define PKHSIM_CLI_OPTIONS_H_

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "model/run_parameters.h"

namespace pkhsim::cli {

// What to do: run the experiments, or draw or convert results files.
enum class Command { kRun, kPlot, kTidy };

// What the command line asks for. The parameters start as the window's
// starting entries.
struct Options {
  Command command = Command::kRun;
  std::vector<std::filesystem::path> files;  // of plot and tidy
  RunParameters params;
  std::optional<std::int32_t> seed;          // empty: draw one from the clock
  std::optional<std::filesystem::path> out;  // empty: the current directory
  std::int32_t threads = 0;                  // 0: every hardware thread
  bool quiet = false;  // nothing on stdout or stderr but errors
  bool plot = false;   // a PNG beside each results file
  bool tidy = false;   // a long-format CSV of the run
  bool help = false;
  bool version = false;
};

// A command line that cannot be used; what() is one line naming the option
// and the value.
class UsageError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Parses the arguments after the program name. Numbers take '.' as decimal
// point whatever the locale. Throws UsageError for anything it cannot use.
Options ParseArguments(std::span<const std::string_view> args);

// A real number as the command line writes it: optional surrounding spaces,
// optional sign, digits with an optional '.' and exponent. Empty for any
// other text, including "inf" and "nan"; ±infinity when the magnitude is
// beyond double precision, ±0 when it is too small for it.
std::optional<double> ParseDecimal(std::string_view text);

// The text printed by --help.
std::string UsageText();

}  // namespace pkhsim::cli

#endif  // PKHSIM_CLI_OPTIONS_H_
