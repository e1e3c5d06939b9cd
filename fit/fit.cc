// The whole fit of pkhsim/fit.h: each rule's search, the comparison of
// rules, the recovery of known parameters and the refits at further seeds.

#include "model/floating_point_contract.h"

#include "pkhsim/fit.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "fit/fitter.h"
#include "fit/objective.h"
#include "fit/task_pool.h"
#include "model/design.h"
#include "model/simulation.h"

namespace pkhsim::fit {
namespace {

// An evaluation of fewer subjects runs on one thread whatever the threads
// left over: sharing its subjects out costs more than it gains.
constexpr std::int32_t kSubjectsWorthSharing = 256;
// The whole values of lambda alone evaluated side by side, for the share
// of threads: at least as many as a machine has threads.
constexpr std::int64_t kSpreadWholeValuesAlone = 64;

// Throws std::invalid_argument before Fit makes its thread pool or simulates anything. The free
// parameters, their bounds and the number of subjects are not looked at here: FitRule checks them
// at the start of each fit.
void Validate(const FitRequest& request) {
  if (request.rules.empty()) {
    throw std::invalid_argument("a fit needs at least one rule");
  }
  for (std::size_t i = 0; i < request.rules.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (request.rules[i] == request.rules[j]) {
        throw std::invalid_argument(
            std::string(LearningModelName(request.rules[i])) +
            " is fitted twice");
      }
    }
  }
  if (request.starts < 1) {
    throw std::invalid_argument("a fit needs at least one start");
  }
  // The searches narrow their shares of this number to int for NLopt's set_maxeval, so
  // kMostEvaluations must stay within what an int holds.
  if (request.max_evaluations < 1 ||
      request.max_evaluations > kMostEvaluations) {
    throw std::invalid_argument("a fit's evaluations must be from 1 to " +
                                std::to_string(kMostEvaluations));
  }
  // SeedAfter wraps round the range of seeds, so a count past that range would refit at a seed
  // already used.
  if (request.check_seeds < 0 || request.check_seeds >= kMaxSeed) {
    throw std::invalid_argument(
        "the further seeds of a check must be from 0 to " +
        std::to_string(kMaxSeed - 1));
  }
  if (request.seed && (*request.seed < kMinSeed || *request.seed > kMaxSeed)) {
    throw std::invalid_argument("seed " + std::to_string(*request.seed) +
                                " is outside " + std::to_string(kMinSeed) +
                                " to " + std::to_string(kMaxSeed));
  }
  if (request.data.rows.empty()) {
    throw std::invalid_argument("a fit needs data with at least one row");
  }
  // Data read against another design may name what this one lacks.
  const Design& design = request.design;
  // The limits of group g + 1 stand at index g of all three vectors.
  std::vector<std::int32_t> cues, compounds, rows;
  for (const DesignGroup& group : design.groups) {
    cues.push_back(static_cast<std::int32_t>(CueColumnsOf(group).size()));
    compounds.push_back(
        static_cast<std::int32_t>(ReportedCompoundsOf(design, group).size()));
    rows.push_back(RowCountOf(group));
  }
  for (const Observation& row : request.data.rows) {
    // Group 0 wraps to a huge index here, so g may index the vectors only after the tests of
    // row.group and of design.groups.size() in the chain below.
    const auto g = static_cast<std::size_t>(row.group - 1);
    // Blocks count from 1, cues and compounds from 0, and a row names exactly one of cue and
    // compound. PredictNet indexes by these numbers without testing them, so a row that slipped
    // through would read out of range there.
    const bool known =
        row.group >= 1 && g < design.groups.size() && row.block >= 1 &&
        row.block <= rows[g] &&
        row.cue.has_value() != row.compound.has_value() &&
        (row.cue ? *row.cue >= 0 && *row.cue < cues[g]
                 : *row.compound >= 0 && *row.compound < compounds[g]);
    if (!known) {
      throw std::invalid_argument(
          "the data's line " + std::to_string(row.line) +
          " names a group, block or cue that the design " + design.name +
          " lacks: read the data against the fit's design");
    }
  }
}

// Reads through the descriptor's pointer to a single-precision member. FitRule refuses to free a
// parameter whose is_whole() holds, so the free parameters of a finished fit can be read this way.
double FreeValue(const RunParameters& params, Parameter parameter) {
  return params.*DescriptorOf(parameter).single;
}

// Each free parameter's mean, sample standard deviation and range over
// `fits`.
std::vector<SeedSpread> SpreadOver(const std::vector<FreeParameter>& free,
                                   const std::vector<FitResult>& fits) {
  std::vector<SeedSpread> spreads;
  for (const FreeParameter& parameter : free) {
    SeedSpread spread{parameter.parameter};
    // Starting from the infinities lets the first fit's value set both ends of the range.
    double sum = 0, low = INFINITY, high = -INFINITY;
    for (const FitResult& fit : fits) {
      const double value = FreeValue(fit.params, parameter.parameter);
      sum += value;
      low = std::min(low, value);
      high = std::max(high, value);
    }
    const double mean = sum / static_cast<double>(fits.size());
    double squares = 0;
    for (const FitResult& fit : fits) {
      const double d = FreeValue(fit.params, parameter.parameter) - mean;
      squares += d * d;
    }
    spread.mean = mean;
    // Dividing by one less than the number of fits needs at least two of them, which Fit ensures
    // by calling this only when check_seeds is above 0. Values 0.2 and 0.4 have mean 0.3 and
    // squares 0.02, so the sd is sqrt(0.02 / 1), about 0.141.
    spread.sd = std::sqrt(squares / static_cast<double>(fits.size() - 1));
    spread.low = low;
    spread.high = high;
    spreads.push_back(spread);
  }
  return spreads;
}

}  // namespace

