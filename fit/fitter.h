#ifndef PKHSIM_FIT_FITTER_H_
#define PKHSIM_FIT_FITTER_H_

// Fits one rule's parameters to observed means at one seed: the search of
// a whole fit (pkhsim/fit.h), the step its rules, recoveries and checks of
// seeds are made of.

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "pkhsim/design.h"
#include "pkhsim/fit.h"
#include "pkhsim/parameters.h"
#include "pkhsim/run.h"

namespace pkhsim::fit {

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
FitResult FitRule(const FitProblem& problem, const SearchOptions& options);

}  // namespace pkhsim::fit

#endif  // PKHSIM_FIT_FITTER_H_
