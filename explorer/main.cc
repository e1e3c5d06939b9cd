// pkhsim-explorer: the curves of the four experiments, or of a design's
// groups, redrawn live as the parameters change. Writes nothing until Save.

#include <QApplication>

#include "explorer/explorer_window.h"
#include "platform/display.h"
#include "platform/window_signals.h"

int main(int argc, char** argv) {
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
  signals_.Attach(&window, [&window] { window.close(); });
  window.show();
  return signals_.Exec();
}
