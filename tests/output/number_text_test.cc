#include "output/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace pkhsim {
namespace {

TEST(NumberTextTest, WholeNumbers) {
  for (const auto& [value, text] :
       {std::pair<std::int64_t, const char*>{0, "0"},
        {20, "20"},
        {-5, "-5"},
        {99999, "99999"},
        {-2147483648LL, "-2147483648"}}) {
    std::string out;
    AppendWholeNumber(out, value);
    EXPECT_EQ(out, text);
  }
}

TEST(NumberTextTest, SinglesHaveAtMostSevenSignificantDigits) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {0.01f, "0.01"},
      {0.5f, "0.5"},
      {1.0f, "1"},
      {20.0f, "20"},
      {-0.4f, "-0.4"},
      {1.0f / 3.0f, "0.3333333"},
      {1e30f, "1e+30"},
      {1e-10f, "1e-10"},
      // Fixed wherever its digits, leading zeros after the point included,
      // number at most 7.
      {0.00001f, "0.00001"},
      {-0.00025f, "-0.00025"},
      {1e-7f, "0.0000001"},
      {1.5e-7f, "1.5e-07"},
      {0.0001234567f, "1.234567e-04"},
      {0.001234567f, "1.234567e-03"},
      {0.01234567f, "1.234567e-02"},
      {0.0123456f, "0.0123456"},
      {0.123456f, "0.123456"},
      {1e6f, "1000000"},
      {1e7f, "1e+07"},
      {-0.0f, "0"},
      {1234567.0f, "1234567"},
      {12345678.0f, "1.234568e+07"},
      {3.4028235e38f, "3.402823e+38"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
      {-std::numeric_limits<float>::quiet_NaN(), "nan"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendSingle(out, c.value, ".");
    EXPECT_EQ(out, c.text);
  }
}

TEST(NumberTextTest, DoublesHaveAtMostFifteenSignificantDigits) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.005, "0.005"},
      {1.0 / 3.0, "0.333333333333333"},
      {0.004999999888241291, "4.99999988824129e-03"},
      {0.05, "0.05"},
      {0.0523, "0.0523"},
      {0.01 + 1e-15, "0.010000000000001"},
      {1e-15, "0.000000000000001"},
      {1e-16, "1e-16"},
      {1.25e-14, "1.25e-14"},
      {1e14, "100000000000000"},
      {1e15, "1e+15"},
      {-0.0, "0"},
      {2.0 / 3.0, "0.666666666666667"},
      {123456789.123456789, "123456789.123457"},
      {1e-7, "0.0000001"},
      {2.5e-7, "0.00000025"},
      {0.0, "0"},
      {1e300 * 10, "1e+301"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {-std::numeric_limits<double>::quiet_NaN(), "nan"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendDouble(out, c.value, ".");
    EXPECT_EQ(out, c.text);
  }
}

TEST(NumberTextTest, UsesTheGivenDecimalSeparator) {
  std::string out;
  AppendDouble(out, -2.25, ",");
  out += ' ';
  AppendSingle(out, 0.01f, ",");
  out += ' ';
  AppendDouble(out, 1e-7, ",");
  out += ' ';
  AppendDouble(out, 1.0 / 300, ",");
  EXPECT_EQ(out, "-2,25 0,01 0,0000001 3,33333333333333e-03");
}

}  // namespace
}  // namespace pkhsim
