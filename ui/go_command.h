#ifndef PKHSIM_UI_GO_COMMAND_H_
#define PKHSIM_UI_GO_COMMAND_H_

#include <QLocale>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "model/simulation.h"
#include "pkhsim/parameters.h"
#include "ui/entry_conversion.h"

namespace pkhsim::ui {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;

// A failure as the user is told of it: its kind ("Type mismatch",
// "Overflow", "File error") and a sentence naming what and where.
struct FailureReport {
  QString kind;
  QString detail;
};

// Shows `report` to the user and returns once it has been acknowledged.
using FailureReporter = std::function<void(const FailureReport&)>;

// What the Go command needs from its surroundings; tests replace it.
struct GoServices {
  FailureReporter report_failure;
  // Ends the program with this exit status.
  std::function<void(int)> end_program;
  // Asked when the window is closed during a run: true to stop it.
  std::function<bool()> confirm_stop;
  // The state for drawing the run's seed: the clock's nanoseconds.
  std::function<std::uint64_t()> clock_state;
  // Where the results files go; empty for the current directory.
  std::filesystem::path output_directory;
  // Threads to simulate with; 0 for every hardware thread.
  std::int32_t threads = 0;
};

// How the user is told of an entry that cannot be used.
FailureReport ReportFor(const EntryError& error);

// How a run ended: the program's exit status, and what to tell the user
// (nothing after success, or after a stop the user asked for).
struct GoOutcome {
  int exit_status = kExitDone;
  std::optional<FailureReport> failure;
};

// The run of the Go command and its four results files, written into
// `directory` with the decimal separator of `locale`. Safe to call on a
// worker thread; reports nothing itself and throws nothing. `lambda_text`
// is the entry the run's lambda came from, for the report of an overflow.
GoOutcome RunAndWrite(RunParameters params, const QString& lambda_text,
                      const QLocale& locale,
                      const std::filesystem::path& directory,
                      const RunOptions& options);

}  // namespace pkhsim::ui

#endif  // PKHSIM_UI_GO_COMMAND_H_
