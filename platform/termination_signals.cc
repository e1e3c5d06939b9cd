/*
 * Receives termination signals through sigwait on a watcher thread, so the callback runs as
 * ordinary code and not inside a signal handler. The constructor blocks the signals before
 * starting the thread, which inherits that mask. The destructor sets closing_ before waking the
 * watcher, joins it, then unblocks them.
 */
#include "platform/termination_signals.h"

#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <utility>

namespace pkhsim::platform {
namespace {

sigset_t TerminationSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> on_signal)
    : on_signal_(std::move(on_signal)) {
  const sigset_t set = TerminationSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  watcher_ = std::thread([this, set] {
    for (;;) {
      int signal = 0;
      if (sigwait(&set, &signal) != 0) continue;
      if (closing_.load()) return;
      int none = 0;
      // Succeeds only while received_ is 0: SIGINT then SIGTERM keeps SIGINT and makes one
      // callback.
      if (received_.compare_exchange_strong(none, signal) && on_signal_) {
        on_signal_(signal);
      }
    }
  });
}

TerminationSignals::~TerminationSignals() {
  // Wakes the watcher with a signal meant for it alone.
  closing_.store(true);
  pthread_kill(watcher_.native_handle(), SIGHUP);
  watcher_.join();
  const sigset_t set = TerminationSet();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void TerminationSignals::EndAsSignalled(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  // While the signal stays blocked in this thread, raise would leave it pending instead of ending
  // the process.
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  // Only reached if the signal was somehow not fatal.
  std::_Exit(128 + signal);
}

}  // namespace pkhsim::platform
