#ifndef PKHSIM_FIT_OBJECTIVE_H_
#define PKHSIM_FIT_OBJECTIVE_H_

// How far predicted curves lie from observed means: weighted least squares
// through a response, and the same fit as a Gaussian likelihood, with AIC
// and BIC for comparing rules and free sets.

#include "model/floating_point_contract.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "fit/observed_data.h"

namespace pkhsim::fit {

// How a cue's mean net strength v maps to the observed value:
//   identity  value = v
//   linear    value = a·v + b
//   logistic  value = 1 / (1 + e^-(a·v + b)), for proportions
enum class Response { kIdentity, kLinear, kLogistic };

// "identity", "linear", "logistic".
std::string_view ResponseName(Response response);

// The response of a name exactly as ResponseName gives it; empty otherwise.
std::optional<Response> ParseResponse(std::string_view name);

// Quantities the response adds to a fit: 0 for identity, 2 (a and b)
// otherwise.
std::int32_t ResponseParameterCount(Response response);

// The value `response` with `a` and `b` gives for `v`.
double Respond(Response response, double a, double b, double v);

// A response's a and b (1 and 0 for identity) and the weighted sum of
// squared residuals, Σ weight·(value − predicted)², they leave.
struct ResponseFit {
  double a = 1;
  double b = 0;
  double sse = 0;
};

// The a and b that make the weighted sum of squares of `rows` smallest for
// the net strengths `v` (one per row, in order): in closed form for
// linear (b alone, a = 0, when the v do not vary), by a bounded local
// search (|a|, |b| at most 1e4) from the linear fit of the clamped logits
// for logistic. Deterministic.
ResponseFit FitResponse(Response response, std::span<const double> v,
                        const std::vector<Observation>& rows);

// A fit as a likelihood: each value is taken as normal about its
// prediction with standard deviation σ·sem (σ alone without sem), σ at its
// maximum-likelihood value √(sse / n). Then
//   nll = n/2 · ln(2πσ²) + Σ ln sem + n/2
//   aic = 2k + 2·nll,   bic = k·ln n + 2·nll
// with k every free quantity: the rule's free parameters, the response's
// and σ. An exact fit (sse 0, or so small that sse / n is 0) has nll, aic
// and bic −∞, which cannot tell two exact fits apart: compare those by sse.
struct FitStatistics {
  std::int64_t n = 0;
  std::int32_t k = 0;
  double sse = 0;
  double sigma = 0;
  double nll = 0;
  double aic = 0;
  double bic = 0;
  bool exact = false;
};

// The statistics of `sse` over `rows` with `free_quantities` free (σ
// included).
FitStatistics StatisticsOf(double sse, const std::vector<Observation>& rows,
                           std::int32_t free_quantities);

}  // namespace pkhsim::fit

#endif  // PKHSIM_FIT_OBJECTIVE_H_
