/*
 * Runs batches of tasks on helper threads and on the thread that calls RunAll. One mutex guards
 * the queue, the closing flag and each batch's count and failures. A waiting caller takes queued
 * items itself, so a task may call RunAll in turn.
 */
#include "model/floating_point_contract.h"

#include "fit/task_pool.h"

namespace pkhsim::fit {

// The thread calling RunAll counts as one: 4 threads start 3 helpers, 1 starts none.
TaskPool::TaskPool(std::int32_t threads) {
  for (std::int32_t t = 1; t < threads; ++t) {
    helpers_.emplace_back([this] {
      std::unique_lock lock(lock_);
      while (true) {
        changed_.wait(lock, [this] { return closing_ || !queue_.empty(); });
        if (queue_.empty()) return;  // closing, and nothing left
        const Item item = queue_.front();
        queue_.pop_front();
        Run(item, lock);
      }
    });
  }
}

TaskPool::~TaskPool() {
  {
    const std::lock_guard guard(lock_);
    closing_ = true;
  }
  changed_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

// Entered and left with the lock held; it is released only while the task runs.
void TaskPool::Run(const Item& item, std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  std::exception_ptr failure;
  try {
    (*item.task)();
  } catch (...) {
    failure = std::current_exception();
  }
  lock.lock();
  item.batch->failures[item.index] = failure;
  // At zero RunAll may return and end the batch's life, so nothing touches it after this.
  if (--item.batch->unfinished == 0) changed_.notify_all();
}

void TaskPool::RunAll(std::span<const std::function<void()>> tasks) {
  if (tasks.empty()) return;
  Batch batch;
  batch.unfinished = tasks.size();
  batch.failures.resize(tasks.size());
  std::unique_lock lock(lock_);
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    queue_.push_back({&tasks[i], &batch, i});
  }
  changed_.notify_all();
  while (batch.unfinished > 0) {
    if (queue_.empty()) {
      changed_.wait(lock,
                    [&] { return batch.unfinished == 0 || !queue_.empty(); });
      continue;
    }
    // The newest first: a task's own tasks, which it waits for, before
    // the others' it would otherwise take on while they wait.
    const Item item = queue_.back();
    queue_.pop_back();
    Run(item, lock);
  }
  lock.unlock();
  // Every task has ended by now; the failure rethrown is the first in task order, not in time.
  for (const std::exception_ptr& failure : batch.failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace pkhsim::fit
