#include "model/number_conversion.h"

#include <cmath>
#include <limits>

namespace pkhsim {

std::optional<std::int32_t> RoundToInt32(double value) {
  if (std::isnan(value)) return std::nullopt;
  double rounded = std::round(value);  // halves away from zero
  if (std::fabs(value - std::trunc(value)) == 0.5 &&
      std::fmod(rounded, 2.0) != 0.0) {
    rounded -= std::copysign(1.0, value);  // back to the even neighbour
  }
  if (rounded < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
      rounded > static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(rounded);
}

std::optional<float> NarrowToSingle(double value) {
  // Halfway between the largest single and the next power of two: anything
  // at or beyond it rounds to an infinity.
  constexpr double kRoundsToInfinity = 0x1.ffffffp+127;
  if (!std::isfinite(value) || std::fabs(value) >= kRoundsToInfinity) {
    return std::nullopt;
  }
  return static_cast<float>(value);
}

}  // namespace pkhsim
