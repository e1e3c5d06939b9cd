#ifndef PKHSIM_STOP_FLAG_H_
#define PKHSIM_STOP_FLAG_H_

#include <atomic>
#include <memory>

namespace pkhsim {

// A stop that one thread asks for and others look for (a run's, a sweep's
// or a fit's, RunOptions::execution.stop): a flag shared by
// every copy of the StopFlag it was made as (copies are handles to it, cheap
// to pass), set once by RequestStop and never cleared. Any thread may set or
// read it at any time; what the setter wrote before RequestStop is seen by a
// reader that sees the stop. The core's own stand-in for std::stop_token,
// which some C++ libraries (Emscripten's among them) lack.
class StopFlag {
 public:
  // A new flag, not set. Allocates.
  StopFlag() : flag_(std::make_shared<std::atomic<bool>>(false)) {}

  // Sets the flag for every copy.
  void RequestStop() const noexcept {
    flag_->store(true, std::memory_order_release);
  }
  bool stop_requested() const noexcept {
    return flag_->load(std::memory_order_acquire);
  }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace pkhsim

#endif  // PKHSIM_STOP_FLAG_H_
