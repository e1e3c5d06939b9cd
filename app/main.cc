// pkhsim: the parameter window. Go runs the four experiments, writes their
// results files into the current directory and ends the program.

#include <QApplication>
#include <QMetaObject>
#include <mutex>

#include "platform/termination_signals.h"
#include "ui/form1.h"

namespace {

// Asks the window, on its own thread, to end as closing it would.
void EndWindow(pkhsim::ui::Form1* window) {
  QMetaObject::invokeMethod(
      window, [window] { window->EndOnRequest(); }, Qt::QueuedConnection);
}

}  // namespace

int main(int argc, char** argv) {
  // SIGINT, SIGTERM and SIGHUP stop a run as closing the window does, so
  // that no temporary file is left; then the program ends by the signal.
  // Set up before the toolkit starts threads of its own.
  // The window while it lives; the lock keeps it alive while a signal is
  // passed on to it.
  std::mutex shown_lock;
  pkhsim::ui::Form1* shown = nullptr;
  const pkhsim::platform::TerminationSignals termination([&](int) {
    const std::lock_guard lock(shown_lock);
    if (shown != nullptr) EndWindow(shown);
  });

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("pkhsim"));
  QApplication::setApplicationVersion(QStringLiteral(PKHSIM_VERSION));
  pkhsim::ui::Form1 window(pkhsim::ui::Form1::DesktopServices());
  {
    const std::lock_guard lock(shown_lock);
    shown = &window;
  }
  // A signal before the window existed.
  if (termination.received() != 0) EndWindow(&window);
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
