#include "stopping.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

namespace py = pybind11;

namespace pkhsim::python {
namespace {

// How often the waiting thread looks at Python: short enough for Ctrl+C to
// feel immediate and a bar to move smoothly, long enough to cost nothing.
constexpr auto kPoll = std::chrono::milliseconds(40);

}  // namespace

void RunOffThread(const std::function<void(const CoreStop&)>& work,
                  const std::atomic<double>& done, const py::object& progress) {
  StopSwitch stop;
  std::mutex mutex;
  std::condition_variable finished_changed;
  bool finished = false;
  std::exception_ptr failure;
  // A Python exception met while waiting: raised once the work has ended.
  std::optional<py::error_already_set> python_error;
  double reported = -1;
  {
    py::gil_scoped_release release;
    std::thread worker([&] {
      try {
        work(stop.Token());
      } catch (...) {
        failure = std::current_exception();
      }
      {
        const std::lock_guard lock(mutex);
        finished = true;
      }
      finished_changed.notify_all();
    });
    for (;;) {
      {
        std::unique_lock lock(mutex);
        if (finished_changed.wait_for(lock, kPoll, [&] { return finished; })) {
          break;
        }
      }
      const py::gil_scoped_acquire acquire;
      try {
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
        const double now = done.load(std::memory_order_relaxed);
        if (!progress.is_none() && now != reported) {
          reported = now;
          progress(now);
        }
      } catch (py::error_already_set& error) {
        python_error.emplace(std::move(error));
        stop.Request();
        break;
      }
    }
    worker.join();
  }
  if (python_error) throw *python_error;
  if (failure) std::rethrow_exception(failure);
  if (!progress.is_none()) progress(1.0);
}

}  // namespace pkhsim::python
