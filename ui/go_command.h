#ifndef PKHSIM_UI_GO_COMMAND_H_
#define PKHSIM_UI_GO_COMMAND_H_

#include <QLocale>
#include <QString>
#include <cstdint>
#include <functional>

#include "model/run_parameters.h"
#include "output/results_file.h"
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
  // The state for drawing the run's seed: the clock's nanoseconds.
  std::function<std::uint64_t()> clock_state;
  // Where the results files go; empty for the current directory.
  std::filesystem::path output_directory;
};

// The clock's nanoseconds since the epoch.
std::uint64_t ClockNanoseconds();

// The Go command after the button is disabled: converts `entries` with
// `locale`, runs the simulation writing the four results files (with the
// locale's decimal separator) and returns the program's exit status. A
// failure is reported once through `report` before it returns.
int RunGoCommand(const EntryTexts& entries, LearningModel model,
                 const QLocale& locale, const GoServices& services);

}  // namespace pkhsim::ui

#endif  // PKHSIM_UI_GO_COMMAND_H_
