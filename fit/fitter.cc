/*
 * Finds the parameter values whose simulated means lie closest to observed ones. Fit checks the
 * problem, then gives NLopt one Objective that all searches of the fit share, so the cache of
 * scores, the count of simulations and the best point carry over from one search to the next. A
 * point of the unit cube is mapped onto the bounds, narrowed to single precision, simulated by
 * PredictNet and scored by FitResponse. Evaluate then runs the winner once more for its
 * predictions and statistics. Validate must run first, as the code after it follows the problem's
 * pointers unchecked.
 */
#include "fit/fitter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>
#include <limits>
#include <map>
#include <nlopt.hpp>
#include <numeric>
#include <string>

#include "model/number_conversion.h"
#include "model/random_source.h"
#include "output/results_file.h"

namespace pkhsim::fit {
namespace {

// Where the search moves: the unit cube, one coordinate per free
// parameter, mapped onto each one's bounds.
double ValueAt(const Bounds& bounds, double u) {
  u = std::clamp(u, 0.0, 1.0);
  // Equal steps of u multiply the value by equal factors, so small values get as much of the
  // search as large ones: bounds 0.0001 to 1 put u = 0.5 at 0.01, not near 0.5.
  if (bounds.lower > 0) {
    const double low = std::log(bounds.lower);
    const double high = std::log(bounds.upper);
    // exp(log(x)) can miss x by a rounding, so the result is clamped again to keep it within the
    // bounds.
    return std::clamp(std::exp(low + u * (high - low)), bounds.lower,
                      bounds.upper);
  }
  return bounds.lower + u * (bounds.upper - bounds.lower);
}

void Validate(const FitProblem& problem) {
  if (problem.design == nullptr || problem.data == nullptr) {
    throw std::invalid_argument("a fit needs a design and data");
  }
  if (problem.free.empty()) {
    throw std::invalid_argument("a fit needs at least one free parameter");
  }
  for (std::size_t i = 0; i < problem.free.size(); ++i) {
    const FreeParameter& free = problem.free[i];
    const std::string name(ParameterName(free.parameter));
    if (DescriptorOf(free.parameter).is_whole()) {
      throw std::invalid_argument(name + " cannot be fitted");
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (problem.free[j].parameter == free.parameter) {
        throw std::invalid_argument(name + " is freed twice");
      }
    }
    if (!(free.bounds.lower < free.bounds.upper) ||
        !std::isfinite(free.bounds.lower) ||
        !std::isfinite(free.bounds.upper)) {
      throw std::invalid_argument("the bounds of " + name +
                                  " must be finite, lower below upper");
    }
  }
}

// Latin hypercube: `count` points of the unit cube of `dimensions`, each
// coordinate's values one in each of `count` equal slices, the slices
// paired at random.
std::vector<std::vector<double>> LatinHypercube(std::int32_t count,
                                                std::size_t dimensions,
                                                RandomSource& source) {
  std::vector<std::vector<double>> points(static_cast<std::size_t>(count),
                                          std::vector<double>(dimensions));
  std::vector<std::int32_t> slices(static_cast<std::size_t>(count));
  for (std::size_t d = 0; d < dimensions; ++d) {
    std::iota(slices.begin(), slices.end(), 0);
    // A Fisher-Yates shuffle from the top down, fresh for each dimension. The draws come in a
    // fixed order, shuffle first and offsets after; reordering them would change the starts a
    // given state yields.
    for (std::int32_t i = count; i > 1; --i) {
      const std::int32_t j = DrawListPosition(source, i) - 1;
      std::swap(slices[static_cast<std::size_t>(i - 1)],
                slices[static_cast<std::size_t>(j)]);
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
      // A random offset within the slice: slice 3 of 8 with a draw of 0.5 gives 3.5 / 8 = 0.4375.
      points[i][d] = (slices[i] + source.Uniform()) / count;
    }
  }
  return points;
}

// The objective NLopt calls: the weighted sum of squares at a point of the
// unit cube. Points whose values round to the same single-precision
// parameters share one simulation. An exception is kept and the search
// stopped, as NLopt would swallow it.
class Objective {
 public:
  // Both arguments are kept by reference and must outlive the object.
  Objective(const FitProblem& problem, const SearchOptions& options)
      : problem_(problem), options_(options) {}

