#include "model/simulation.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "model/experiment_design.h"
#include "model/run_schedule.h"
#include "model/subject_kernel.h"

namespace pkhsim {
namespace {

// The sums divided by the number of subjects: the means.
BlockCurves Averaged(BlockCurves curves, std::int32_t subjects) {
  const auto divisor = static_cast<double>(subjects);
  for (std::int32_t r = 1; r <= curves.row_count(); ++r) {
    for (std::int32_t c = 1; c <= curves.cue_count(); ++c) {
      curves.v_net(c, r) /= divisor;
      curves.alpha(c, r) /= divisor;
    }
  }
  return curves;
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

std::int32_t SeedFromClock(std::uint64_t clock_state) {
  RandomSource source(clock_state);
  return DrawSeed(source);
}

BlockCurves RunExperiment(std::int32_t experiment, const RunParameters& params,
                          RandomSource& source,
                          const ExecutionOptions& execution) {
  const std::int32_t subjects = params.subjects;
  if (subjects <= 0) return BlockCurves();

  // Every subject meets the same designs, so they are built once.
  const ExperimentJob job{
      experiment,
      kernel::Prepare(BuildExperimentDesign(experiment, params.lambda)),
      source.state()};
  source.Skip(job.design.draws_per_subject *
              static_cast<std::uint64_t>(subjects));
  BlockCurves means;
  SimulateInOrder({&job, 1}, params, subjects, execution,
                  [&](std::size_t, BlockCurves sums) {
                    means = Averaged(std::move(sums), subjects);
                  });
  return means;
}

void RunSimulation(RunParameters& params, const ResultsHandler& handler,
                   const RunOptions& options) {
  if (options.seed) {
    if (*options.seed < kMinSeed || *options.seed > kMaxSeed) {
      throw std::invalid_argument("seed " + std::to_string(*options.seed) +
                                  " is outside " + std::to_string(kMinSeed) +
                                  " to " + std::to_string(kMaxSeed));
    }
    params.seed = *options.seed;
  } else {
    params.seed = SeedFromClock(options.clock_state);
  }
  RandomSource source;
  source.Reseed(static_cast<std::uint64_t>(params.seed));

  const CueTable cue_names = StandardCueTable();
  const std::int32_t subjects = params.subjects;
  if (subjects <= 0) {
    for (std::int32_t e = 1; e <= kExperimentCount; ++e) {
      handler(ExperimentResults{e, params, cue_names, BlockCurves()});
    }
    return;
  }
  std::vector<ExperimentJob> jobs;
  for (std::int32_t e = 1; e <= kExperimentCount; ++e) {
    jobs.push_back({e, kernel::Prepare(BuildExperimentDesign(e, params.lambda)),
                    source.state()});
    source.Skip(jobs.back().design.draws_per_subject *
                static_cast<std::uint64_t>(subjects));
  }

  // Progress of the whole run, weighted by each experiment's trials; the
  // experiments overlap, so it tells of the first one not yet through.
  double run_trials = 0;
  for (std::int32_t e = 1; e <= kExperimentCount; ++e) {
    run_trials += static_cast<double>(TrialsPerSubject(e));
  }
  std::mutex progress_lock;
  std::array<std::int32_t, kExperimentCount> subjects_done{};
  double reported = -1;
  ExecutionOptions execution = options.execution;
  if (options.execution.on_progress) {
    execution.on_progress = [&](const RunProgress& progress) {
      const std::lock_guard guard(progress_lock);
      std::int32_t& done =
          subjects_done[static_cast<std::size_t>(progress.experiment - 1)];
      done = std::max(done, progress.subjects_done);
      // The first experiment not yet through, or the last.
      std::int32_t current = kExperimentCount;
      for (std::int32_t e = kExperimentCount; e >= 1; --e) {
        if (subjects_done[static_cast<std::size_t>(e - 1)] < subjects) {
          current = e;
        }
      }
      double trials = 0;
      for (std::int32_t e = 1; e <= kExperimentCount; ++e) {
        trials += static_cast<double>(TrialsPerSubject(e)) *
                  (static_cast<double>(
                       subjects_done[static_cast<std::size_t>(e - 1)]) /
                   static_cast<double>(subjects));
      }
      const double fraction = trials / run_trials;
      if (fraction <= reported) return;
      reported = fraction;
      options.execution.on_progress(
          {current, subjects_done[static_cast<std::size_t>(current - 1)],
           fraction});
    };
  }

  SimulateInOrder(
      jobs, params, subjects, execution,
      [&](std::size_t job, BlockCurves sums) {
        handler(ExperimentResults{jobs[job].experiment, params, cue_names,
                                  Averaged(std::move(sums), subjects)});
      });
}

}  // namespace pkhsim
