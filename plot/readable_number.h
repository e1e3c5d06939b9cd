#ifndef PKHSIM_PLOT_READABLE_NUMBER_H_
#define PKHSIM_PLOT_READABLE_NUMBER_H_

#include <QString>

namespace pkhsim::plot {

// `value` rounded to `digits` significant digits (1 to 17) as people write
// it on a picture: without trailing zeros, in fixed form from 0.0001 to
// 999999 ("0.00316", "250000"), otherwise with an exponent of no plus sign
// or leading zero ("3.16e-7", "1e10"); "0" for zero of either sign, "nan",
// "inf" and "-inf". Whatever the locale: '.' and '-'.
QString ReadableNumber(double value, int digits);

}  // namespace pkhsim::plot

#endif  // PKHSIM_PLOT_READABLE_NUMBER_H_
