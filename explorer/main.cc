// pkhsim-explorer: the curves of the four experiments, or of a design's
// groups, redrawn live as the parameters change. Writes nothing until Save.

#include <QApplication>
#include <QStringList>
#include <iostream>

#include "design_files/design_choice.h"
#include "explorer/command_line.h"
#include "explorer/design_source.h"
#include "explorer/explorer_window.h"
#include "platform/display.h"
#include "platform/window_signals.h"

int main(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const pkhsim::explorer::ExplorerCommandLine line =
      pkhsim::explorer::ReadExplorerCommandLine(arguments);
  if (!line.error.isEmpty()) {
    std::cerr << "pkhsim-explorer: " << line.error.toStdString()
              << " (pkhsim-explorer --help tells more)\n";
    return 2;
  }
  if (line.help) {
    std::cout << pkhsim::explorer::ExplorerUsageText().toStdString();
    return 0;
  }
  if (line.version) {
    std::cout << "pkhsim-explorer " << PKHSIM_VERSION << '\n';
    return 0;
  }
  // Read once here, so that a design that cannot be used is told on the
  // terminal, window or not, as written.
  if (line.design) {
    try {
      pkhsim::design_files::ChooseDesign(line.design_argument.toStdString());
    } catch (const std::exception& error) {
      std::cerr << "pkhsim-explorer: " << error.what() << '\n';
      return 2;
    }
  }
  if (pkhsim::platform::LacksDisplay(argc, argv)) {
    return pkhsim::platform::ReportNoDisplay("pkhsim-explorer");
  }
  // A termination signal closes the window (a Save in progress completes
  // first, so no temporary file is left); then the program ends by it.
  pkhsim::platform::WindowSignals signals_;
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("pkhsim-explorer"));
  QApplication::setOrganizationName(QStringLiteral("pkhsim"));
  QApplication::setApplicationVersion(QStringLiteral(PKHSIM_VERSION));
  pkhsim::explorer::ExplorerWindow window({});
  if (line.design) window.OpenDesign(*line.design);
  signals_.Attach(&window, [&window] { window.close(); });
  window.show();
  return signals_.Exec();
}
