// pkhsim: the parameter window. Go runs the four experiments, writes their
// results files into the current directory and ends the program.

#include <QApplication>

#include "platform/display.h"
#include "platform/window_signals.h"
#include "ui/form1.h"

int main(int argc, char** argv) {
  if (pkhsim::platform::LacksDisplay(argc, argv)) {
    return pkhsim::platform::ReportNoDisplay("pkhsim");
  }
  // SIGINT, SIGTERM and SIGHUP stop a run as closing the window does, so
  // that no temporary file is left; then the program ends by the signal.
  pkhsim::platform::WindowSignals signals_;
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("pkhsim"));
  QApplication::setApplicationVersion(QStringLiteral(PKHSIM_VERSION));
  pkhsim::ui::Form1 window(pkhsim::ui::Form1::DesktopServices());
  signals_.Attach(&window, [&window] { window.EndOnRequest(); });
  window.show();
  return signals_.Exec();
}
