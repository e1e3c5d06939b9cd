// pkhsim-cli: runs the four experiments without the window and writes the
// same results files. Data (the seed and the files written) goes to stdout,
// errors to stderr.

#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdio>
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

// A progress line on stderr, rewritten in place: only on a terminal, only
// once the run has taken a second, at most ten times a second.
class ProgressLine {
 public:
  ProgressLine() : start_(Clock::now()), last_(start_) {}

  // Removes the line, so that what is printed next starts on a clean one.
  void Clear() {
    if (shown_) std::fprintf(stderr, "\r%*s\r", kWidth, "");
    shown_ = false;
  }

  void Show(const pkhsim::RunProgress& progress) {
    const Clock::time_point now = Clock::now();
    if (now - start_ < std::chrono::seconds(1) ||
        (shown_ && now - last_ < std::chrono::milliseconds(100))) {
      return;
    }
    last_ = now;
    shown_ = true;
    std::fprintf(stderr, "\rpkhsim-cli: %3.0f%%  experiment %d of 4 ",
                 100 * progress.fraction, progress.experiment);
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr int kWidth = 40;
  Clock::time_point start_;
  Clock::time_point last_;
  bool shown_ = false;
};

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
  run.execution.threads = options.threads;
  ProgressLine progress_line;
  if (!options.quiet && isatty(STDERR_FILENO)) {
    run.execution.on_progress = [&progress_line](const RunProgress& p) {
      progress_line.Show(p);
    };
  }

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
    progress_line.Clear();
    std::cerr << "pkhsim-cli: " << error.what() << '\n';
    status = kExitRunFailed;
  }
  progress_line.Clear();
  if (options.quiet) return status;
  // Files finished before a failure are complete and worth naming too.
  if (params.seed != 0) std::cout << "seed " << params.seed << '\n';
  for (const std::filesystem::path& path : written) {
    std::cout << path.string() << '\n';
  }
  return status;
}
