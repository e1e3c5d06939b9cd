/*
 * Rounds once, in scientific form, then lays out the resulting digits and decimal exponent by hand
 * as fixed or exponent text. NaN, the infinities and zero return early, so the digit handling sees
 * only finite, nonzero values.
 */
#include "plot/readable_number.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

namespace pkhsim::plot {

QString ReadableNumber(double value, int digits) {
  if (std::isnan(value)) return QStringLiteral("nan");
  if (std::isinf(value)) {
    return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
  }
  if (value == 0) return QStringLiteral("0");
  digits = std::clamp(digits, 1, 17);
  // The rounding is to_chars': "d.ddde-05", its digits and exponent taken
  // apart, so that a carry (9.996 to 1.00e+01) has moved the exponent
  // already.
  std::array<char, 64> buffer{};
  // One digit precedes the point, hence `digits - 1`; at most 17 digits plus point and exponent
  // fit the buffer easily.
  const std::to_chars_result done = std::to_chars(
      buffer.data(), buffer.data() + buffer.size(), std::fabs(value),
      std::chars_format::scientific, digits - 1);
  const std::string text(buffer.data(), done.ptr);
  const std::size_t e = text.find('e');
  std::string mantissa;  // the significant digits, without the point
  for (std::size_t i = 0; i < e; ++i) {
    if (text[i] != '.') mantissa += text[i];
  }
  // "e+05" or "e-05"; from_chars reads no '+'.
  int exponent = 0;
  // Skips 'e' and the sign, so "e-05" parses as 5 and is negated below.
  std::from_chars(text.data() + e + 2, text.data() + text.size(), exponent);
  if (text[e + 1] == '-') exponent = -exponent;
  while (mantissa.size() > 1 && mantissa.back() == '0') mantissa.pop_back();
  std::string out = value < 0 ? "-" : "";
  const auto count = static_cast<int>(mantissa.size());
  // Tests the rounded exponent: 999999.6 at six digits gives "1e6".
  if (exponent >= -4 && exponent <= 5) {
    if (exponent < 0) {
      // 0.00316: exponent -3 puts two zeros before "316".
      out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') +
             mantissa;
    } else if (count <= exponent + 1) {
      // Restores stripped zeros: "25" with exponent 5 gains four, giving 250000.
      out += mantissa +
             std::string(static_cast<std::size_t>(exponent + 1 - count), '0');
    } else {
      // "12345" with exponent 3 splits after four digits: 1234.5.
      const auto whole = static_cast<std::size_t>(exponent + 1);
      out += mantissa.substr(0, whole) + "." + mantissa.substr(whole);
    }
  } else {
    out += mantissa.substr(0, 1);
    if (count > 1) out += "." + mantissa.substr(1);
    out += "e" + std::to_string(exponent);
  }
  return QString::fromStdString(out);
}

}  // namespace pkhsim::plot
