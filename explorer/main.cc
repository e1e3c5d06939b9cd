// pkhsim-explorer: the curves of the four experiments, redrawn live as the
// parameters change. Writes nothing until Save.

#include <QApplication>
#include <QMetaObject>
#include <mutex>

#include "explorer/explorer_window.h"
#include "platform/termination_signals.h"

int main(int argc, char** argv) {
  // A termination signal closes the window (a Save in progress completes
  // first, so no temporary file is left); then the program ends by it.
  std::mutex shown_lock;
  QWidget* shown = nullptr;
  const pkhsim::platform::TerminationSignals termination([&](int) {
    const std::lock_guard lock(shown_lock);
    if (shown != nullptr) {
      QMetaObject::invokeMethod(
          shown, [w = shown] { w->close(); }, Qt::QueuedConnection);
    }
  });

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("pkhsim-explorer"));
  QApplication::setOrganizationName(QStringLiteral("pkhsim"));
  QApplication::setApplicationVersion(QStringLiteral(PKHSIM_VERSION));
  pkhsim::explorer::ExplorerWindow window({});
  {
    const std::lock_guard lock(shown_lock);
    shown = &window;
  }
  if (termination.received() != 0) {
    QMetaObject::invokeMethod(
        &window, [&window] { window.close(); }, Qt::QueuedConnection);
  }
  window.show();
  const int status = QApplication::exec();
  {
    const std::lock_guard lock(shown_lock);
    shown = nullptr;
  }
  if (termination.received() != 0) {
    pkhsim::platform::TerminationSignals::EndAsSignalled(
        termination.received());
  }
  return status;
}