  RunParameters ParamsAt(const std::vector<double>& u) const {
    RunParameters params = problem_.params;
    for (std::size_t i = 0; i < problem_.free.size(); ++i) {
      const FreeParameter& free = problem_.free[i];
      params.*DescriptorOf(free.parameter).single =
          *NarrowToSingle(ValueAt(free.bounds, u[i]));
    }
    params.seed = problem_.seed;
    return params;
  }

  double operator()(const std::vector<double>& u) {
    // Once a run has failed, a further call before NLopt stops costs no simulation.
    if (failure_) return std::numeric_limits<double>::infinity();
    try {
      const RunParameters params = ParamsAt(u);
      std::vector<std::uint32_t> key;
      for (const FreeParameter& free : problem_.free) {
        key.push_back(std::bit_cast<std::uint32_t>(
            params.*DescriptorOf(free.parameter).single));
      }
      // A hit is not counted as an evaluation and reports no progress, though NLopt still counts
      // it towards its own maxeval.
      if (const auto known = cache_.find(key); known != cache_.end()) {
        return known->second;
      }
      const std::vector<double> v =
          PredictNet(*problem_.design, *problem_.data, params, problem_.seed,
                     options_.execution);
      double sse = FitResponse(problem_.response, v, problem_.data->rows).sse;
      // NaN compares false with everything and would leave the search unable to rank the point;
      // infinity simply makes it the worst.
      if (std::isnan(sse)) sse = std::numeric_limits<double>::infinity();
      cache_.emplace(std::move(key), sse);
      ++evaluations_;
      // The first evaluation is taken whatever its score, so best_ is filled even when the sum is
      // infinite.
      if (evaluations_ == 1 || sse < best_sse_) {
        best_sse_ = sse;
        best_ = u;
      }
      // Inside the try, so an exception from the callback ends the fit as a failed run does.
      if (options_.on_progress) options_.on_progress({evaluations_, best_sse_});
      return sse;
    } catch (...) {
      failure_ = std::current_exception();
      if (search_ != nullptr) search_->force_stop();
      return std::numeric_limits<double>::infinity();
    }
  }

  // Runs `search` from `u`, leaving the best point seen so far in best().
  void Search(nlopt::opt& search, std::vector<double> u) {
    search_ = &search;
    search.set_min_objective(&Objective::Call, this);
    double value = 0;
    try {
      // u and value are NLopt's answer for this one search and are dropped; best_ already holds
      // the best of all searches so far.
      search.optimize(u, value);
    } catch (const nlopt::roundoff_limited&) {
      // The best point found stands.
    } catch (const nlopt::forced_stop&) {
      // failure_ says why.
    }
    // The optimizer belongs to the caller, so the pointer must not outlast this call.
    search_ = nullptr;
    if (failure_) std::rethrow_exception(failure_);
  }

  std::int64_t evaluations() const { return evaluations_; }
  const std::vector<double>& best() const { return best_; }

 private:
  static double Call(const std::vector<double>& u, std::vector<double>&,
                     void* self) {
    return (*static_cast<Objective*>(self))(u);
  }

