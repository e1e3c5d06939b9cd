#include "model/floating_point_contract.h"

#include "model/real_chars.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <version>

// Whether the C++ library has std::to_chars and std::from_chars of
// floating-point numbers.
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
#define PKHSIM_LIBRARY_REAL_CHARS 1
#else
#define PKHSIM_LIBRARY_REAL_CHARS 0
#endif

namespace pkhsim {

std::to_chars_result ToChars(char* first, char* last, float value) {
#if PKHSIM_LIBRARY_REAL_CHARS
  return std::to_chars(first, last, value);
#else
  return standin::ToChars(first, last, value);
#endif
}

std::to_chars_result ToChars(char* first, char* last, double value,
                             std::chars_format format, int precision) {
#if PKHSIM_LIBRARY_REAL_CHARS
  return std::to_chars(first, last, value, format, precision);
#else
  return standin::ToChars(first, last, value, format, precision);
#endif
}

std::to_chars_result ToChars(char* first, char* last, float value,
                             std::chars_format format, int precision) {
#if PKHSIM_LIBRARY_REAL_CHARS
  return std::to_chars(first, last, value, format, precision);
#else
  // A float's text with a precision is that of its value, which a double
  // holds exactly.
  return standin::ToChars(first, last, static_cast<double>(value), format,
                          precision);
#endif
}

std::from_chars_result FromChars(const char* first, const char* last,
                                 double& value) {
#if PKHSIM_LIBRARY_REAL_CHARS
  return std::from_chars(first, last, value);
#else
  return standin::FromChars(first, last, value);
#endif
}

namespace standin {
namespace {

// `text` at `first`, or value_too_large with `last` when it does not fit,
// as std::to_chars answers.
std::to_chars_result Put(char* first, char* last, std::string_view text) {
  if (text.size() > static_cast<std::size_t>(last - first)) {
    return {last, std::errc::value_too_large};
  }
  std::memcpy(first, text.data(), text.size());
  return {first + text.size(), std::errc()};
}

// "nan", "-nan", "inf" or "-inf" as std::to_chars writes them; empty for a
// finite value. Written here rather than by printf, whose C libraries
// differ in the sign of a NaN.
std::string_view NonFinite(double value) {
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  return {};
}

// printf's text of `value` by `format`, a conversion with its precision
// given as an argument ("%.*e").
std::string Printed(const char* format, int precision, double value) {
  char small[64];
  const int length =
      std::snprintf(small, sizeof small, format, precision, value);
  if (length < static_cast<int>(sizeof small)) {
    return std::string(small, static_cast<std::size_t>(length));
  }
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, precision, value);
  text.pop_back();
  return text;
}

bool ReadsBackAs(const std::string& text, float value) {
  return std::strtof(text.c_str(), nullptr) == value;
}

// A positive decimal number: its significant digits, the first one non-zero,
// and the power of ten of the first.
struct Decimal {
  std::string digits;
  int exponent = 0;
};

// printf's "d.ddde±XX" as a Decimal.
Decimal OfScientific(const std::string& text) {
  Decimal decimal;
  const std::size_t e = text.find('e');
  for (std::size_t i = 0; i < e; ++i) {
    if (text[i] != '.') decimal.digits += text[i];
  }
  decimal.exponent = std::atoi(text.c_str() + e + 1);
  return decimal;
}

// The fewest significant digits that read back as `value` (finite,
// positive), and of those the closest to it: the nearest decimal of each
// length in turn, as printf rounds (ties to even, as std::to_chars breaks
// them). Where the value is a power of two its neighbour below is half as
// far as the one above, so a decimal that reads back may lie only above:
// when the nearest falls short below, the next one up is tried too.
Decimal ShortestDigits(float value) {
  const double exact = value;
  for (int count = 1;; ++count) {
    const std::string nearest = Printed("%.*e", count - 1, exact);
    if (ReadsBackAs(nearest, value)) return OfScientific(nearest);
    if (std::strtod(nearest.c_str(), nullptr) < exact) {
      const Decimal below = OfScientific(nearest);
      const std::uint64_t up =
          std::strtoull(below.digits.c_str(), nullptr, 10) + 1;
      const std::string up_text =
          std::to_string(up) + "e" + std::to_string(below.exponent - count + 1);
      if (ReadsBackAs(up_text, value)) {
        Decimal decimal;
        decimal.digits = std::to_string(up);
        // 99...9 + 1 has one digit more.
        decimal.exponent =
            below.exponent +
            static_cast<int>(decimal.digits.size() - below.digits.size());
        while (decimal.digits.size() > 1 && decimal.digits.back() == '0') {
          decimal.digits.pop_back();
        }
        return decimal;
      }
    }
  }
}

// "d.ddde±XX" of `decimal`, as printf writes exponent forms.
std::string ScientificText(const Decimal& decimal) {
  std::string text(1, decimal.digits[0]);
  if (decimal.digits.size() > 1) {
    text += '.';
    text.append(decimal.digits, 1);
  }
  const int magnitude = std::abs(decimal.exponent);
  text += decimal.exponent < 0 ? "e-" : "e+";
  if (magnitude < 10) text += '0';
  text += std::to_string(magnitude);
  return text;
}

// The fixed form of `decimal`, the digits of `value` (positive): a whole
// number has all its digits, exactly, as printf("%.0f") writes them (those
// the shortest decimal leaves out are not zeros but the value's own).
std::string FixedText(const Decimal& decimal, double value) {
  const auto count = static_cast<int>(decimal.digits.size());
  if (decimal.exponent >= count - 1) return Printed("%.*f", 0, value);
  if (decimal.exponent >= 0) {
    const auto whole = static_cast<std::size_t>(decimal.exponent) + 1;
    return decimal.digits.substr(0, whole) + "." + decimal.digits.substr(whole);
  }
  return "0." +
         std::string(static_cast<std::size_t>(-decimal.exponent - 1), '0') +
         decimal.digits;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether [at, last) starts with `word` (lower case) in any case.
bool StartsWithWord(const char* at, const char* last, std::string_view word) {
  if (static_cast<std::size_t>(last - at) < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    const char c = at[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) !=
        word[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::to_chars_result ToChars(char* first, char* last, float value) {
  if (const std::string_view text = NonFinite(value); !text.empty()) {
    return Put(first, last, text);
  }
  if (value == 0) return Put(first, last, std::signbit(value) ? "-0" : "0");
  const std::string sign = value < 0 ? "-" : "";
  const float magnitude = std::fabs(value);
  const Decimal decimal = ShortestDigits(magnitude);
  // Fixed or exponent form, whichever is shorter; fixed when both are as
  // long.
  const std::string fixed = FixedText(decimal, magnitude);
  const std::string scientific = ScientificText(decimal);
  return Put(first, last,
             sign + (fixed.size() <= scientific.size() ? fixed : scientific));
}

std::to_chars_result ToChars(char* first, char* last, double value,
                             std::chars_format format, int precision) {
  if (const std::string_view text = NonFinite(value); !text.empty()) {
    return Put(first, last, text);
  }
  switch (format) {
    case std::chars_format::scientific:
      return Put(first, last, Printed("%.*e", precision, value));
    case std::chars_format::fixed:
      return Put(first, last, Printed("%.*f", precision, value));
    case std::chars_format::general:
      return Put(first, last, Printed("%.*g", precision, value));
    default:
      return {first, std::errc::invalid_argument};
  }
}

std::from_chars_result FromChars(const char* first, const char* last,
                                 double& value) {
  const char* at = first;
  const bool negative = at != last && *at == '-';
  if (negative) ++at;
  if (StartsWithWord(at, last, "inf")) {
    value = negative ? -std::numeric_limits<double>::infinity()
                     : std::numeric_limits<double>::infinity();
    return {at + (StartsWithWord(at, last, "infinity") ? 8 : 3), std::errc()};
  }
  if (StartsWithWord(at, last, "nan")) {
    const char* end = at + 3;
    // "nan(" letters, digits and underscores ")" too.
    if (end != last && *end == '(') {
      const char* close = end + 1;
      while (close != last && (IsDigit(*close) || *close == '_' ||
                               (*close >= 'a' && *close <= 'z') ||
                               (*close >= 'A' && *close <= 'Z'))) {
        ++close;
      }
      if (close != last && *close == ')') end = close + 1;
    }
    value = std::copysign(std::numeric_limits<double>::quiet_NaN(),
                          negative ? -1.0 : 1.0);
    return {end, std::errc()};
  }
  // Digits with a point among or after them, at least one digit; then an
  // exponent when it has digits.
  std::size_t digits = 0;
  bool non_zero = false;
  const auto skip_digits = [&] {
    for (; at != last && IsDigit(*at); ++at, ++digits) non_zero |= *at != '0';
  };
  skip_digits();
  if (at != last && *at == '.') {
    ++at;
    skip_digits();
  }
  if (digits == 0) return {first, std::errc::invalid_argument};
  if (at != last && (*at == 'e' || *at == 'E')) {
    const char* exponent = at + 1;
    if (exponent != last && (*exponent == '+' || *exponent == '-')) ++exponent;
    if (exponent != last && IsDigit(*exponent)) {
      while (exponent != last && IsDigit(*exponent)) ++exponent;
      at = exponent;
    }
  }
  const std::string text(first, at);  // strtod reads up to a NUL
  const double parsed = std::strtod(text.c_str(), nullptr);
  // Beyond the largest double, or non-zero digits below the least: left
  // as it was.
  if (std::isinf(parsed) || (parsed == 0 && non_zero)) {
    return {at, std::errc::result_out_of_range};
  }
  value = parsed;
  return {at, std::errc()};
}

}  // namespace standin

}  // namespace pkhsim
