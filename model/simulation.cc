/*
 * Runs the groups of a design for one or more rules and hands each group's means to a handler.
 * RunDesignForRules settles the seed, builds every group, and makes a job of each chosen one with
 * the generator state its draws start from. SimulateInOrder runs the jobs and gives back sums,
 * which Averaged turns into means. A job's state must be taken before the source skips that
 * group's draws, as the next group starts where they end.
 */
#include "model/floating_point_contract.h"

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
  // Only the sums are divided; a spread already set in the curves passes through unchanged.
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

void BlockCurves::SetSpread(std::vector<double> v_net_sd,
                            std::vector<double> alpha_sd,
                            std::int32_t compound_count,
                            std::vector<double> compound_sd) {
  // The sizes are not checked here. The getters index by cue_count_ and compound_count_, so the
  // vectors must hold one value per cue or compound for every row.
  has_spread_ = true;
  v_net_sd_ = std::move(v_net_sd);
  alpha_sd_ = std::move(alpha_sd);
  compound_count_ = compound_count;
  compound_sd_ = std::move(compound_sd);
}

double CompoundSum(const BlockCurves& curves, const GroupCompound& compound,
                   std::int32_t row) {
  // Starting from the first cue means a compound must name at least one. The order of the
  // additions matters, since floating-point sums can differ in their last digits when regrouped.
  double sum = curves.v_net(compound.cues.front(), row);
  for (std::size_t i = 1; i < compound.cues.size(); ++i) {
    sum = sum + curves.v_net(compound.cues[i], row);
  }
  return sum;
}

std::int32_t DrawSeed(RandomSource& source) {
  // List positions start at 1, so the draw covers 1 to kMaxSeed.
  return DrawListPosition(source, kMaxSeed);
}

std::int32_t SeedFromClock(std::uint64_t clock_state) {
  RandomSource source(clock_state);
  return DrawSeed(source);
}

BlockCurves RunGroup(const GroupDesign& group, const RunParameters& params,
                     RandomSource& source, const ExecutionOptions& execution) {
  const std::int32_t subjects = params.subjects;
  // Returns before the source is touched, so a run without subjects uses up no draws.
  if (subjects <= 0) return BlockCurves();

  // Every subject meets the same design, so it is prepared once.
  const ExperimentJob job{1, kernel::Prepare(group), source.state()};
  // Moves the caller's source past the whole group at once, while the job keeps the state from
  // before: 60 draws per subject and 10 subjects skip 600.
  source.Skip(job.design.draws_per_subject *
              static_cast<std::uint64_t>(subjects));
  BlockCurves means;
  SimulateInOrder({&job, 1}, params, subjects, execution,
                  [&](std::size_t, BlockCurves sums) {
                    means = Averaged(std::move(sums), subjects);
                  });
  return means;
}

