#ifndef PKHSIM_FIT_FITTER_H_
#define PKHSIM_FIT_FITTER_H_

// Fits one rule's parameters to observed means at one seed: the search of
// a whole fit (pkhsim/fit.h), the step its rules, recoveries and checks of
// seeds are made of.

#include "model/floating_point_contract.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fit/task_pool.h"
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

// The searches running at one time, of all the fits on one pool.
struct SearchCount {
  std::int32_t threads = 1;  // the pool's
  std::atomic<std::int32_t> running{0};
};

// How one rule's fit is searched: as FitRequest says (pkhsim/fit.h), with
// lambda free its whole values one after another, each one's starts side
// by side on `pool`.
struct SearchOptions {
  // Local searches (NLopt's Subplex), from this many starts spread over the
  // bounds as a Latin hypercube drawn from a source in `starts_state`.
  std::int32_t starts = 8;
  std::uint64_t starts_state = 0;
  // Simulations in all, shared among the starts in fixed shares.
  std::int64_t max_evaluations = 2000;
  // First a global search (NLopt's DIRECT-L) with half the budget, then a
  // local one from its best.
  bool global = false;
  // Of every evaluation's run; its stop ends the fit with RunStopped.
  ExecutionOptions evaluation;
  // Where the searches run side by side; without one, one after another on
  // the calling thread. Not owned.
  TaskPool* pool = nullptr;
  // When set, an evaluation runs on the pool's threads shared among the
  // searches running at the time, rather than on evaluation.threads: the
  // threads of searches that have ended help those still going. Not
  // owned. The results are the same bytes on any number of threads.
  SearchCount* sharing = nullptr;
  // After each evaluation (not one a search found made already), with its
  // sum of squares (+inf when not finite), on the thread that made it:
  // several may call it at once.
  std::function<void(double sse)> on_evaluation;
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
