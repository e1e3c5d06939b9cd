#ifndef PKHSIM_OUTPUT_NUMBER_TEXT_H_
#define PKHSIM_OUTPUT_NUMBER_TEXT_H_

#include "model/floating_point_contract.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pkhsim {

// Number texts of the results files. They never depend on a global locale:
// the only locale-specific part, the decimal separator, is passed in.
// Infinities and not-a-number are written "inf", "-inf" and "nan".

// Plain decimal, "-" before a negative number.
void AppendWholeNumber(std::string& out, std::int64_t value);

// Real numbers have no trailing zeros and are in fixed form when all the
// digits it shows, zeros between the point and the first significant digit
// included, number at most the limit of significant digits; otherwise in
// exponent form. Zero of either sign is "0".

// At most 7 significant digits: 0.01, 0.5, 1, 0.00001, 1.5e-07, 1e+30.
void AppendSingle(std::string& out, float value,
                  std::string_view decimal_separator);

// The single-precision number nearest `value` whose AppendSingle text
// reads back to itself (as a run's option or a design's parameters: line
// reads a number), within about half a unit of its seventh digit: a
// value given as the results files write it reproduces the run exactly,
// where seven digits do not tell every single apart (a single takes up to
// nine). A NaN or an infinity is returned as it is.
float SingleAsWritten(float value);

// At most 15 significant digits: 0.005, 0.333333333333333,
// 3.33333333333333e-03.
void AppendDouble(std::string& out, double value,
                  std::string_view decimal_separator);

// The longest text WriteSeventeenDigits writes, "-2.2250738585072014e-308".
inline constexpr std::size_t kSeventeenDigitsLength = 24;

// Writes `value` at `first` exactly as std::to_chars(first, last, value,
// std::chars_format::general, 17) writes it, byte for byte, for every
// double (17 significant digits, correctly rounded, ties to even; trailing
// zeros dropped; exponent form below 1e-4 and from 1e17; "-0", "inf",
// "nan"), and returns the end. `first` has room for kSeventeenDigitsLength
// characters. Computed exactly in integers for 1e-16 <= |value| < 1e17,
// where about a third of std::to_chars' time suffices; other values are
// std::to_chars' own.
char* WriteSeventeenDigits(char* first, double value);

}  // namespace pkhsim

#endif  // PKHSIM_OUTPUT_NUMBER_TEXT_H_
