#include "model/simulation.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "model/experiment_design.h"
#include "model/subject_kernel.h"

namespace pkhsim {
namespace {

// Subjects a thread simulates before folding them into the sums: enough to
// amortise the hand-overs, few enough to keep the records near the processor.
constexpr std::int32_t kSubjectsPerGroup = 16;
// Row segments folded one after the other, so that the next group can fold
// the first rows while this one folds the last.
constexpr std::int32_t kRowSegments = 16;

std::int32_t ResolveThreads(std::int32_t requested) {
  if (requested > 0) return requested;
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? static_cast<std::int32_t>(hardware) : 1;
}

}  // namespace

BlockCurves::BlockCurves(std::int32_t cue_count, std::int32_t row_count)
    : cue_count_(cue_count),
      row_count_(row_count),
      v_net_(static_cast<std::size_t>(cue_count) *
             static_cast<std::size_t>(row_count)),
      alpha_(v_net_.size()) {}

std::int32_t DrawSeed(RandomSource& source) {
  return DrawListPosition(source, kMaxSeed);
}

void ShuffleTrialOrder(std::span<std::int32_t> order, RandomSource& source) {
  const auto count = static_cast<std::int32_t>(order.size());
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t j = DrawListPosition(source, count) - 1;
    std::swap(order[static_cast<std::size_t>(i)],
              order[static_cast<std::size_t>(j)]);
  }
}

BlockCurves RunExperiment(std::int32_t experiment, const RunParameters& params,
                          RandomSource& source,
                          const ExecutionOptions& execution) {
  const std::int32_t subjects = params.subjects;
  if (subjects <= 0) return BlockCurves();

  // Every subject meets the same designs, so they are built once.
  const kernel::Design design =
      kernel::Prepare(BuildExperimentDesign(experiment, params.lambda));
  BlockCurves curves(design.cue_count, design.row_count);
  const std::uint64_t first_state = source.state();
  const std::uint64_t subject_step =
      RandomSource::kIncrement * design.draws_per_subject;
  source.Skip(design.draws_per_subject * static_cast<std::uint64_t>(subjects));

  // Subjects go in groups of kSubjectsPerGroup, handed to the threads in
  // turn. A thread simulates its group into its own records, then folds
  // them into the sums segment of rows by segment, each segment only after
  // the group before has folded it: every sum is formed in subject order,
  // exactly as one thread would form it, and only the small sums (not the
  // records) move between processors.
  const std::int32_t group_count =
      (subjects + kSubjectsPerGroup - 1) / kSubjectsPerGroup;
  const std::int32_t threads =
      std::clamp(ResolveThreads(execution.threads), 1, group_count);
  const std::int32_t segments = std::min(kRowSegments, design.row_count);
  const std::size_t record_size = kernel::RecordSize(design);

  // turns[k]: the group that may fold row segment k next. Each on a cache
  // line of its own, as different threads pass them on.
  struct alignas(64) Turn {
    std::atomic<std::int32_t> group{0};
  };
  std::vector<Turn> turns(static_cast<std::size_t>(segments));
  std::atomic<bool> abandoned{false};
  constexpr std::int32_t kAbandoned = -1;
  const auto abandon = [&] {
    abandoned.store(true);
    for (Turn& turn : turns) {
      turn.group.store(kAbandoned);
      turn.group.notify_all();
    }
  };
  // Waits for group g's turn at segment k; false once the run is abandoned.
  const auto await_turn = [&](std::size_t k, std::int32_t g) {
    std::atomic<std::int32_t>& turn = turns[k].group;
    for (;;) {
      const std::int32_t current = turn.load();
      if (current == g) return true;
      if (abandoned.load()) return false;
      turn.wait(current);
    }
  };

  auto work = [&](std::int32_t thread) {
    std::vector<double> records(record_size * kSubjectsPerGroup);
    for (std::int32_t g = thread; g < group_count; g += threads) {
      if (abandoned.load()) return;
      if (execution.stop.stop_requested()) return abandon();
      const std::int32_t first = g * kSubjectsPerGroup;
      const std::int32_t count = std::min(kSubjectsPerGroup, subjects - first);
      kernel::SimulateSubjects(
          design, params,
          first_state + subject_step * static_cast<std::uint64_t>(first), count,
          records.data());
      for (std::int32_t k = 0; k < segments; ++k) {
        const auto segment = static_cast<std::size_t>(k);
        if (!await_turn(segment, g)) return;
        kernel::FoldRecords(design, records.data(), count,
                            1 + design.row_count * k / segments,
                            design.row_count * (k + 1) / segments, curves);
        // Reported before the last segment is handed on, so that no two
        // reports overlap.
        if (k + 1 == segments && execution.on_progress) {
          const std::int32_t done = first + count;
          execution.on_progress(
              {experiment, done,
               static_cast<double>(done) / static_cast<double>(subjects)});
        }
        turns[segment].group.store(g + 1);
        turns[segment].group.notify_all();
      }
    }
  };
  {
    // The helpers start work only once all exist: should one fail to start,
    // no group is left waiting for a thread that never comes.
    std::atomic<bool> started{false};
    std::vector<std::jthread> helpers;
    try {
      for (std::int32_t t = 1; t < threads; ++t) {
        helpers.emplace_back([&, t] {
          started.wait(false);
          work(t);
        });
      }
    } catch (...) {
      abandon();
      started.store(true);
      started.notify_all();
      throw;
    }
    started.store(true);
    started.notify_all();
    work(0);
  }
  if (abandoned.load()) throw RunStopped();

  const auto divisor = static_cast<double>(subjects);
  for (std::int32_t r = 1; r <= curves.row_count(); ++r) {
    for (std::int32_t c = 1; c <= curves.cue_count(); ++c) {
      curves.v_net(c, r) /= divisor;
      curves.alpha(c, r) /= divisor;
    }
  }
  return curves;
}

void RunSimulation(RunParameters& params, const ResultsHandler& handler,
                   const RunOptions& options) {
  if (options.seed) {
    if (*options.seed < kMinSeed || *options.seed > kMaxSeed) {
      throw std::invalid_argument("seed " + std::to_string(*options.seed) +
                                  " is outside 1 to 99999");
    }
    params.seed = *options.seed;
  } else {
    RandomSource clock_seeded(options.clock_state);
    params.seed = DrawSeed(clock_seeded);
  }
  RandomSource source;
  source.Reseed(static_cast<std::uint64_t>(params.seed));

  // Progress of the whole run, weighted by each experiment's trials.
  double run_trials = 0;
  for (std::int32_t e = 1; e <= kExperimentCount; ++e) {
    run_trials += static_cast<double>(TrialsPerSubject(e));
  }
  double trials_before = 0;
  ExecutionOptions execution = options.execution;
  if (options.execution.on_progress) {
    execution.on_progress = [&](const RunProgress& progress) {
      const auto e = static_cast<double>(TrialsPerSubject(progress.experiment));
      options.execution.on_progress(
          {progress.experiment, progress.subjects_done,
           (trials_before + e * progress.fraction) / run_trials});
    };
  }

  const CueTable cue_names = StandardCueTable();
  for (std::int32_t experiment = 1; experiment <= kExperimentCount;
       ++experiment) {
    const BlockCurves curves =
        RunExperiment(experiment, params, source, execution);
    handler(ExperimentResults{experiment, params, cue_names, curves});
    trials_before += static_cast<double>(TrialsPerSubject(experiment));
  }
}

}  // namespace pkhsim
