#ifndef PKHSIM_FIT_FITTER_H_
#define PKHSIM_FIT_FITTER_H_

// Fits a rule's parameters to observed means. With the seed held, the
// simulated means are a deterministic function of the parameters (common
// random numbers), so the search sees a fixed surface and the same problem
// gives the same fit, to the bit, every time and on any number of threads.

#include "model/floating_point_contract.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fit/objective.h"
#include "fit/observed_data.h"
#include "model/design.h"
#include "model/simulation.h"
#include "pkhsim/parameters.h"

namespace pkhsim::fit {

// A parameter's search range, lower < upper. A range with a positive lower
// end is searched (and its starts spread) on a logarithmic scale, any other
// on a linear one.
struct Bounds {
  double lower = 0;
  double upper = 1;
};

// Why `bounds` cannot be those of `parameter`, a parameter a run uses as a
// whole number (lambda): "hold no whole number (...)", or they reach beyond
// the whole numbers a run can round it to. Empty when they can be, and for
// any other parameter.
std::string WholeBoundsProblem(Parameter parameter, const Bounds& bounds);

struct FreeParameter {
  Parameter parameter;  // any but kSubjects
  Bounds bounds;
};

// The range a free parameter is searched over unless another is given:
// gamma, beta_e, beta_i 0.0001 to 1; startalpha 0.01 to 1; lambda 0.5 to 10.
Bounds DefaultBounds(Parameter parameter);

// What to fit.
struct FitProblem {
  const Design* design = nullptr;
  const ObservedData* data = nullptr;
  // The rule, subjects, and the values of the parameters not freed.
  RunParameters params;
  std::vector<FreeParameter> free;  // at least one, each once
  Response response = Response::kIdentity;
  std::int32_t seed = kMinSeed;  // every evaluation's
};

struct FitProgress {
  std::int64_t evaluations = 0;
  double best_sse = 0;  // the smallest weighted sum of squares so far
};

// With lambda free (a parameter the run uses rounded to a whole number),
// the search below is that of the other free parameters at one whole value
// of lambda at a time, and lambda's whole values within its bounds are
// searched in turn: every one when they are few (at most 16 with other
// free parameters; as many as the evaluations allow with none), otherwise
// 16 spread over the bounds on their search scale, then the gaps beside
// the best halved until the whole values next to it are tried. The
// evaluations are shared among the whole values, as among the starts.
struct SearchOptions {
  // Local searches (NLopt's Subplex), from this many starts spread over the
  // bounds as a Latin hypercube drawn from a source in `starts_state`.
  std::int32_t starts = 8;
  std::uint64_t starts_state = 0;
  // Simulations in all, shared evenly among the starts.
  std::int64_t max_evaluations = 2000;
  // First a global search (NLopt's DIRECT-L) with half the budget, then a
  // local one from its best.
  bool global = false;
  // Of every evaluation's run; its stop ends the fit with RunStopped.
  ExecutionOptions execution;
  // After each evaluation, on the calling thread.
  std::function<void(const FitProgress&)> on_progress;
};

// A free parameter whose fitted value lies at an end of its bounds: within
// a millionth of the range of it, on the scale the range is searched on
// (for lambda, at the lowest or highest whole value within them). The best
// value may lie beyond.
struct AtBound {
  enum class End { kLower, kUpper };
  Parameter parameter;
  End end;
};

// A fitted (or evaluated) parameter set.
struct FitResult {
  RunParameters params;  // with the fitted values and the seed
  ResponseFit response;
  FitStatistics stats;
  std::int64_t evaluations = 0;
  std::vector<double> predicted;  // on the values' scale, one per data row
  // The searches of the fit (each local search, and with lambda free the
  // search over its whole values), and how many of them stopped at their
  // share of the evaluations, or had none left to start with, rather than
  // converge: when any did, more evaluations (or a global search first)
  // may find a better fit.
  std::int32_t searches = 0;
  std::int32_t searches_out_of_budget = 0;
  std::vector<AtBound> at_bound;  // in the order of the free parameters
  bool weighted = false;          // by 1/sem², the data having a sem column
};

// A fit none of whose evaluations gave finite predictions and a finite sum
// of squares.
class NoFiniteFit : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The mean net strength (or compound sum) each data row names, from a run
// of `params` at `seed` of only the groups the data names: the same values
// a run of the whole design at that seed gives. Throws
// std::invalid_argument when `params` has no subjects, and what RunDesign
// throws.
std::vector<double> PredictNet(const Design& design, const ObservedData& data,
                               const RunParameters& params, std::int32_t seed,
                               const ExecutionOptions& execution);

// `params` scored against the problem's data, the response fitted.
FitResult Evaluate(const FitProblem& problem, const RunParameters& params,
                   const ExecutionOptions& execution);

// Searches the free parameters within their bounds for the smallest
// weighted sum of squares; every evaluation sees each value made single
// precision, and lambda a whole number. An evaluation whose predictions or
// sum of squares are not finite counts as the worst there is; the fit
// returned is a finite one. Throws std::invalid_argument for a problem
// that cannot be searched (no free parameter, one freed twice, subjects
// freed, bounds out of order, lambda's holding no whole number, no
// subjects), NoFiniteFit when no evaluation was finite, RunStopped, and
// what a run throws.
FitResult Fit(const FitProblem& problem, const SearchOptions& options);

}  // namespace pkhsim::fit

#endif  // PKHSIM_FIT_FITTER_H_
