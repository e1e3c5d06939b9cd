#ifndef PKHSIM_PLATFORM_TERMINATION_SIGNALS_H_
#define PKHSIM_PLATFORM_TERMINATION_SIGNALS_H_

#include <atomic>
#include <functional>
#include <thread>

namespace pkhsim::platform {

// SIGINT, SIGTERM and SIGHUP turned from an abrupt end into a request: while
// an instance lives, the three are blocked in every thread and received by a
// watcher thread of its own, which calls `on_signal` with the first one
// (later ones are only noted), so that a run can stop through its stop
// token and remove what it was writing. Once the program has cleaned up, it
// ends with EndAsSignalled, so that its parent sees the signal.
//
// Construct it first in main, before any other thread starts: threads
// inherit the blocked signals from the thread that starts them.
class TerminationSignals {
 public:
  explicit TerminationSignals(std::function<void(int signal)> on_signal);
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // The first signal received, or 0.
  int received() const { return received_.load(); }

  // Ends the process as `signal` ends it by default (the shell then reports
  // 128 + signal). Does not return.
  [[noreturn]] static void EndAsSignalled(int signal);

 private:
  std::function<void(int)> on_signal_;
  std::atomic<int> received_{0};
  std::atomic<bool> closing_{false};
  std::thread watcher_;
};

}  // namespace pkhsim::platform

#endif  // PKHSIM_PLATFORM_TERMINATION_SIGNALS_H_
