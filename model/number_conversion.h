#ifndef PKHSIM_MODEL_NUMBER_CONVERSION_H_
#define PKHSIM_MODEL_NUMBER_CONVERSION_H_

#include "model/floating_point_contract.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace pkhsim {

// Rounds `value` to the nearest whole number, ties to the even one
// (0.5 -> 0, 1.5 -> 2, -2.5 -> -2), independent of the floating-point
// rounding mode. Empty when the result lies outside the 32-bit signed range
// or `value` is not a number.
std::optional<std::int32_t> RoundToInt32(double value);

// `value` in single precision, correctly rounded. Empty when `value` is not
// finite or so large that it would round to an infinity.
std::optional<float> NarrowToSingle(double value);

// A real number as the command line writes it: optional surrounding spaces,
// optional sign, digits with an optional '.' and exponent, whatever the
// locale. Empty for any other text, including "inf" and "nan"; ±infinity
// when the magnitude is beyond double precision, ±0 when it is too small for
// it.
std::optional<double> ParseDecimal(std::string_view text);

}  // namespace pkhsim

#endif  // PKHSIM_MODEL_NUMBER_CONVERSION_H_
