#ifndef PKHSIM_MODEL_NUMBER_CONVERSION_H_
#define PKHSIM_MODEL_NUMBER_CONVERSION_H_

#include <cstdint>
#include <optional>

namespace pkhsim {

// Rounds `value` to the nearest whole number, ties to the even one
// (0.5 -> 0, 1.5 -> 2, -2.5 -> -2), independent of the floating-point
// rounding mode. Empty when the result lies outside the 32-bit signed range
// or `value` is not a number.
std::optional<std::int32_t> RoundToInt32(double value);

// `value` in single precision, correctly rounded. Empty when `value` is not
// finite or so large that it would round to an infinity.
std::optional<float> NarrowToSingle(double value);

}  // namespace pkhsim

#endif  // PKHSIM_MODEL_NUMBER_CONVERSION_H_
