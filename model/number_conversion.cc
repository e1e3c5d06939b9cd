#include "model/floating_point_contract.h"

#include "model/number_conversion.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "model/real_chars.h"

namespace pkhsim {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view TrimSpaces(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// The order of magnitude m of a well-formed decimal text with a non-zero
// digit (its value lies in [10^m, 10^(m+1))), for telling an overflow from
// an underflow.
long long DecimalMagnitude(std::string_view body) {
  const std::size_t mantissa_end =
      std::min(body.find_first_of("eE"), body.size());
  const std::string_view mantissa = body.substr(0, mantissa_end);
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t leading = mantissa.find_first_of("123456789");
  if (leading == std::string_view::npos) return 0;
  // A digit d places left of the point has order d - 1; d places right, -d.
  long long order = leading < point
                        ? static_cast<long long>(point - leading) - 1
                        : -static_cast<long long>(leading - point);
  std::size_t i = mantissa_end + 1;
  if (i < body.size()) {
    const bool negative = body[i] == '-';
    if (body[i] == '+' || body[i] == '-') ++i;
    long long exponent = 0;
    for (; i < body.size(); ++i) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (body[i] - '0');
    }
    order += negative ? -exponent : exponent;
  }
  return order;
}

}  // namespace

std::optional<double> ParseDecimal(std::string_view text) {
  std::string_view body = TrimSpaces(text);
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  // The accepted form, checked here so that from_chars never sees its own
  // extras (inf, nan, a second sign).
  std::size_t i = 0;
  std::size_t mantissa_digits = 0;
  while (i < body.size() && IsDigit(body[i])) ++i, ++mantissa_digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && IsDigit(body[i])) ++i, ++mantissa_digits;
  }
  if (mantissa_digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < body.size() && IsDigit(body[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;

  double value = 0;
  const auto [end, error] =
      FromChars(body.data(), body.data() + body.size(), value);
  if (error == std::errc::result_out_of_range) {
    value = DecimalMagnitude(body) < 0
                ? 0.0
                : std::numeric_limits<double>::infinity();
  } else if (error != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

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
