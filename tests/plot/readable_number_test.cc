/*
 * Runs one table of doubles and digit counts through ReadableNumber and compares each result with
 * the exact text expected.
 */
#include "plot/readable_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pkhsim::plot {
namespace {

TEST(ReadableNumberTest, WritesNumbersAsPeopleDo) {
  const struct {
    double value;
    int digits;
    const char* text;
  } cases[] = {
      {0.001, 3, "0.001"},
      {0.0031622776601683794, 3, "0.00316"},  // 10^-2.5
      {0.031622776601683794, 3, "0.0316"},
      {0.1f, 7, "0.1"},  // a single-precision value to the table's digits
      {0.0031622780, 7, "0.003162278"},
      {0.5, 3, "0.5"},
      {-0.25, 3, "-0.25"},
      {1, 3, "1"},
      {100, 3, "100"},
      {123.456, 5, "123.46"},
      {250000, 3, "250000"},
      {1234567, 3, "1.23e6"},
      {1e10, 3, "1e10"},
      {1e-10, 3, "1e-10"},
      {3.16227766e-7, 3, "3.16e-7"},
      {0.0001, 3, "0.0001"},
      {0.00001, 3, "1e-5"},
      {9.996, 3, "10"},            // the carry moves the exponent
      {0.000099996, 3, "0.0001"},  // and into fixed form
      {999999.6, 3, "1e6"},        // and out of it
      {0.0, 3, "0"},
      {-0.0, 3, "0"},
      {std::numeric_limits<double>::quiet_NaN(), 3, "nan"},
      {INFINITY, 3, "inf"},
      {-INFINITY, 3, "-inf"},
  };
  // EXPECT_EQ lets later rows run after a mismatch; the trace gives the expected text, which two
  // rows can share, as with "0.0001".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ReadableNumber(c.value, c.digits).toStdString(), c.text);
  }
}

}  // namespace
}  // namespace pkhsim::plot
