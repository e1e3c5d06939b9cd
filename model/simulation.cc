#include "model/simulation.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "model/built_in_design.h"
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

BlockCurves RunGroup(const GroupDesign& group, const RunParameters& params,
                     RandomSource& source, const ExecutionOptions& execution) {
  const std::int32_t subjects = params.subjects;
  if (subjects <= 0) return BlockCurves();

  // Every subject meets the same design, so it is prepared once.
  const ExperimentJob job{1, kernel::Prepare(group), source.state()};
  source.Skip(job.design.draws_per_subject *
              static_cast<std::uint64_t>(subjects));
  BlockCurves means;
  SimulateInOrder({&job, 1}, params, subjects, execution,
                  [&](std::size_t, BlockCurves sums) {
                    means = Averaged(std::move(sums), subjects);
                  });
  return means;
}

BlockCurves RunExperiment(std::int32_t experiment, const RunParameters& params,
                          RandomSource& source,
                          const ExecutionOptions& execution) {
  if (params.subjects <= 0) return BlockCurves();
  return RunGroup(
      BuildGroupDesign(BuiltInDesign(),
                       static_cast<std::size_t>(experiment - 1), params.lambda),
      params, source, execution);
}

void RunDesignForRules(const Design& design, RunParameters& params,
                       std::span<const LearningModel> models,
                       const ResultsHandler& handler,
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

  const std::int32_t subjects = params.subjects;
  const auto group_count = static_cast<std::int32_t>(design.groups.size());
  std::vector<GroupDesign> groups;
  for (std::size_t g = 0; g < design.groups.size(); ++g) {
    // Without subjects no trial runs and lambda is never made whole: the
    // groups then stand only for their names and columns.
    groups.push_back(
        BuildGroupDesign(design, g, subjects > 0 ? params.lambda : 0.0f));
  }
  // What each rule's results carry: the run's parameters with its rule.
  std::vector<RunParameters> rule_params(models.size(), params);
  for (std::size_t r = 0; r < models.size(); ++r) {
    rule_params[r].model = models[r];
  }
  if (subjects <= 0) {
    for (const RunParameters& rule : rule_params) {
      for (std::int32_t g = 1; g <= group_count; ++g) {
        handler(ExperimentResults{
            g, rule, groups[static_cast<std::size_t>(g - 1)], BlockCurves()});
      }
    }
    return;
  }
  // Each rule's groups draw from the same states: job r · groups + g - 1
  // is group g under rule r, numbered r · groups + g for the schedule.
  std::vector<ExperimentJob> jobs;
  jobs.reserve(models.size() * groups.size());
  for (std::int32_t g = 1; g <= group_count && !models.empty(); ++g) {
    jobs.push_back({g, kernel::Prepare(groups[static_cast<std::size_t>(g - 1)]),
                    source.state(), models[0]});
    source.Skip(jobs.back().design.draws_per_subject *
                static_cast<std::uint64_t>(subjects));
  }
  for (std::size_t r = 1; r < models.size(); ++r) {
    for (std::int32_t g = 1; g <= group_count; ++g) {
      ExperimentJob job = jobs[static_cast<std::size_t>(g - 1)];
      job.experiment = static_cast<std::int32_t>(r) * group_count + g;
      job.model = models[r];
      jobs.push_back(std::move(job));
    }
  }
  const auto job_count = static_cast<std::int32_t>(jobs.size());

  // Progress of the whole run, weighted by each job's trials; the jobs
  // overlap, so it tells of the first group not yet through.
  double run_trials = 0;
  for (const ExperimentJob& job : jobs) {
    run_trials += static_cast<double>(job.design.trials_per_subject);
  }
  std::mutex progress_lock;
  std::vector<std::int32_t> subjects_done(jobs.size());
  double reported = -1;
  ExecutionOptions execution = options.execution;
  if (options.execution.on_progress) {
    execution.on_progress = [&](const RunProgress& progress) {
      const std::lock_guard guard(progress_lock);
      std::int32_t& done =
          subjects_done[static_cast<std::size_t>(progress.experiment - 1)];
      done = std::max(done, progress.subjects_done);
      // The first job not yet through, or the last.
      std::int32_t current = job_count;
      for (std::int32_t j = job_count; j >= 1; --j) {
        if (subjects_done[static_cast<std::size_t>(j - 1)] < subjects) {
          current = j;
        }
      }
      double trials = 0;
      for (std::size_t j = 0; j < jobs.size(); ++j) {
        trials += static_cast<double>(jobs[j].design.trials_per_subject) *
                  (static_cast<double>(subjects_done[j]) /
                   static_cast<double>(subjects));
      }
      const double fraction = trials / run_trials;
      if (fraction <= reported) return;
      reported = fraction;
      options.execution.on_progress(
          {(current - 1) % group_count + 1,
           subjects_done[static_cast<std::size_t>(current - 1)], fraction});
    };
  }

  SimulateInOrder(
      jobs, params, subjects, execution,
      [&](std::size_t job, BlockCurves sums) {
        const std::size_t g = job % groups.size();
        handler(ExperimentResults{static_cast<std::int32_t>(g) + 1,
                                  rule_params[job / groups.size()], groups[g],
                                  Averaged(std::move(sums), subjects)});
      });
}

void RunDesign(const Design& design, RunParameters& params,
               const ResultsHandler& handler, const RunOptions& options) {
  const LearningModel model = params.model;
  RunDesignForRules(design, params, {&model, 1}, handler, options);
}

void RunSimulation(RunParameters& params, const ResultsHandler& handler,
                   const RunOptions& options) {
  RunDesign(BuiltInDesign(), params, handler, options);
}

}  // namespace pkhsim
