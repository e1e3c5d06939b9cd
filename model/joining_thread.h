#ifndef PKHSIM_MODEL_JOINING_THREAD_H_
#define PKHSIM_MODEL_JOINING_THREAD_H_

#include "model/floating_point_contract.h"

#include <thread>
#include <type_traits>
#include <utility>

namespace pkhsim {

// A thread that is joined when its handle goes (or is assigned over), as
// std::jthread is, without its stop token: the core's threads look for a
// StopFlag instead, and some C++ libraries (Emscripten's among them) have no
// std::jthread. Moved, never copied.
class JoiningThread {
 public:
  JoiningThread() noexcept = default;
  // Starts a thread running `function`. Throws std::system_error when no
  // thread can be started.
  template <typename Function,
            typename = std::enable_if_t<
                !std::is_same_v<std::remove_cvref_t<Function>, JoiningThread>>>
  explicit JoiningThread(Function&& function)
      : thread_(std::forward<Function>(function)) {}
  ~JoiningThread() { Join(); }

  JoiningThread(JoiningThread&&) noexcept = default;
  JoiningThread& operator=(JoiningThread&& other) noexcept {
    if (this != &other) {
      Join();
      thread_ = std::move(other.thread_);
    }
    return *this;
  }

 private:
  void Join() noexcept {
    if (thread_.joinable()) thread_.join();
  }

  std::thread thread_;
};

}  // namespace pkhsim

#endif  // PKHSIM_MODEL_JOINING_THREAD_H_
