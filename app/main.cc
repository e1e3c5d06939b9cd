// pkhsim: the parameter window. Go runs the four experiments, writes their
// results files into the current directory and ends the program.

#include <QApplication>

#include "ui/form1.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("pkhsim"));
  QApplication::setApplicationVersion(QStringLiteral(PKHSIM_VERSION));
  pkhsim::ui::Form1 window(pkhsim::ui::Form1::DesktopServices());
  window.show();
  return QApplication::exec();
}