  const FitProblem& problem_;
  const SearchOptions& options_;
  std::map<std::vector<std::uint32_t>, double> cache_;
  std::int64_t evaluations_ = 0;
  double best_sse_ = std::numeric_limits<double>::infinity();
  std::vector<double> best_;
  nlopt::opt* search_ = nullptr;
  std::exception_ptr failure_;
};

nlopt::opt LocalSearch(std::size_t dimensions, std::int64_t budget) {
  // Subplex: the means move in steps where a parameter's single-precision
  // value does, which stalls quadratic-model methods (BOBYQA stopped far
  // from an exact fit of two parameters) but not Subplex's simplices.
  nlopt::opt search(nlopt::LN_SBPLX, static_cast<unsigned>(dimensions));
  search.set_lower_bounds(0.0);
  search.set_upper_bounds(1.0);
  search.set_initial_step(0.05);
  // Far below a step of single precision (about 1e-8 of the unit range
  // over four decades): the search ends where the means stop changing,
  // or at its budget.
  search.set_xtol_abs(1e-10);
  // Zero turns off the test on the objective's change: points that round to the same parameters
  // score the same, which that test could take for convergence.
  search.set_ftol_rel(0);
  // At least 1, since NLopt reads a limit of zero or less as no limit.
  search.set_maxeval(static_cast<int>(std::max<std::int64_t>(budget, 1)));
  return search;
}

}  // namespace

Bounds DefaultBounds(Parameter parameter) {
  switch (parameter) {
    case Parameter::kStartalpha:
      return {0.01, 1};
    case Parameter::kLambda:
      return {0.5, 10};
    default:
      return {0.0001, 1};
  }
}

std::vector<double> PredictNet(const Design& design, const ObservedData& data,
                               const RunParameters& params, std::int32_t seed,
                               const ExecutionOptions& execution) {
  RunOptions run;
  run.seed = seed;
  run.only_groups = data.Groups();
  run.execution = execution;
  std::map<std::int32_t, ResultsTable> tables;
  RunParameters running = params;
  RunDesign(
      design, running,
      [&tables](const ExperimentResults& results) {
        tables.emplace(results.group, TableOfResults(results));
      },
      run);
  std::vector<double> v;
  v.reserve(data.rows.size());
  for (const Observation& row : data.rows) {
    const ResultsTable& table = tables.at(row.group);
    // Each row must name either a cue or a compound, as ParseObservedData sees to; without a cue
    // the compound is read unchecked.
    v.push_back(row.cue ? table.VNet(*row.cue, row.block)
                        : table.Compound(*row.compound, row.block));
  }
  return v;
}

FitResult Evaluate(const FitProblem& problem, const RunParameters& params,
                   const ExecutionOptions& execution) {
  FitResult result;
  result.params = params;
  result.params.seed = problem.seed;
  const std::vector<double> v = PredictNet(*problem.design, *problem.data,
                                           params, problem.seed, execution);
  result.response = FitResponse(problem.response, v, problem.data->rows);
  for (const double net : v) {
    result.predicted.push_back(
        Respond(problem.response, result.response.a, result.response.b, net));
  }
  // Two free parameters with a linear response count 2 + 2 + 1 = 5, the last being sigma.
  result.stats = StatisticsOf(result.response.sse, problem.data->rows,
                              static_cast<std::int32_t>(problem.free.size()) +
                                  ResponseParameterCount(problem.response) + 1);
  return result;
}

FitResult Fit(const FitProblem& problem, const SearchOptions& options) {
  Validate(problem);
  const std::size_t dimensions = problem.free.size();
  Objective objective(problem, options);
  const std::int64_t budget =
      std::max<std::int64_t>(options.max_evaluations, 1);
  const std::int32_t starts = std::max(options.starts, 1);
  if (options.global) {
    nlopt::opt global(nlopt::GN_DIRECT_L, static_cast<unsigned>(dimensions));
    global.set_lower_bounds(0.0);
    global.set_upper_bounds(1.0);
    global.set_maxeval(static_cast<int>(std::max<std::int64_t>(budget / 2, 1)));
    objective.Search(global, std::vector<double>(dimensions, 0.5));
    // Only simulations really run are taken off, so points the global search found in the cache
    // leave more for the local one.
    nlopt::opt local =
        LocalSearch(dimensions, budget - objective.evaluations());
    objective.Search(local, objective.best());
  } else {
    RandomSource source(options.starts_state);
    const std::vector<std::vector<double>> points =
        LatinHypercube(starts, dimensions, source);
    for (std::size_t i = 0; i < points.size(); ++i) {
      // What one start leaves over is shared among the rest: of 2000 for 8 starts the first may
      // use 250, and if it ends after 190 the next gets 1810 / 7 = 258. With fewer evaluations
      // than starts the share is 0, which LocalSearch raises to 1, until nothing is left.
      const std::int64_t left = budget - objective.evaluations();
      if (left <= 0) break;
      const auto starts_left = static_cast<std::int64_t>(points.size() - i);
      nlopt::opt local = LocalSearch(dimensions, left / starts_left);
      objective.Search(local, points[i]);
    }
  }
  // Every search evaluates its start, so there is a best point; the
  // centre stands in should one not.
  const std::vector<double> best = objective.best().empty()
                                       ? std::vector<double>(dimensions, 0.5)
                                       : objective.best();
  // This last run repeats the best point's simulation, as the cache keeps scores and not
  // predictions; it is not counted in evaluations.
  FitResult result =
      Evaluate(problem, objective.ParamsAt(best), options.execution);
  result.evaluations = objective.evaluations();
  return result;
}

}  // namespace pkhsim::fit
