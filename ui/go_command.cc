/*
 * Runs the built-in design, hands each group's results to the file writer, and turns the way the
 * run ended into a value. Exceptions become an exit status with an optional report, which the
 * window's worker thread can pass back to the window's own thread.
 */
#include "ui/go_command.h"

#include <exception>
#include <stdexcept>

#include "output/file_writer.h"
#include "output/results_file.h"
#include "pkhsim/design.h"

namespace pkhsim::ui {

FailureReport ReportFor(const EntryError& error) {
  return {error.kind(), QString::fromStdString(error.what())};
}

GoOutcome RunAndWrite(RunParameters params, const QString& lambda_text,
                      const QLocale& locale,
                      const std::filesystem::path& directory,
                      const RunOptions& options) {
  const auto failed = [](QString kind, QString detail) {
    return GoOutcome{kExitFailed, FailureReport{kind, detail}};
  };
  try {
    ResultsOutput output;
    output.directory = directory;
    // Kept as UTF-8 text, not a single char, because a locale's separator may take several bytes.
    output.decimal_separator = locale.decimalPoint().toStdString();
    RunDesign(
        BuiltInDesign(), params,
        [&output](const GroupResults& results) {
          WriteResultsFile(output, results);
        },
        options);
    return {};
  } catch (const RunStopped&) {
    // With no report, Form1::Finish shows no box and goes straight to ending the program.
    return {kExitFailed, std::nullopt};
  } catch (const std::overflow_error&) {
    // The only whole-number conversion left to the run is lambda's.
    return failed(QStringLiteral("Overflow"),
                  QStringLiteral("The lambda entry \"%1\" is beyond the "
                                 "whole-number range.")
                      .arg(lambda_text));
  } catch (const FileWriteError& error) {
    return failed(QStringLiteral("File error"),
                  QStringLiteral("Cannot write \"%1\": %2.")
                      .arg(QString::fromStdString(error.path().string()),
                           QString::fromStdString(error.reason())));
  } catch (const std::exception& error) {
    // Handlers are tried in order, so this general one must stay last or it would also take the
    // overflow_error handled above.
    return failed(QStringLiteral("Error"),
                  QString::fromStdString(error.what()));
  }
}

}  // namespace pkhsim::ui
