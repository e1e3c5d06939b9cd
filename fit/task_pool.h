#ifndef PKHSIM_FIT_TASK_POOL_H_
#define PKHSIM_FIT_TASK_POOL_H_

#include "model/floating_point_contract.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace pkhsim::fit {

// The threads of one fit, made once for the whole of it: its searches and
// refits run side by side as tasks, and a task may run tasks of its own
// (the starts at one whole value of lambda). A thread that waits for its
// tasks runs queued ones meanwhile, its own or others', so that nesting
// never leaves the pool without a thread to run them.
class TaskPool {
 public:
  // `threads` in all, counting each thread that calls RunAll: threads - 1
  // are made (none for 1).
  explicit TaskPool(std::int32_t threads);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  std::int32_t threads() const {
    return static_cast<std::int32_t>(helpers_.size()) + 1;
  }

  // Runs every task, side by side, and returns once all have ended; what
  // each task reads and writes is its own. Rethrows the exception of the
  // first task, in their order, that threw one, once all have ended.
  void RunAll(std::span<const std::function<void()>> tasks);

 private:
  struct Batch {
    std::size_t unfinished = 0;
    std::vector<std::exception_ptr> failures;
  };
  struct Item {
    const std::function<void()>* task;
    Batch* batch;
    std::size_t index;
  };

  // Runs `item` with the lock released; returns with it held.
  void Run(const Item& item, std::unique_lock<std::mutex>& lock);

  std::mutex lock_;
  // Told of every task queued and every batch finished.
  std::condition_variable changed_;
  std::deque<Item> queue_;
  bool closing_ = false;
  std::vector<std::thread> helpers_;
};

}  // namespace pkhsim::fit

#endif  // PKHSIM_FIT_TASK_POOL_H_