// A strict comparison: two equal fits are better in neither direction, so the caller's order
// decides between them.
bool FitsBetter(const FitResult& a, const FitResult& b) {
  if (a.stats.exact || b.stats.exact) return a.stats.sse < b.stats.sse;
  return a.stats.aic < b.stats.aic;
}

// Counts on from `seed` and wraps: kMaxSeed with 1 step gives kMinSeed, and 0 steps give the seed
// itself. `steps` must not be negative, as % keeps the sign and the result could fall below
// kMinSeed.
std::int32_t SeedAfter(std::int32_t seed, std::int32_t steps) {
  return (seed - kMinSeed + steps) % (kMaxSeed - kMinSeed + 1) + kMinSeed;
}

// Works in one of two ways once the searches are set up: with `recover` it simulates data for each
// rule, fits them and returns only recoveries; otherwise it fits the request's data at each seed,
// picks the best rule and adds the seed checks. Either way each task writes only its own element
// of a vector sized beforehand, so the results need no lock.
FitReport Fit(const FitRequest& request) {
  Validate(request);
  FitReport report;
  report.seed =
      request.seed ? *request.seed : SeedFromClock(request.clock_state);
  // A recovery fits each rule once and ignores check_seeds. Otherwise 2 rules with 4 further seeds
  // make 2 * 5 = 10 fits.
  const auto fits_per_rule =
      static_cast<std::int64_t>(request.recover ? 1 : 1 + request.check_seeds);
  const auto fits =
      static_cast<std::int64_t>(request.rules.size()) * fits_per_rule;

  // The searches that run side by side: every start of every fit (with
  // lambda alone, its whole values), each evaluation on one thread; while
  // they are fewer than the threads (from the start, or once some have
  // ended), an evaluation of many subjects takes a share of the rest.
  const bool lambda_alone =
      request.free.size() == 1 &&
      DescriptorOf(request.free.front().parameter).whole_valued;
  // Those 10 fits from 8 starts each are 80 searches, which fill a pool of 16 threads. Searched
  // globally they are 10, so the pool gets 10 threads, and once only 4 still run an evaluation may
  // use 16 / 4 = 4.
  const std::int64_t searches =
      fits * (lambda_alone ? kSpreadWholeValuesAlone
                           : (request.global ? 1 : request.starts));
  const std::int32_t threads = ResolveThreads(request.threads);
  // Clamped as a 64-bit number first, so the cast cannot lose anything. std::clamp needs `threads`
  // to be at least 1.
  const auto pool_threads =
      static_cast<std::int32_t>(std::clamp<std::int64_t>(searches, 1, threads));
  ExecutionOptions evaluation;
  evaluation.threads = 1;
  evaluation.stop = request.stop;
  TaskPool pool(pool_threads);
  SearchCount sharing;
  sharing.threads = threads;

  // Guards `progress`, which searches on several threads update. It is held during on_progress
  // too, so those calls never overlap, but a slow callback holds up the searches that wait for it.
  std::mutex progress_lock;
  FitProgress progress;
  // An upper figure for the display: searches that converge early leave part of it unused, and
  // points answered from a search's cache are not counted.
  progress.budget = fits * request.max_evaluations;
  progress.best_sse = std::numeric_limits<double>::infinity();
  SearchOptions search;
  search.starts = request.starts;
  search.max_evaluations = request.max_evaluations;
  search.global = request.global;
  search.evaluation = evaluation;
  search.pool = &pool;
  // Left null for fewer subjects, which keeps each evaluation at the one thread set above.
  if (request.params.subjects >= kSubjectsWorthSharing) {
    search.sharing = &sharing;
  }
  if (request.on_progress) {
    // The smallest sum of squares is taken over all rules and seeds together. An evaluation that
    // was not finite arrives as infinity and leaves it unchanged.
    search.on_evaluation = [&](double sse) {
      const std::lock_guard guard(progress_lock);
      ++progress.evaluations;
      progress.best_sse = std::min(progress.best_sse, sse);
      request.on_progress(progress);
    };
  }
  // The problem holds pointers to the design and the data, so both must stay in place until its
  // FitRule has returned.
  const auto problem_of = [&](LearningModel rule, const ObservedData& data,
                              std::int32_t seed) {
    FitProblem problem;
    problem.design = &request.design;
    problem.data = &data;
    problem.params = request.params;
    problem.params.model = rule;
    problem.free = request.free;
    problem.response = request.response;
    problem.seed = seed;
    return problem;
  };

  if (request.recover) {
    // Each rule's data simulated (a run on every thread), then every rule
    // fitted side by side.
    ExecutionOptions simulation = evaluation;
    simulation.threads = threads;
    // At the fit's own seed the true parameters would give exactly the simulated means again, and
    // the recovery would say nothing about the noise between runs.
    const std::int32_t simulated_at = SeedAfter(report.seed, 1);
    std::vector<ObservedData> simulated;
    for (const LearningModel rule : request.rules) {
      Recovery recovery;
      recovery.truth = request.params;
      recovery.truth.model = rule;
      recovery.simulated_at = simulated_at;
      recovery.fitted_at = report.seed;
      // The copy keeps each row's group, block and cue or compound; only the values are replaced
      // below.
      ObservedData data = request.data;
      const std::vector<double> v = PredictNet(
          request.design, data, recovery.truth, simulated_at, simulation);
      if (!std::all_of(v.begin(), v.end(),
                       [](double net) { return std::isfinite(net); })) {
        throw std::runtime_error(
            "the parameters given simulate means that are not finite under " +
            std::string(LearningModelName(rule)) + ": nothing to recover");
      }
      for (std::size_t i = 0; i < data.rows.size(); ++i) {
        // The response is applied with a = 1 and b = 0, while the fit works out its own a and b
        // from these values.
        data.rows[i].value = Respond(request.response, 1, 0, v[i]);
      }
      simulated.push_back(std::move(data));
      report.recoveries.push_back(std::move(recovery));
    }
    std::vector<std::function<void()>> tasks;
    for (std::size_t r = 0; r < request.rules.size(); ++r) {
      // `r` is captured by value because the loop goes on changing it. `simulated` and
      // `recoveries` are complete by now, so the references into them stay valid while the tasks
      // run.
      tasks.emplace_back([&, r] {
        report.recoveries[r].fitted = FitRule(
            problem_of(request.rules[r], simulated[r], report.seed), search);
      });
    }
    pool.RunAll(tasks);
    return report;
  }

  // Every rule at the fit's seed and at each further seed, side by side:
  // fits[r][k] at the seed k after the fit's.
  std::vector<std::vector<FitResult>> at_seeds(
      request.rules.size(),
      std::vector<FitResult>(static_cast<std::size_t>(fits_per_rule)));
  std::vector<std::function<void()>> tasks;
  for (std::size_t r = 0; r < request.rules.size(); ++r) {
    for (std::int32_t k = 0; k < fits_per_rule; ++k) {
      // k = 0 is the fit's own seed, so the main fit runs as one more task among the refits.
      tasks.emplace_back([&, r, k] {
        at_seeds[r][static_cast<std::size_t>(k)] =
            FitRule(problem_of(request.rules[r], request.data,
                               SeedAfter(report.seed, k)),
                    search);
      });
    }
  }
  pool.RunAll(tasks);
  // Copied rather than moved, because the seed checks below take over the whole row, this fit
  // included.
  for (const std::vector<FitResult>& rule : at_seeds) {
    report.fits.push_back(rule.front());
  }
  for (std::size_t i = 0; i < report.fits.size(); ++i) {
    if (FitsBetter(report.fits[i], report.fits[report.best])) report.best = i;
  }
  if (request.check_seeds > 0) {
    for (std::size_t r = 0; r < request.rules.size(); ++r) {
      SeedCheck check;
      check.rule = request.rules[r];
      check.first_seed = report.seed;
      // Can be smaller than first_seed when the seeds wrap past kMaxSeed.
      check.last_seed = SeedAfter(report.seed, request.check_seeds);
      // Leaves at_seeds[r] spent, so the spread is taken from check.fits, which includes the fit
      // at the report's seed.
      check.fits = std::move(at_seeds[r]);
      check.spread = SpreadOver(request.free, check.fits);
      report.seed_checks.push_back(std::move(check));
    }
  }
  return report;
}

}  // namespace pkhsim::fit
