#ifndef PKHSIM_FIT_FITTER_H_
#define PKHSIM_FIT_FITTER_H_

// Fits a rule's parameters to observed means. With the seed held, the
// simulated means are a deterministic function of the parameters (common
// random numbers), so the search sees a fixed surface and the same problem
// gives the same fit, to the bit, every time and on any number of threads.

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include "fit/objective.h"
#include "fit/observed_data.h"
#include "model/design.h"
#include "model/parameter_table.h"
#include "model/run_parameters.h"
#include "model/simulation.h"

namespace pkhsim::fit {

// A parameter's search range, lower < upper. A range with a positive lower
// end is searched (and its starts spread) on a logarithmic scale, any other
// on a linear one.
struct Bounds {
  double lower = 0;
  double upper = 1;
};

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

// A fitted (or evaluated) parameter set.
struct FitResult {
  RunParameters params;  // with the fitted values and the seed
  ResponseFit response;
  FitStatistics stats;
  std::int64_t evaluations = 0;
  std::vector<double> predicted;  // on the values' scale, one per data row
};

// The mean net strength (or compound sum) each data row names, from a run
// of `params` at `seed` of only the groups the data names: the same values
// a run of the whole design at that seed gives. Throws what RunDesign
// throws.
std::vector<double> PredictNet(const Design& design, const ObservedData& data,
                               const RunParameters& params, std::int32_t seed,
                               const ExecutionOptions& execution);

// `params` scored against the problem's data, the response fitted.
FitResult Evaluate(const FitProblem& problem, const RunParameters& params,
                   const ExecutionOptions& execution);

// Searches the free parameters within their bounds for the smallest
// weighted sum of squares; every evaluation sees each value made single
// precision. Throws std::invalid_argument for a problem that cannot be
// searched (no free parameter, one freed twice, subjects freed, bounds out
// of order), RunStopped, and what a run throws.
FitResult Fit(const FitProblem& problem, const SearchOptions& options);

}  // namespace pkhsim::fit

#endif  // PKHSIM_FIT_FITTER_H_