void RunDesignForRules(const Design& design, RunParameters& params,
                       std::span<const LearningModel> models,
                       const ResultsHandler& handler,
                       const RunOptions& options) {
  // A given seed is checked before params is written, so a rejected one leaves params as it was.
  // Otherwise params.seed ends up holding the seed used, whichever way it was chosen.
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
  // Groups that are not chosen are built as well: their draws must be counted below, and `groups`
  // is indexed by group number.
  for (std::size_t g = 0; g < design.groups.size(); ++g) {
    // Without subjects no trial runs and lambda is never made whole: the
    // groups then stand only for their names and columns.
    groups.push_back(
        BuildGroupDesign(design, g, subjects > 0 ? params.lambda : 0.0f));
  }
  // An empty only_groups chooses every group. Otherwise it must be in ascending order for the
  // binary search, with groups numbered from 1.
  const auto chosen = [&options](std::int32_t g) {
    return options.only_groups.empty() ||
           std::binary_search(options.only_groups.begin(),
                              options.only_groups.end(), g);
  };
  // What each rule's results carry: the run's parameters with its rule.
  std::vector<RunParameters> rule_params(models.size(), params);
  for (std::size_t r = 0; r < models.size(); ++r) {
    rule_params[r].model = models[r];
  }
  // The handler still hears of each chosen group under each rule, in the order of a real run, but
  // with empty curves.
  if (subjects <= 0) {
    for (const RunParameters& rule : rule_params) {
      for (std::int32_t g = 1; g <= group_count; ++g) {
        if (!chosen(g)) continue;
        handler(GroupResults{g, rule, groups[static_cast<std::size_t>(g - 1)],
                             BlockCurves()});
      }
    }
    return;
  }
  // The jobs below read models[0], so an empty list has to stop here; by now the seed has been
  // chosen all the same.
  if (models.empty()) return;
  // The first rule's jobs, one per chosen group; each further rule's
  // repeat them, drawing from the same states. For the schedule, job j of
  // rule r is numbered r · groups + its group.
  std::vector<ExperimentJob> jobs;
  std::vector<std::size_t> job_group;  // each job's index into `groups`
  for (std::int32_t g = 1; g <= group_count; ++g) {
    const GroupDesign& group = groups[static_cast<std::size_t>(g - 1)];
    if (!chosen(g)) {
      // The draws of a group left out are still passed over, so the groups after it get the same
      // shuffles as in a run of the whole design.
      source.Skip(DrawsPerSubjectOf(group) *
                  static_cast<std::uint64_t>(subjects));
      continue;
    }
    jobs.push_back({g, kernel::Prepare(group), source.state(), models[0]});
    job_group.push_back(static_cast<std::size_t>(g - 1));
    source.Skip(jobs.back().design.draws_per_subject *
                static_cast<std::uint64_t>(subjects));
  }
  // Taken before the further rules' jobs are appended; the handler below divides by it to find a
  // job's rule and group.
  const std::size_t per_rule = jobs.size();
  for (std::size_t r = 1; r < models.size(); ++r) {
    for (std::size_t j = 0; j < per_rule; ++j) {
      // A copy, not a reference, since push_back may move the vector's storage.
      ExperimentJob job = jobs[j];
      // With 3 groups, group 2 under the second rule becomes 2 + 1 · 3 = 5, and the progress
      // report gets its group back as (5 - 1) % 3 + 1 = 2.
      job.experiment += static_cast<std::int32_t>(r) * group_count;
      job.model = models[r];
      jobs.push_back(std::move(job));
    }
  }
  const auto slots = static_cast<std::int32_t>(models.size()) * group_count;

  // Progress of the whole run, weighted by each job's trials; the jobs
  // overlap, so it tells of the first group not yet through.
  double run_trials = 0;
  for (const ExperimentJob& job : jobs) {
    run_trials += static_cast<double>(job.design.trials_per_subject);
  }
  std::mutex progress_lock;
  // By job number; a group skipped counts as through.
  std::vector<std::int32_t> subjects_done(static_cast<std::size_t>(slots),
                                          subjects);
  for (const ExperimentJob& job : jobs) {
    subjects_done[static_cast<std::size_t>(job.experiment - 1)] = 0;
  }
  // Below any real fraction, so that a first report of 0 still gets through.
  double reported = -1;
  ExecutionOptions execution = options.execution;
  if (options.execution.on_progress) {
    execution.on_progress = [&](const RunProgress& progress) {
      // Guards subjects_done and `reported`. It is held during the caller's on_progress too, so
      // those calls never overlap within a run.
      const std::lock_guard guard(progress_lock);
      std::int32_t& done =
          subjects_done[static_cast<std::size_t>(progress.group - 1)];
      // The larger count is kept, so a report that arrives late cannot take a job's progress back.
      done = std::max(done, progress.subjects_done);
      // The first group not yet through, or the last run.
      std::int32_t current = jobs.back().experiment;
      // Counting down leaves `current` at the lowest number that is not yet through.
      for (std::int32_t g = slots; g >= 1; --g) {
        if (subjects_done[static_cast<std::size_t>(g - 1)] < subjects) {
          current = g;
        }
      }
      double trials = 0;
      // Each job counts by the share of its subjects done: with jobs of 100 and 300 trials, the
      // first through and the second half done, the fraction is (100 + 150) / 400 = 0.625.
      for (std::size_t j = 0; j < jobs.size(); ++j) {
        trials += static_cast<double>(jobs[j].design.trials_per_subject) *
                  (static_cast<double>(subjects_done[static_cast<std::size_t>(
                       jobs[j].experiment - 1)]) /
                   static_cast<double>(subjects));
      }
      const double fraction = trials / run_trials;
      // Only a growing fraction is passed on, so the caller never sees progress stand still or
      // fall.
      if (fraction <= reported) return;
      reported = fraction;
      options.execution.on_progress(
          {(current - 1) % group_count + 1,
           subjects_done[static_cast<std::size_t>(current - 1)], fraction});
    };
  }

  SimulateInOrder(jobs, params, subjects, execution,
                  [&](std::size_t job, BlockCurves sums) {
                    // Here `job` is the position in `jobs`, not the job number. With 2 chosen
                    // groups, position 3 is the second rule (3 / 2 = 1) and its second chosen
                    // group (3 % 2 = 1).
                    const std::size_t g = job_group[job % per_rule];
                    // The averaged curves are a temporary that lives only until the handler
                    // returns, so a handler that needs them later must copy them.
                    handler(GroupResults{static_cast<std::int32_t>(g) + 1,
                                         rule_params[job / per_rule], groups[g],
                                         Averaged(std::move(sums), subjects)});
                  });
}

void RunDesign(const Design& design, RunParameters& params,
               const ResultsHandler& handler, const RunOptions& options) {
  // The local copy gives the one-element span something to point to for the whole call.
  const LearningModel model = params.model;
  RunDesignForRules(design, params, {&model, 1}, handler, options);
}

}  // namespace pkhsim
