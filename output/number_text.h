#ifndef PKHSIM_OUTPUT_NUMBER_TEXT_H_
#define PKHSIM_OUTPUT_NUMBER_TEXT_H_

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

// At most 15 significant digits: 0.005, 0.333333333333333,
// 3.33333333333333e-03.
void AppendDouble(std::string& out, double value,
                  std::string_view decimal_separator);

}  // namespace pkhsim

#endif  // PKHSIM_OUTPUT_NUMBER_TEXT_H_
