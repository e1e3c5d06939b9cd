#include "sweep/run.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "model/built_in_design.h"
#include "model/simulation.h"
#include "output/results_file.h"

namespace pkhsim::sweep {
namespace {

PointOutput RunPoint(const Design& design, const Grid& grid, std::int32_t seed,
                     std::uint64_t point, Blocks blocks, std::int32_t threads,
                     const std::stop_token& stop, bool spread) {
  if (stop.stop_requested()) throw RunStopped();
  PointOutput output;
  output.point = point;
  output.params = grid.PointParameters(point);
  RunOptions options;
  options.seed = seed;
  options.execution.threads = threads;
  options.execution.stop = stop;
  options.execution.spread = spread;
  output.final_compounds.resize(design.groups.size());
  RunDesign(
      design, output.params,
      [&](const ExperimentResults& results) {
        AppendPointRows(output.rows, point, blocks, results);
        if (results.curves.row_count() > 0) {
          output.final_compounds[static_cast<std::size_t>(results.group - 1)] =
              CompoundSums(results, results.curves.row_count());
        }
      },
      options);
  return output;
}

}  // namespace

void RunSweep(const Grid& grid, std::int32_t seed, PointRange range,
              Blocks blocks, const SweepExecution& execution,
              const std::function<void(const PointOutput&)>& consume) {
  RunSweep(BuiltInDesign(), grid, seed, range, blocks, execution, consume);
}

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
  const std::uint64_t window = 2 * static_cast<std::uint64_t>(workers);

  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::optional<PointOutput>> slots(window);
  std::uint64_t next_to_take = range.first;
  std::uint64_t next_to_hand = range.first;
  bool abandoned = false;
  std::exception_ptr failure;
  const auto slot_of = [&](std::uint64_t point) -> std::optional<PointOutput>& {
    return slots[(point - range.first) % window];
  };

  const auto work = [&] {
    for (;;) {
      std::uint64_t point = 0;
      {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] {
          return abandoned || next_to_take > range.last ||
                 next_to_take < next_to_hand + window;
        });
        if (abandoned || next_to_take > range.last) return;
        point = next_to_take++;
      }
      try {
        PointOutput output =
            RunPoint(design, grid, seed, point, blocks, threads_per_point,
                     execution.stop, execution.spread);
        const std::lock_guard guard(lock);
        slot_of(point) = std::move(output);
      } catch (...) {
        const std::lock_guard guard(lock);
        if (!failure) failure = std::current_exception();
        abandoned = true;
      }
      changed.notify_all();
    }
  };

  std::vector<std::jthread> pool;
  const auto stop_pool = [&] {
    {
      const std::lock_guard guard(lock);
      abandoned = true;
    }
    changed.notify_all();
    pool.clear();  // joins
  };
  try {
    for (std::int32_t w = 0; w < workers; ++w) pool.emplace_back(work);
    for (; next_to_hand <= range.last;) {
      PointOutput output;
      {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] {
          return abandoned || slot_of(next_to_hand).has_value();
        });
        if (abandoned) break;
        output = std::move(*slot_of(next_to_hand));
        slot_of(next_to_hand).reset();
        ++next_to_hand;
      }
      changed.notify_all();
      consume(output);
    }
  } catch (...) {
    stop_pool();
    throw;
  }
  stop_pool();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace pkhsim::sweep
