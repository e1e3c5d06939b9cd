#include "model/floating_point_contract.h"

#include <cmath>
#include <optional>
#include <string_view>

#include "pkhsim/fit.h"

// The responses by name and by value, apart from their fitting
// (objective.cc), so that what reads a fit's options needs no NLopt.

namespace pkhsim::fit {

std::string_view ResponseName(Response response) {
  switch (response) {
    case Response::kIdentity:
      return "identity";
    case Response::kLinear:
      return "linear";
    case Response::kLogistic:
      return "logistic";
  }
  return "identity";
}

std::optional<Response> ParseResponse(std::string_view name) {
  for (const Response response :
       {Response::kIdentity, Response::kLinear, Response::kLogistic}) {
    if (name == ResponseName(response)) return response;
  }
  return std::nullopt;
}

std::int32_t ResponseParameterCount(Response response) {
  return response == Response::kIdentity ? 0 : 2;
}

double Respond(Response response, double a, double b, double v) {
  switch (response) {
    case Response::kIdentity:
      return v;
    case Response::kLinear:
      return a * v + b;
    case Response::kLogistic:
      return 1.0 / (1.0 + std::exp(-(a * v + b)));
  }
  return v;
}

}  // namespace pkhsim::fit
