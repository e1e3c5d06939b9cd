#include "model/floating_point_contract.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <vector>

#include "model/built_in_design.h"
#include "model/joining_thread.h"
#include "model/simulation.h"
#include "output/results_file.h"
#include "pkhsim/sweep.h"
#include "sweep/table.h"

namespace pkhsim::sweep {
namespace {

// Runs point `point` into `output`, whose buffers are reused: the rows
// string keeps its capacity from the point it held before.
void RunPoint(const Design& design, const Grid& grid, std::int32_t seed,
              std::uint64_t point, Blocks blocks, std::int32_t threads,
              const StopFlag& stop, bool spread, PointOutput& output) {
  if (stop.stop_requested()) throw RunStopped();
  output.point = point;
  output.params = grid.PointParameters(point);
  output.rows.clear();
  RunOptions options;
  options.seed = seed;
  options.execution.threads = threads;
  options.execution.stop = stop;
  options.execution.spread = spread;
  output.final_compounds.assign(design.groups.size(), {});
  output.final_v_net.assign(design.groups.size(), {});
  RunDesign(
      design, output.params,
      [&](const GroupResults& results) {
        AppendPointRows(output.rows, point, blocks, results);
        const std::int32_t last = results.curves.row_count();
        if (last > 0) {
          const auto g = static_cast<std::size_t>(results.group - 1);
          output.final_compounds[g] = CompoundSums(results, last);
          for (std::int32_t cue = 1; cue <= results.curves.cue_count(); ++cue) {
            output.final_v_net[g].push_back(results.curves.v_net(cue, last));
          }
        }
      },
      options);
}

// The points between the workers and the calling thread.
//
// Points are taken by the workers in order, each into the slot of its
// number modulo the window, and handed to `consume` by the calling thread
// in order, from that slot, where the worker left it; so a point's rows
// are formatted once, into a buffer that the slot keeps for its next point,
// and written from there. A worker takes point p only while
// p < next_to_hand + window, so the slot it fills is never the one being
// handed over.
//
// Who wakes whom, and only when someone waits: the worker that finishes
// the point the calling thread waits for wakes it (`finished`); the calling
// thread, having handed a point over and so freed one slot, wakes one
// worker waiting for room (`room`). A failure or a stop wakes everyone.
// Waking every worker at each hand-over instead costs more than the
// hand-over itself once there are a dozen workers.
class HandOver {
 public:
  HandOver(PointRange range, std::uint64_t window)
      : range_(range),
        window_(window),
        slots_(window),
        next_to_take_(range.first),
        next_to_hand_(range.first) {}

  // A worker's loop: takes points and runs them with `run` until none is
  // left or the hand-over is abandoned.
  template <typename Run>
  void Work(const Run& run) {
    std::unique_lock guard(lock_);
    for (;;) {
      while (!abandoned_ && next_to_take_ <= range_.last &&
             next_to_take_ >= next_to_hand_ + window_) {
        ++waiting_for_room_;
        room_.wait(guard);
        --waiting_for_room_;
      }
      if (abandoned_ || next_to_take_ > range_.last) return;
      const std::uint64_t point = next_to_take_++;
      Slot& slot = SlotOf(point);
      guard.unlock();
      try {
        run(point, slot.output);
      } catch (...) {
        Abandon(std::current_exception());
        return;
      }
      guard.lock();
      slot.ready = true;
      if (point == next_to_hand_ && caller_waits_) {
        guard.unlock();
        finished_.notify_one();
        guard.lock();
      }
    }
  }

