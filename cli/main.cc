// pkhsim-cli: runs the four experiments without the window and writes the
// same results files. Data (the seed and the files written) goes to stdout,
// errors to stderr.

#include <chrono>
#include <clocale>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "model/simulation.h"
#include "output/results_file.h"

namespace {

constexpr int kExitRunFailed = 1;
constexpr int kExitUsage = 2;

// The decimal separator of the user's number locale (LC_NUMERIC), read
// without leaving the process's locale changed.
std::string NumberLocaleDecimalSeparator() {
  const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  std::string separator = ".";
  if (std::setlocale(LC_NUMERIC, "") != nullptr) {
    separator = std::localeconv()->decimal_point;
  }
  std::setlocale(LC_NUMERIC, previous.c_str());
  return separator;
}

std::uint64_t ClockNanoseconds() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::chrono::system_clock::now().time_since_epoch())
          .count());
}

}  // namespace

int main(int argc, char** argv) {
  using namespace pkhsim;
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  cli::Options options;
  try {
    options = cli::ParseArguments(args);
    if (options.out && !std::filesystem::is_directory(*options.out)) {
      throw cli::UsageError("--out \"" + options.out->string() +
                            "\" is not a directory");
    }
  } catch (const cli::UsageError& error) {
    std::cerr << "pkhsim-cli: " << error.what() << '\n';
    return kExitUsage;
  }
  if (options.help) {
    std::cout << cli::UsageText();
    return 0;
  }
  if (options.version) {
    std::cout << "pkhsim-cli " << PKHSIM_VERSION << '\n';
    return 0;
  }

  ResultsOutput output;
  if (options.out) output.directory = *options.out;
  output.decimal_separator = NumberLocaleDecimalSeparator();
  RunOptions run;
  run.seed = options.seed;
  run.clock_state = ClockNanoseconds();

  std::vector<std::filesystem::path> written;
  RunParameters params = options.params;
  int status = 0;
  try {
    RunSimulation(
        params,
        [&](const ExperimentResults& results) {
          written.push_back(WriteResultsFile(output, results));
        },
        run);
  } catch (const std::exception& error) {
    std::cerr << "pkhsim-cli: " << error.what() << '\n';
    status = kExitRunFailed;
  }
  // Files finished before a failure are complete and worth naming too.
  if (params.seed != 0) std::cout << "seed " << params.seed << '\n';
  for (const std::filesystem::path& path : written) {
    std::cout << path.string() << '\n';
  }
  return status;
}
