/*
 * Weighs residuals between observed values and a response to predicted strengths, finds the
 * response's two parameters, and turns the resulting sum of squares into likelihood statistics.
 * The linear response takes its parameters straight from a weighted line; the logistic one uses
 * that same line, through logits, only as the start of a bounded search. Whichever way they came,
 * the sum of squares is computed last, from the final parameters and the untransformed values. The
 * statistics step needs just that sum, the rows and a parameter count, and no state is kept
 * between calls.
 */
#include "model/floating_point_contract.h"

#include "fit/objective.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlopt.hpp>
#include <numbers>

namespace pkhsim::fit {
namespace {

constexpr double kLargestResponseParameter = 1e4;

// `v` and `rows` run in parallel and no length is checked, so `v` must hold at least one entry per
// row.
double SquaredResiduals(Response response, double a, double b,
                        std::span<const double> v,
                        const std::vector<Observation>& rows) {
  double sse = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const double residual = rows[i].value - Respond(response, a, b, v[i]);
    sse = sse + rows[i].weight * (residual * residual);
  }
  return sse;
}

// The weighted least-squares line through (v, y).
ResponseFit LinearFit(std::span<const double> v, std::span<const double> y,
                      const std::vector<Observation>& rows) {
  // Means come first, so that the second pass sums products of centred values, which loses less
  // precision than subtracting large raw sums.
  double sw = 0, sv = 0, sy = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    sw = sw + rows[i].weight;
    sv = sv + rows[i].weight * v[i];
    sy = sy + rows[i].weight * y[i];
  }
  const double mean_v = sv / sw;
  const double mean_y = sy / sw;
  double svv = 0, svy = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const double dv = v[i] - mean_v;
    svv = svv + rows[i].weight * (dv * dv);
    svy = svy + rows[i].weight * (dv * (y[i] - mean_y));
  }
  ResponseFit fit;
  // Predictions that do not vary (to rounding) leave the slope undefined:
  // the level alone is fitted.
  const bool flat = !(svv > 1e-24 * sw);
  // The cut is on svv / sw, the weighted variance of v: 1e-24 means a spread of about 1e-12.
  // Written as a negation, the test also counts a NaN svv as flat.
  fit.a = flat ? 0.0 : svy / svv;
  fit.b = mean_y - fit.a * mean_v;
  return fit;
}

}  // namespace

ResponseFit FitResponse(Response response, std::span<const double> v,
                        const std::vector<Observation>& rows) {
  std::vector<double> y;
  for (const Observation& row : rows) y.push_back(row.value);
  ResponseFit fit;
  if (response == Response::kLinear) {
    fit = LinearFit(v, y, rows);
  } else if (response == Response::kLogistic) {
    // Start from the line through the logits of the values, kept off 0
    // and 1.
    for (double& value : y) {
      // A value of 0 becomes 0.01, whose logit is about -4.6; an unclamped 0 or 1 would give an
      // infinite one.
      const double p = std::clamp(value, 0.01, 0.99);
      value = std::log(p / (1.0 - p));
    }
    const ResponseFit start = LinearFit(v, y, rows);
    nlopt::opt search(nlopt::LN_SBPLX, 2);
    search.set_lower_bounds(-kLargestResponseParameter);
    search.set_upper_bounds(kLargestResponseParameter);
    search.set_xtol_rel(1e-12);
    search.set_ftol_abs(1e-30);
    // A cap on evaluations, unlike one on time, keeps the result repeatable.
    search.set_maxeval(4000);
    // The floor of 0.1 matters when a start is 0, as NLopt rejects a zero step; a start of 50
    // steps by 5.
    search.set_initial_step(
        std::vector<double>{std::max(0.1, 0.1 * std::fabs(start.a)),
                            std::max(0.1, 0.1 * std::fabs(start.b))});
    const auto objective = [&](const std::vector<double>& x) {
      return SquaredResiduals(response, x[0], x[1], v, rows);
    };
    using Objective = decltype(objective);
    // NLopt refuses a start outside the bounds, and steep lines can exceed them.
    std::vector<double> x = {std::clamp(start.a, -kLargestResponseParameter,
                                        kLargestResponseParameter),
                             std::clamp(start.b, -kLargestResponseParameter,
                                        kLargestResponseParameter)};
    double best = 0;
    // NLopt takes a plain function pointer here, so the capturing lambda travels through the data
    // pointer and must outlive the search.
    search.set_min_objective(
        [](const std::vector<double>& at, std::vector<double>&, void* data) {
          return (*static_cast<const Objective*>(data))(at);
        },
        const_cast<void*>(static_cast<const void*>(&objective)));
    try {
      search.optimize(x, best);
    } catch (const nlopt::roundoff_limited&) {
      // The best point found stands.
    }
    fit.a = x[0];
    fit.b = x[1];
  }
  fit.sse = SquaredResiduals(response, fit.a, fit.b, v, rows);
  return fit;
}

FitStatistics StatisticsOf(double sse, const std::vector<Observation>& rows,
                           std::int32_t free_quantities) {
  FitStatistics stats;
  stats.n = static_cast<std::int64_t>(rows.size());
  stats.k = free_quantities;
  stats.sse = sse;
  const auto n = static_cast<double>(stats.n);
  // Divided by n, not n - k: the maximum likelihood estimate.
  const double variance = sse / n;
  stats.sigma = std::sqrt(variance);
  double log_sem = 0;
  for (const Observation& row : rows) {
    if (row.sem) log_sem = log_sem + std::log(*row.sem);
  }
  stats.exact = variance == 0;
  // NaN fails this test too and ends as a NaN likelihood, while exactly zero gives minus infinity.
  if (variance > 0) {
    stats.nll =
        n / 2 * std::log(2 * std::numbers::pi * variance) + log_sem + n / 2;
  } else {
    stats.nll = stats.exact ? -std::numeric_limits<double>::infinity()
                            : std::numeric_limits<double>::quiet_NaN();
  }
  stats.aic = 2.0 * stats.k + 2.0 * stats.nll;
  stats.bic = stats.k * std::log(n) + 2.0 * stats.nll;
  return stats;
}

}  // namespace pkhsim::fit
