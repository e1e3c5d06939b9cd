#ifndef PKHSIM_FIT_RESPONSE_H_
#define PKHSIM_FIT_RESPONSE_H_

// The responses through which a fit maps net strengths to observed values,
// by name and by value. Apart from their fitting (objective.h), so that
// what reads a fit's options needs no NLopt.

#include <cstdint>
#include <optional>
#include <string_view>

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

}  // namespace pkhsim::fit

#endif  // PKHSIM_FIT_RESPONSE_H_
