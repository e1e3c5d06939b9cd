#include "model/floating_point_contract.h"

#include "fit/bounds.h"

#include <cmath>
#include <limits>
#include <string>

namespace pkhsim::fit {
namespace {

// A run uses lambda rounded to a whole number; the search tries only
// whole values of it, which the fit's code takes to be one parameter.
constexpr bool OneWholeValuedSingle() {
  int count = 0;
  for (const ParameterDescriptor& parameter : kParameters) {
    if (parameter.whole_valued && !parameter.is_whole()) ++count;
  }
  return count == 1;
}
static_assert(OneWholeValuedSingle());

// The whole numbers a run can round a single-precision lambda to: the
// 32-bit signed range, up to its largest single below 2^31.
constexpr double kLowestWhole = -2147483648.0;
constexpr double kHighestWhole = 2147483520.0;
// From 2^24 on every single-precision number is a whole number.
constexpr float kEveryWholeBelow = 16777216.0f;

}  // namespace

bool SearchedOnWholeNumbers(Parameter parameter) {
  return DescriptorOf(parameter).whole_valued;
}

float WholeAbove(float whole) {
  return std::fabs(whole) < kEveryWholeBelow
             ? whole + 1
             : std::nextafter(whole, std::numeric_limits<float>::infinity());
}
float WholeBelow(float whole) {
  return std::fabs(whole) < kEveryWholeBelow
             ? whole - 1
             : std::nextafter(whole, -std::numeric_limits<float>::infinity());
}

std::optional<WholeRange> WholeValuesWithin(const Bounds& bounds) {
  float lowest = static_cast<float>(std::ceil(bounds.lower));
  if (lowest < bounds.lower) lowest = WholeAbove(lowest);
  if (lowest == 0) lowest = 0;  // not -0, ceil's of a bound above -1
  float highest = static_cast<float>(std::floor(bounds.upper));
  if (highest > bounds.upper) highest = WholeBelow(highest);
  if (!(lowest <= highest)) return std::nullopt;
  return WholeRange{lowest, highest};
}

std::string WholeBoundsProblem(Parameter parameter, const Bounds& bounds) {
  if (!SearchedOnWholeNumbers(parameter)) return "";
  const std::string name(ParameterName(parameter));
  if (bounds.lower < kLowestWhole || bounds.upper > kHighestWhole) {
    return "reach beyond -2147483648 to 2147483520, the whole numbers a run "
           "can round " +
           name + " to";
  }
  if (!WholeValuesWithin(bounds)) {
    return "hold no whole number (" + name +
           " is rounded to a whole number before any trial)";
  }
  return "";
}

Bounds DefaultBounds(Parameter parameter) {
  switch (parameter) {
    case Parameter::kStartalpha:
      return {0.01, 1};
    case Parameter::kLambda:
      return {0.5, 10};
    default:
      return {0.0001, 1};
  }
}

}  // namespace pkhsim::fit
