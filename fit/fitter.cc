#include "model/floating_point_contract.h"

#include "fit/fitter.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <map>
#include <nlopt.hpp>
#include <numeric>
#include <set>
#include <string>

#include "fit/bounds.h"
#include "fit/objective.h"
#include "model/bit_cast.h"
#include "model/number_conversion.h"
#include "model/random_source.h"
#include "model/simulation.h"
#include "output/number_text.h"
#include "pkhsim/parameters.h"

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

// The coordinate of `value` (ValueAt's inverse, not clamped).
double CoordinateOf(const Bounds& bounds, double value) {
  if (bounds.lower > 0) {
    const double low = std::log(bounds.lower);
    return (std::log(value) - low) / (std::log(bounds.upper) - low);
  }
  return (value - bounds.lower) / (bounds.upper - bounds.lower);
}

// The whole value within `range` nearest the point `u` of `bounds`, ties
// to even as the run rounds.
float WholeAt(const Bounds& bounds, const WholeRange& range, double u) {
  const auto whole = static_cast<float>(*RoundToInt32(ValueAt(bounds, u)));
  return std::clamp(whole, range.lowest, range.highest);
}

void Validate(const FitProblem& problem) {
  if (problem.design == nullptr || problem.data == nullptr) {
    throw std::invalid_argument("a fit needs a design and data");
  }
  if (problem.free.empty()) {
    throw std::invalid_argument("a fit needs at least one free parameter");
  }
  if (problem.params.subjects < 1) {
    throw std::invalid_argument("a fit needs at least one subject");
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
    if (const std::string problem_text =
            WholeBoundsProblem(free.parameter, free.bounds);
        !problem_text.empty()) {
      throw std::invalid_argument("the bounds of " + name + " " + problem_text);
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

// What one search found: its evaluations, the parameters of the smallest
// finite sum of squares among them (the first of equals) and whether it
// stopped at its share of the evaluations. Searches are combined in a
// fixed order, so that the first of equals is that of the same searches
// made one after another.
struct SearchOutcome {
  std::int64_t evaluations = 0;
  double best_sse = std::numeric_limits<double>::infinity();
  std::optional<RunParameters> best;
  std::int32_t searches = 0;
  std::int32_t out_of_budget = 0;

  void Add(const SearchOutcome& later) {
    evaluations += later.evaluations;
    if (later.best && later.best_sse < best_sse) {
      best_sse = later.best_sse;
      best = later.best;
    }
    searches += later.searches;
    out_of_budget += later.out_of_budget;
  }
};

// The objective NLopt calls in one search: the weighted sum of squares at
// a point of the unit cube of the free parameters searched continuously,
// with lambda (if free) at one whole value. Points whose values round to
// the same single-precision parameters share one simulation. An
// evaluation that is not finite counts as +∞, the worst. An exception is
// kept and the search stopped, as NLopt would swallow it. Each search has
// its own, so that what it does depends on nothing another does.
class Objective {
 public:
  Objective(const FitProblem& problem, const SearchOptions& options,
            std::optional<float> whole_value)
      : problem_(problem), options_(options), whole_value_(whole_value) {
    for (const FreeParameter& free : problem.free) {
      if (!SearchedOnWholeNumbers(free.parameter)) continuous_.push_back(free);
    }
  }

  std::size_t dimensions() const { return continuous_.size(); }

  RunParameters ParamsAt(const std::vector<double>& u) const {
    RunParameters params = problem_.params;
    for (std::size_t i = 0; i < continuous_.size(); ++i) {
      const FreeParameter& free = continuous_[i];
      params.*member(free.parameter) =
          *NarrowToSingle(ValueAt(free.bounds, u[i]));
    }
    for (const FreeParameter& free : problem_.free) {
      if (SearchedOnWholeNumbers(free.parameter)) {
        params.*member(free.parameter) = *whole_value_;
      }
    }
    params.seed = problem_.seed;
    return params;
  }

  double operator()(const std::vector<double>& u) {
    constexpr double kWorst = std::numeric_limits<double>::infinity();
    if (failure_) return kWorst;
    try {
      const RunParameters params = ParamsAt(u);
      std::vector<std::uint32_t> key;
      for (const FreeParameter& free : problem_.free) {
        key.push_back(BitCast<std::uint32_t>(params.*member(free.parameter)));
      }
      if (const auto known = cache_.find(key); known != cache_.end()) {
        return known->second;
      }
      if (options_.evaluation.stop.stop_requested()) throw RunStopped();
      ExecutionOptions evaluation = options_.evaluation;
      if (options_.sharing != nullptr) {
        evaluation.threads =
            std::max(1, options_.sharing->threads /
                            std::max(1, options_.sharing->running.load()));
      }
      const std::vector<double> v = PredictNet(
          *problem_.design, *problem_.data, params, problem_.seed, evaluation);
      double sse = kWorst;
      if (std::all_of(v.begin(), v.end(),
                      [](double net) { return std::isfinite(net); })) {
        sse = FitResponse(problem_.response, v, problem_.data->rows).sse;
        if (!std::isfinite(sse)) sse = kWorst;
      }
      cache_.emplace(std::move(key), sse);
      ++outcome_.evaluations;
      if (sse < outcome_.best_sse) {
        outcome_.best_sse = sse;
        outcome_.best = params;
        best_u_ = u;
      }
      if (options_.on_evaluation) options_.on_evaluation(sse);
      return sse;
    } catch (...) {
      failure_ = std::current_exception();
      if (search_ != nullptr) search_->force_stop();
      return kWorst;
    }
  }

  // The sum of squares at `u`, outside any search.
  void EvaluateAt(const std::vector<double>& u) {
    (*this)(u);
    if (failure_) std::rethrow_exception(failure_);
  }

  // Runs `search` from `u`; whether it stopped at its evaluation limit
  // rather than converging.
  bool Search(nlopt::opt& search, std::vector<double> u) {
    search_ = &search;
    search.set_min_objective(&Objective::Call, this);
    double value = 0;
    nlopt::result result = nlopt::SUCCESS;
    try {
      result = search.optimize(u, value);
    } catch (const nlopt::roundoff_limited&) {
      // The best point found stands.
    } catch (const nlopt::forced_stop&) {
      // failure_ says why.
    }
    search_ = nullptr;
    if (failure_) std::rethrow_exception(failure_);
    return result == nlopt::MAXEVAL_REACHED;
  }

  // Counts a search, and whether it ran out of its evaluations.
  void Count(bool out_of_budget) {
    ++outcome_.searches;
    if (out_of_budget) ++outcome_.out_of_budget;
  }

  const SearchOutcome& outcome() const { return outcome_; }
  // The point of the smallest sum of squares so far; empty while none was
  // finite.
  const std::vector<double>& best_u() const { return best_u_; }

 private:
  static float RunParameters::*member(Parameter parameter) {
    return DescriptorOf(parameter).single;
  }

  static double Call(const std::vector<double>& u, std::vector<double>&,
                     void* self) {
    return (*static_cast<Objective*>(self))(u);
  }

  const FitProblem& problem_;
  const SearchOptions& options_;
  std::vector<FreeParameter> continuous_;  // in the problem's order
  std::optional<float> whole_value_;       // lambda's, when it is free
  std::map<std::vector<std::uint32_t>, double> cache_;
  SearchOutcome outcome_;
  std::vector<double> best_u_;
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
  search.set_ftol_rel(0);
  // Nothing fits better than exactly: NLopt stops below this, at sse 0.
  search.set_stopval(std::numeric_limits<double>::denorm_min());
  search.set_maxeval(static_cast<int>(std::max<std::int64_t>(budget, 1)));
  return search;
}

// `budget` shared among `count` searches before any runs: each the even
// share of what the ones before it leave (at least 1 while any is left),
// so that every search's budget is known however they are scheduled.
std::vector<std::int64_t> FixedShares(std::int64_t budget, std::size_t count) {
  std::vector<std::int64_t> shares(count);
  std::int64_t left = budget;
  for (std::size_t i = 0; i < count; ++i) {
    if (left <= 0) break;
    shares[i] =
        std::max<std::int64_t>(left / static_cast<std::int64_t>(count - i), 1);
    left -= shares[i];
  }
  return shares;
}

// A search running, for the share of threads of an evaluation.
class Running {
 public:
  explicit Running(const SearchOptions& options) : count_(options.sharing) {
    if (count_ != nullptr) ++count_->running;
  }
  ~Running() {
    if (count_ != nullptr) --count_->running;
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

 private:
  SearchCount* count_;
};

// Runs `tasks` on the pool, or one after another without one.
void RunTasks(const SearchOptions& options,
              const std::vector<std::function<void()>>& tasks) {
  if (options.pool != nullptr) {
    options.pool->RunAll(tasks);
  } else {
    for (const std::function<void()>& task : tasks) task();
  }
}

// The continuous free parameters searched with `budget` evaluations, lambda
// (if free) at `whole`: from each start with its fixed share, side by side,
// or globally and then locally.
SearchOutcome SearchContinuous(const FitProblem& problem,
                               const SearchOptions& options,
                               std::optional<float> whole, std::int64_t budget,
                               const std::vector<std::vector<double>>& starts) {
  if (options.global) {
    const Running running(options);
    Objective objective(problem, options, whole);
    const std::size_t dimensions = objective.dimensions();
    nlopt::opt global(nlopt::GN_DIRECT_L, static_cast<unsigned>(dimensions));
    global.set_lower_bounds(0.0);
    global.set_upper_bounds(1.0);
    global.set_maxeval(static_cast<int>(std::max<std::int64_t>(budget / 2, 1)));
    global.set_stopval(std::numeric_limits<double>::denorm_min());
    // DIRECT-L has no end but its budget and an exact fit: running out of
    // it is not counted. With the local search after it, it is one search.
    objective.Search(global, std::vector<double>(dimensions, 0.5));
    const std::int64_t left = budget - objective.outcome().evaluations;
    if (left <= 0) {
      objective.Count(true);
      return objective.outcome();
    }
    nlopt::opt local = LocalSearch(dimensions, left);
    // From the centre, DIRECT-L's first point, when nothing was finite.
    objective.Count(objective.Search(
        local, objective.best_u().empty() ? std::vector<double>(dimensions, 0.5)
                                          : objective.best_u()));
    return objective.outcome();
  }
  // Each start its fixed share, side by side.
  const std::vector<std::int64_t> shares = FixedShares(budget, starts.size());
  std::vector<SearchOutcome> outcomes(starts.size());
  std::vector<std::function<void()>> tasks;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    tasks.emplace_back([&, i] {
      const Running running(options);
      Objective objective(problem, options, whole);
      if (shares[i] <= 0) {
        objective.Count(true);
      } else {
        nlopt::opt local = LocalSearch(objective.dimensions(), shares[i]);
        objective.Count(objective.Search(local, starts[i]));
      }
      outcomes[i] = objective.outcome();
    });
  }
  RunTasks(options, tasks);
  SearchOutcome all;
  for (const SearchOutcome& outcome : outcomes) all.Add(outcome);
  return all;
}

// How many whole values of lambda are tried spread over its bounds when
// there are more, with other parameters free.
constexpr std::int64_t kSpreadWholeValues = 16;

// Whole values tried beside the best to close a gap of `width` whole
// values by halving it: at least 1 for any open gap.
std::int64_t HalvingsOf(double width) {
  return width <= 1 ? 0
                    : static_cast<std::int64_t>(std::ceil(std::log2(width)));
}

// Lambda searched over its whole values within its bounds (see
// FitRequest, pkhsim/fit.h), the other free parameters searched at each with a
// share of `budget`, or with none each whole value one evaluation.
SearchOutcome SearchWholeValues(
    const FitProblem& problem, const SearchOptions& options,
    std::int64_t budget, const std::vector<std::vector<double>>& starts) {
  const FreeParameter& lambda = *std::find_if(
      problem.free.begin(), problem.free.end(), [](const FreeParameter& free) {
        return SearchedOnWholeNumbers(free.parameter);
      });
  const Bounds& bounds = lambda.bounds;
  const WholeRange range = *WholeValuesWithin(bounds);
  const bool alone = problem.free.size() == 1;
  SearchOutcome all;
  const auto left = [&] { return budget - all.evaluations; };
  std::set<float> tried;
  // The whole values of `values` tried side by side, each with its share.
  const auto try_values = [&](const std::vector<float>& values,
                              const std::vector<std::int64_t>& shares) {
    std::vector<SearchOutcome> outcomes(values.size());
    std::vector<std::function<void()>> tasks;
    for (std::size_t i = 0; i < values.size(); ++i) {
      tasks.emplace_back([&, i] {
        const Running running(options);
        Objective objective(problem, options, values[i]);
        objective.EvaluateAt({});
        outcomes[i] = objective.outcome();
      });
    }
    if (alone) {
      RunTasks(options, tasks);
    } else {
      for (std::size_t i = 0; i < values.size(); ++i) {
        outcomes[i] =
            SearchContinuous(problem, options, values[i],
                             std::max<std::int64_t>(shares[i], 1), starts);
      }
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
      all.Add(outcomes[i]);
      tried.insert(values[i]);
    }
  };

  // Every whole value when there are few, else a spread with room left to
  // close the gaps beside the best.
  const double values = static_cast<double>(range.highest) - range.lowest + 1;
  const std::int64_t halvings = 2 * HalvingsOf(values);
  std::int64_t spread = kSpreadWholeValues;
  if (alone) {
    spread = values <= static_cast<double>(budget)
                 ? budget
                 : std::max<std::int64_t>(2, budget - halvings);
  }
  std::vector<float> first;
  if (values <= static_cast<double>(spread)) {
    for (float whole = range.lowest;; whole = WholeAbove(whole)) {
      first.push_back(whole);
      if (whole == range.highest) break;
    }
  } else {
    for (std::int64_t i = 0; i < spread; ++i) {
      const float whole =
          WholeAt(bounds, range,
                  static_cast<double>(i) / static_cast<double>(spread - 1));
      if (first.empty() || whole != first.back()) first.push_back(whole);
    }
  }
  const bool gaps = static_cast<double>(first.size()) < values;
  bool short_of_budget = false;
  if (alone) {
    // One evaluation each: as many as the budget holds, side by side.
    if (static_cast<double>(first.size()) > static_cast<double>(budget)) {
      first.resize(static_cast<std::size_t>(budget));
      short_of_budget = true;
    }
    try_values(first, {});
  } else {
    for (std::size_t i = 0; i < first.size(); ++i) {
      if (left() <= 0) {
        short_of_budget = true;
        break;
      }
      const auto values_left =
          static_cast<std::int64_t>(first.size() - i) + (gaps ? halvings : 0);
      try_values({first[i]}, {left() / values_left});
    }
  }

  // The gaps beside the best whole value halved, the lower first, until
  // the whole values next to it are tried.
  while (gaps && !short_of_budget) {
    if (!all.best) break;  // nothing finite: no best to close in on
    const float at = (*all.best).*DescriptorOf(lambda.parameter).single;
    const auto here = tried.find(at);
    if (here == tried.end()) break;
    // The gap to the tried value below, else the one above; both ends
    // tried, the values between not.
    std::optional<std::pair<float, float>> gap;
    double widths = 0;
    if (here != tried.begin()) {
      const float low = *std::prev(here);
      if (WholeAbove(low) < at) gap = {low, at};
      widths += static_cast<double>(at) - low;
    }
    if (const auto above = std::next(here); above != tried.end()) {
      const float high = *above;
      if (!gap && at < WholeBelow(high)) gap = {at, high};
      widths += static_cast<double>(high) - at;
    }
    if (!gap) break;
    if (left() <= 0) {
      short_of_budget = true;
      break;
    }
    const double middle =
        (CoordinateOf(bounds, gap->first) + CoordinateOf(bounds, gap->second)) /
        2;
    const float whole =
        std::clamp(WholeAt(bounds, range, middle), WholeAbove(gap->first),
                   WholeBelow(gap->second));
    try_values({whole},
               {left() / std::max<std::int64_t>(HalvingsOf(widths), 1)});
  }
  ++all.searches;
  if (short_of_budget) ++all.out_of_budget;
  return all;
}

}  // namespace

std::vector<double> PredictNet(const Design& design, const ObservedData& data,
                               const RunParameters& params, std::int32_t seed,
                               const ExecutionOptions& execution) {
  // No subject runs, and no group has a row to predict.
  if (params.subjects < 1) {
    throw std::invalid_argument("a fit needs at least one subject");
  }
  RunOptions run;
  run.seed = seed;
  run.only_groups = data.Groups();
  run.execution = execution;
  // Each group's rows, read from its means as it is handed over: the
  // values its results file is written from, without making its table.
  std::vector<std::vector<std::size_t>> rows_of(design.groups.size());
  for (std::size_t i = 0; i < data.rows.size(); ++i) {
    rows_of[static_cast<std::size_t>(data.rows[i].group - 1)].push_back(i);
  }
  std::vector<double> v(data.rows.size());
  RunParameters running = params;
  RunDesign(
      design, running,
      [&](const GroupResults& results) {
        const BlockCurves& curves = results.curves;
        for (const std::size_t i :
             rows_of[static_cast<std::size_t>(results.group - 1)]) {
          const Observation& row = data.rows[i];
          v[i] =
              row.cue
                  ? curves.v_net(*row.cue + 1, row.block)
                  : CompoundSum(
                        curves,
                        results.design
                            .compounds[static_cast<std::size_t>(*row.compound)],
                        row.block);
        }
      },
      run);
  return v;
}

FitResult Evaluate(const FitProblem& problem, const RunParameters& params,
                   const ExecutionOptions& execution) {
  FitResult result;
  result.params = params;
  result.params.seed = problem.seed;
  result.weighted = problem.data->has_sem;
  const std::vector<double> v = PredictNet(*problem.design, *problem.data,
                                           params, problem.seed, execution);
  result.response = FitResponse(problem.response, v, problem.data->rows);
  for (const double net : v) {
    result.predicted.push_back(
        Respond(problem.response, result.response.a, result.response.b, net));
  }
  result.stats = StatisticsOf(result.response.sse, problem.data->rows,
                              static_cast<std::int32_t>(problem.free.size()) +
                                  ResponseParameterCount(problem.response) + 1);
  return result;
}

FitResult FitRule(const FitProblem& problem, const SearchOptions& options) {
  Validate(problem);
  const std::int64_t budget =
      std::max<std::int64_t>(options.max_evaluations, 1);
  const bool lambda_free = std::any_of(
      problem.free.begin(), problem.free.end(), [](const FreeParameter& free) {
        return SearchedOnWholeNumbers(free.parameter);
      });
  const std::size_t dimensions = problem.free.size() - (lambda_free ? 1 : 0);
  RandomSource source(options.starts_state);
  const std::vector<std::vector<double>> starts =
      options.global
          ? std::vector<std::vector<double>>()
          : LatinHypercube(std::max(options.starts, 1), dimensions, source);
  const SearchOutcome outcome =
      lambda_free
          ? SearchWholeValues(problem, options, budget, starts)
          : SearchContinuous(problem, options, std::nullopt, budget, starts);
  if (!outcome.best) {
    throw NoFiniteFit(
        "no evaluation of " +
        std::string(LearningModelName(problem.params.model)) +
        " within the bounds gave finite predictions and a finite sum of "
        "squares (" +
        std::to_string(outcome.evaluations) +
        " tried): the strengths overflow, or the data's values are too "
        "large; narrow the bounds");
  }
  // The best point as the fit's files write it (seven digits do not tell
  // every single apart), and its run again there: a run given those
  // numbers is the run the fit reports.
  RunParameters written = *outcome.best;
  for (const FreeParameter& free : problem.free) {
    float& value = written.*DescriptorOf(free.parameter).single;
    value = SingleAsWritten(value);
  }
  FitResult result = Evaluate(problem, written, options.evaluation);
  result.evaluations = outcome.evaluations;
  result.searches = outcome.searches;
  result.searches_out_of_budget = outcome.out_of_budget;
  constexpr double kHair = 1e-6;  // of a range, on its search scale
  for (const FreeParameter& free : problem.free) {
    const float value = result.params.*DescriptorOf(free.parameter).single;
    std::optional<AtBound::End> end;
    if (SearchedOnWholeNumbers(free.parameter)) {
      const WholeRange range = *WholeValuesWithin(free.bounds);
      if (value == range.lowest) {
        end = AtBound::End::kLower;
      } else if (value == range.highest) {
        end = AtBound::End::kUpper;
      }
    } else {
      const double u = CoordinateOf(free.bounds, value);
      if (u <= kHair) {
        end = AtBound::End::kLower;
      } else if (u >= 1 - kHair) {
        end = AtBound::End::kUpper;
      }
    }
    if (end) result.at_bound.push_back({free.parameter, *end});
  }
  return result;
}

}  // namespace pkhsim::fit
