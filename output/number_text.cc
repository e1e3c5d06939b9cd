#include "output/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace pkhsim {
namespace {

// `value` rounded to `significant_digits`, without trailing zeros: in fixed
// form when all its digits, the zeros between the point and the first
// significant digit included, number at most `significant_digits` (0.00001
// at 7 digits, 0.0000001 but not 0.00000015); otherwise in exponent form
// (1.5e-07, 1.234568e+07). Zero of either sign is "0".
template <typename Real>
void AppendReal(std::string& out, Real value, int significant_digits,
                std::string_view decimal_separator) {
  if (std::isnan(value)) {  // to_chars would keep the sign of a NaN
    out += "nan";
    return;
  }
  if (value == 0) {
    out += '0';
    return;
  }
  if (std::isinf(value)) {
    out += value > 0 ? "inf" : "-inf";
    return;
  }
  // d.ddd...e±X, correctly rounded to the significant digits.
  char text[64];
  const char* end =
      std::to_chars(text, text + sizeof text, value,
                    std::chars_format::scientific, significant_digits - 1)
          .ptr;
  const std::string_view scientific(text, static_cast<std::size_t>(end - text));
  const std::size_t e = scientific.find('e');
  const bool negative = scientific[0] == '-';
  std::string digits;
  for (const char c : scientific.substr(0, e)) {
    if (c >= '0' && c <= '9') digits += c;
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int exponent = 0;
  std::from_chars(scientific.data() + e + (scientific[e + 1] == '+' ? 2 : 1),
                  scientific.data() + scientific.size(), exponent);
  const auto count = static_cast<int>(digits.size());

  // Digits the fixed form shows: the integer part and the fraction, or the
  // fraction with its leading zeros.
  const int fixed_digits =
      exponent >= 0 ? std::max(exponent + 1, count) : -exponent - 1 + count;
  if (negative) out += '-';
  if (fixed_digits > significant_digits) {
    out += digits[0];
    if (count > 1) {
      out += decimal_separator;
      out.append(digits, 1);
    }
    out += scientific.substr(e);
  } else if (exponent >= 0) {
    const auto integer_digits = static_cast<std::size_t>(exponent) + 1;
    out.append(digits, 0, std::min(integer_digits, digits.size()));
    if (digits.size() < integer_digits) {
      out.append(integer_digits - digits.size(), '0');
    } else if (digits.size() > integer_digits) {
      out += decimal_separator;
      out.append(digits, integer_digits);
    }
  } else {
    out += '0';
    out += decimal_separator;
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  }
}

}  // namespace

void AppendWholeNumber(std::string& out, std::int64_t value) {
  char text[24];
  out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

void AppendSingle(std::string& out, float value,
                  std::string_view decimal_separator) {
  AppendReal(out, value, 7, decimal_separator);
}

void AppendDouble(std::string& out, double value,
                  std::string_view decimal_separator) {
  AppendReal(out, value, 15, decimal_separator);
}

}  // namespace pkhsim
