#ifndef PKHSIM_PYTHON_SRC_STOPPING_H_
#define PKHSIM_PYTHON_SRC_STOPPING_H_

// Long calls of the core made from Python: on a thread of their own, so
// that the calling thread can wait without the GIL, run Python's signal
// handlers (Ctrl+C) and report progress, and stop the call through the
// core's stop mechanism.

#include <pybind11/pybind11.h>

#include <atomic>
#include <functional>

#include "pkhsim/stop_flag.h"

namespace pkhsim::python {

// What the core's calls take to be stopped (ExecutionOptions::stop,
// SweepExecution::stop), and what stops them. The only place that names
// the core's stop type.
using CoreStop = StopFlag;
class StopSwitch {
 public:
  void Request() { flag_.RequestStop(); }
  CoreStop Token() const { return flag_; }

 private:
  StopFlag flag_;
};

// Runs `work` on a thread of its own, handing it what stops it, while the
// calling thread waits for it without the GIL. Every few milliseconds the
// waiting thread takes the GIL to run Python's signal handlers (Ctrl+C
// raises KeyboardInterrupt there) and, when `progress` is not None and
// `done` (0 to 1, set by the work as it goes) has changed, to call
// progress(done); once more with 1.0 when the work is complete. An
// exception raised by a handler or by `progress` stops the work, which is
// waited for, and is then raised here; so is what `work` throws. `work`
// must not touch Python.
void RunOffThread(const std::function<void(const CoreStop&)>& work,
                  const std::atomic<double>& done,
                  const pybind11::object& progress);

}  // namespace pkhsim::python

#endif  // PKHSIM_PYTHON_SRC_STOPPING_H_
