#include "ui/go_command.h"

#include <chrono>
#include <exception>
#include <stdexcept>

#include "model/simulation.h"
#include "output/file_writer.h"

namespace pkhsim::ui {

std::uint64_t ClockNanoseconds() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::chrono::system_clock::now().time_since_epoch())
          .count());
}

int RunGoCommand(const EntryTexts& entries, LearningModel model,
                 const QLocale& locale, const GoServices& services) {
  try {
    RunParameters params = ConvertEntries(entries, model, locale);
    ResultsOutput output;
    output.directory = services.output_directory;
    output.decimal_separator = locale.decimalPoint().toStdString();
    RunOptions options;
    options.clock_state = services.clock_state();
    RunSimulation(
        params,
        [&output](const ExperimentResults& results) {
          WriteResultsFile(output, results);
        },
        options);
    return kExitDone;
  } catch (const EntryError& error) {
    services.report_failure(
        {error.kind(), QString::fromStdString(error.what())});
  } catch (const std::overflow_error&) {
    // The only whole-number conversion left to the run is lambda's.
    services.report_failure(
        {QStringLiteral("Overflow"),
         QStringLiteral("The lambda entry \"%1\" is beyond the whole-number "
                        "range.")
             .arg(entries.lambda)});
  } catch (const FileWriteError& error) {
    services.report_failure(
        {QStringLiteral("File error"),
         QStringLiteral("Cannot write \"%1\": %2.")
             .arg(QString::fromStdString(error.path().string()),
                  QString::fromStdString(error.reason()))});
  } catch (const std::exception& error) {
    services.report_failure(
        {QStringLiteral("Error"), QString::fromStdString(error.what())});
  }
  return kExitFailed;
}

}  // namespace pkhsim::ui
