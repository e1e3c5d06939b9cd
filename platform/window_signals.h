#ifndef PKHSIM_PLATFORM_WINDOW_SIGNALS_H_
#define PKHSIM_PLATFORM_WINDOW_SIGNALS_H_

// TerminationSignals for a program with one main window: SIGINT, SIGTERM and
// SIGHUP end the window as the program chooses (on the window's own thread),
// and once the event loop is over the program ends by the signal. Header
// only, for the programs built with Qt.

#include <QApplication>
#include <QMetaObject>
#include <QWidget>
#include <functional>
#include <mutex>

#include "platform/termination_signals.h"

namespace pkhsim::platform {

class WindowSignals {
 public:
  // Construct first in main, before the QApplication: threads inherit the
  // blocked signals from the thread that starts them.
  WindowSignals()
      : termination_([this](int) {
          const std::lock_guard lock(lock_);
          Post();
        }) {}

  // The window a signal ends, and how: `end` runs on its thread.
  void Attach(QWidget* window, std::function<void()> end) {
    const std::lock_guard lock(lock_);
    window_ = window;
    end_ = std::move(end);
    // A signal before the window existed.
    if (termination_.received() != 0) Post();
  }

  // Runs the event loop; then ends as the signal would, if one came.
  int Exec() {
    const int status = QApplication::exec();
    {
      const std::lock_guard lock(lock_);
      window_ = nullptr;
    }
    if (termination_.received() != 0) {
      TerminationSignals::EndAsSignalled(termination_.received());
    }
    return status;
  }

 private:
  // Under lock_; the lock keeps the window alive while a signal is passed
  // on to it.
  void Post() {
    if (window_ == nullptr) return;
    QMetaObject::invokeMethod(
        window_, [end = end_] { end(); }, Qt::QueuedConnection);
  }

  std::mutex lock_;
  QWidget* window_ = nullptr;
  std::function<void()> end_;
  TerminationSignals termination_;  // last: its watcher uses the rest
};

}  // namespace pkhsim::platform

#endif  // PKHSIM_PLATFORM_WINDOW_SIGNALS_H_
