#ifndef PKHSIM_FIT_OBJECTIVE_H_
#define PKHSIM_FIT_OBJECTIVE_H_

// How far predicted curves lie from observed means: weighted least squares
// through a response, and the same fit as a Gaussian likelihood
// (FitStatistics, pkhsim/fit.h).

#include "model/floating_point_contract.h"

#include <cstdint>
#include <span>
#include <vector>

#include "pkhsim/fit.h"

namespace pkhsim::fit {

// The a and b that make the weighted sum of squares of `rows` smallest for
// the net strengths `v` (one per row, in order): in closed form for
// linear (b alone, a = 0, when the v do not vary), by a bounded local
// search (|a|, |b| at most 1e4) from the linear fit of the clamped logits
// for logistic. Deterministic.
ResponseFit FitResponse(Response response, std::span<const double> v,
                        const std::vector<Observation>& rows);

// The statistics of `sse` over `rows` with `free_quantities` free (σ
// included).
FitStatistics StatisticsOf(double sse, const std::vector<Observation>& rows,
                           std::int32_t free_quantities);

}  // namespace pkhsim::fit

#endif  // PKHSIM_FIT_OBJECTIVE_H_