  // The calling thread's loop: hands each point to `consume` in order,
  // until all are handed over or the hand-over is abandoned.
  template <typename Consume>
  void HandAll(const Consume& consume) {
    while (next_to_hand_ <= range_.last) {
      Slot* slot = nullptr;
      {
        std::unique_lock guard(lock_);
        slot = &SlotOf(next_to_hand_);
        while (!abandoned_ && !slot->ready) {
          caller_waits_ = true;
          finished_.wait(guard);
          caller_waits_ = false;
        }
        if (abandoned_) return;
      }
      consume(slot->output);
      bool wake = false;
      {
        const std::lock_guard guard(lock_);
        slot->ready = false;
        ++next_to_hand_;
        wake = waiting_for_room_ > 0;
      }
      if (wake) room_.notify_one();
    }
  }

  // Ends every wait; `failure`, if any, is kept (the first only).
  void Abandon(std::exception_ptr failure) {
    {
      const std::lock_guard guard(lock_);
      if (failure && !failure_) failure_ = failure;
      abandoned_ = true;
    }
    room_.notify_all();
    finished_.notify_all();
  }

  // The failure of a point, once the workers are done.
  std::exception_ptr failure() const { return failure_; }

 private:
  struct Slot {
    PointOutput output;
    bool ready = false;  // holds its point, not yet handed over
  };

  Slot& SlotOf(std::uint64_t point) {
    return slots_[(point - range_.first) % window_];
  }

  const PointRange range_;
  const std::uint64_t window_;
  std::mutex lock_;
  std::condition_variable room_;
  std::condition_variable finished_;
  // Guarded by lock_, but for a slot's output, which belongs to the worker
  // of its point until ready and then to the calling thread until handed.
  std::vector<Slot> slots_;
  std::uint64_t next_to_take_;
  std::uint64_t next_to_hand_;
  std::int32_t waiting_for_room_ = 0;
  bool caller_waits_ = false;
  bool abandoned_ = false;
  std::exception_ptr failure_;
};

}  // namespace

void RunSweep(const Design& design, const Grid& grid, std::int32_t seed,
              PointRange range, Blocks blocks, const SweepExecution& execution,
              const std::function<void(const PointOutput&)>& consume) {
  if (range.first > range.last) return;
  const std::uint64_t points = range.last - range.first + 1;
  const std::int32_t threads = ResolveThreads(execution.threads);
  const auto workers = static_cast<std::int32_t>(
      std::min<std::uint64_t>(points, static_cast<std::uint64_t>(threads)));
  const std::int32_t threads_per_point = std::max(1, threads / workers);
  // Points run ahead of the one being handed over by at most this many, so
  // memory stays bounded and no thread waits while there is work.
  HandOver hand_over(range, 2 * static_cast<std::uint64_t>(workers));
  const auto run = [&](std::uint64_t point, PointOutput& output) {
    RunPoint(design, grid, seed, point, blocks, threads_per_point,
             execution.stop, execution.spread, output);
  };

  // On one thread the calling thread runs the points itself, one at a time:
  // the same rows, and a build without threads (Emscripten's without
  // -pthread) can sweep too.
  if (threads == 1) {
    PointOutput output;
    for (std::uint64_t point = range.first;; ++point) {
      run(point, output);
      consume(output);
      if (point == range.last) break;
    }
    return;
  }

  std::vector<JoiningThread> pool;
  const auto stop_pool = [&] {
    hand_over.Abandon(nullptr);
    pool.clear();  // joins
  };
  try {
    for (std::int32_t w = 0; w < workers; ++w) {
      pool.emplace_back([&] { hand_over.Work(run); });
    }
    hand_over.HandAll(consume);
  } catch (...) {
    stop_pool();
    throw;
  }
  stop_pool();
  if (const std::exception_ptr failure = hand_over.failure()) {
    std::rethrow_exception(failure);
  }
}

std::string SweepRows(const Design& design, const Grid& grid, std::int32_t seed,
                      PointRange range, Blocks blocks,
                      const SweepExecution& execution) {
  std::string rows;
  RunSweep(design, grid, seed, range, blocks, execution,
           [&rows](const PointOutput& point) { rows += point.rows; });
  return rows;
}

}  // namespace pkhsim::sweep
