#include "model/simulation.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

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
  const std::uint64_t first_state = source.state();
  source.Skip(design.draws_per_subject * static_cast<std::uint64_t>(subjects));
  return Averaged(SimulateInOrder(experiment, design, params, first_state,
                                  subjects, execution),
                  subjects);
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
