// The whole fit of pkhsim/fit.h: each rule's search, the comparison of
// rules, the recovery of known parameters and the refits at further seeds.

#include "pkhsim/fit.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "fit/fitter.h"
#include "fit/objective.h"
#include "model/simulation.h"

namespace pkhsim::fit {
namespace {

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
  if (request.max_evaluations < 1 ||
      request.max_evaluations > kMostEvaluations) {
    throw std::invalid_argument("a fit's evaluations must be from 1 to " +
                                std::to_string(kMostEvaluations));
  }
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
}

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
    spread.sd = std::sqrt(squares / static_cast<double>(fits.size() - 1));
    spread.low = low;
    spread.high = high;
    spreads.push_back(spread);
  }
  return spreads;
}

}  // namespace

bool FitsBetter(const FitResult& a, const FitResult& b) {
  if (a.stats.exact || b.stats.exact) return a.stats.sse < b.stats.sse;
  return a.stats.aic < b.stats.aic;
}

std::int32_t SeedAfter(std::int32_t seed, std::int32_t steps) {
  return (seed - kMinSeed + steps) % (kMaxSeed - kMinSeed + 1) + kMinSeed;
}

FitReport Fit(const FitRequest& request) {
  Validate(request);
  FitReport report;
  report.seed =
      request.seed ? *request.seed : SeedFromClock(request.clock_state);
  ExecutionOptions execution;
  execution.threads = request.threads;
  execution.stop = request.stop;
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
  SearchOptions search;
  search.starts = request.starts;
  search.max_evaluations = request.max_evaluations;
  search.global = request.global;
  search.execution = execution;
  if (request.on_progress) {
    search.on_progress = [&request](const FitProgress& progress) {
      FitProgress whole = progress;
      whole.budget = request.max_evaluations;
      request.on_progress(whole);
    };
  }

  if (request.recover) {
    const std::int32_t simulated_at = SeedAfter(report.seed, 1);
    for (const LearningModel rule : request.rules) {
      Recovery recovery;
      recovery.truth = request.params;
      recovery.truth.model = rule;
      recovery.simulated_at = simulated_at;
      recovery.fitted_at = report.seed;
      ObservedData data = request.data;
      const std::vector<double> v = PredictNet(
          request.design, data, recovery.truth, simulated_at, execution);
      if (!std::all_of(v.begin(), v.end(),
                       [](double net) { return std::isfinite(net); })) {
        throw std::runtime_error(
            "the parameters given simulate means that are not finite under " +
            std::string(LearningModelName(rule)) + ": nothing to recover");
      }
      for (std::size_t i = 0; i < data.rows.size(); ++i) {
        data.rows[i].value = Respond(request.response, 1, 0, v[i]);
      }
      recovery.fitted = FitRule(problem_of(rule, data, report.seed), search);
      report.recoveries.push_back(std::move(recovery));
    }
    return report;
  }

  for (const LearningModel rule : request.rules) {
    report.fits.push_back(
        FitRule(problem_of(rule, request.data, report.seed), search));
  }
  for (std::size_t i = 0; i < report.fits.size(); ++i) {
    if (FitsBetter(report.fits[i], report.fits[report.best])) report.best = i;
  }
  if (request.check_seeds > 0) {
    for (const FitResult& first : report.fits) {
      SeedCheck check;
      check.rule = first.params.model;
      check.first_seed = report.seed;
      check.last_seed = SeedAfter(report.seed, request.check_seeds);
      check.fits = {first};
      for (std::int32_t k = 1; k <= request.check_seeds; ++k) {
        check.fits.push_back(FitRule(
            problem_of(check.rule, request.data, SeedAfter(report.seed, k)),
            search));
      }
      check.spread = SpreadOver(request.free, check.fits);
      report.seed_checks.push_back(std::move(check));
    }
  }
  return report;
}

}  // namespace pkhsim::fit
