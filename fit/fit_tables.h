#ifndef PKHSIM_FIT_FIT_TABLES_H_
#define PKHSIM_FIT_FIT_TABLES_H_

// The tables a fit writes, as CSV (RFC 4180: CR LF line ends, fields
// quoted where needed, '.' as decimal point, values with 17 significant
// digits as the tidy export writes them).

#include "model/floating_point_contract.h"

#include <string>
#include <vector>

#include "fit/fitter.h"
#include "fit/observed_data.h"

namespace pkhsim::fit {

// One row per fit, in order: model, the six parameters as the results
// files write them, seed, response_a, response_b, sigma, sse, nll, aic,
// bic, evaluations, out_of_budget (the searches that stopped at their
// share of the evaluations: 0 when every one converged), at_bound (the
// free parameters at an end of their bounds, "beta_i=lower;lambda=upper",
// empty for none) and weights ("sem" when the squared residuals were
// weighted by 1/sem², "none" when not). An exact fit has sse 0 and nll,
// aic and bic -Inf.
std::string FitTableCsv(const std::vector<FitResult>& fits);

// The data's rows as read (ObservedData::FieldsOf), once per fit, each with
// the columns rule, predicted and residual (value − predicted) added.
std::string PredictionsCsv(const ObservedData& data,
                           const std::vector<FitResult>& fits);

}  // namespace pkhsim::fit

#endif  // PKHSIM_FIT_FIT_TABLES_H_
