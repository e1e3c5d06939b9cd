#include "output/number_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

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

// Digits past the seventh are rounded away, then the length picks the form: 1e-7f needs seven
// places and stays fixed, while 1.5e-7f would need eight and goes exponential. Zero and NaN lose
// their sign, infinity keeps it.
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

// A fitted value as its text reproduces it: the single nearest it whose
// seven-digit text reads back to itself (read as strtof reads it, an
// independent reading), within half a unit of its seventh digit and half
// a single's spacing.
TEST(NumberTextTest, SinglesAsWrittenReadBackToThemselves) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> exponent(-8, 8);
  int moved = 0;
  for (int i = 0; i < 200000; ++i) {
    const auto value = static_cast<float>(std::pow(10.0, exponent(random)));
    const float written = SingleAsWritten(value);
    std::string text;
    AppendSingle(text, written, ".");
    ASSERT_EQ(std::strtof(text.c_str(), nullptr), written) << text;
    ASSERT_LE(std::fabs(written - static_cast<double>(value)),
              0.5e-6 * std::fabs(static_cast<double>(value)) +
                  0.5 * (std::nextafter(value, INFINITY) - value))
        << value << " became " << text;
    if (written != value) ++moved;
  }
  // Seven digits do not tell most singles apart: the case is common.
  EXPECT_GT(moved, 100000);
  // 0.203475058 writes as 0.2034751, which reads as another single.
  EXPECT_EQ(SingleAsWritten(0.203475058f), 0.2034751f);
  EXPECT_EQ(SingleAsWritten(0.01f), 0.01f);
  EXPECT_TRUE(std::isnan(SingleAsWritten(std::nanf(""))));
  EXPECT_EQ(SingleAsWritten(-INFINITY), -INFINITY);
}

// The same rule with 15 digits: 2.5e-7 now stays fixed with eight places, but 0.00499999988824129
// would need 17 and goes exponential. 1e14 has 15 digits and is fixed; 1e15 has 16.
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

// Each call adds to the text already there, and the separator also replaces the point inside an
// exponential form.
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

// What the standard library writes for `value` at 17 digits.
std::string StandardSeventeen(double value) {
  char text[64];
  return std::string(text, std::to_chars(text, text + sizeof text, value,
                                         std::chars_format::general, 17)
                               .ptr);
}

std::string Seventeen(double value) {
  // Bytes past the end stay as they were: room for exactly the longest text.
  char text[kSeventeenDigitsLength + 1];
  std::memset(text, '#', sizeof text);
  // The guard byte is checked on each call, so the long loops below test the buffer bound along
  // with the text. The length comes from the returned pointer alone.
  const char* end = WriteSeventeenDigits(text, value);
  EXPECT_EQ(text[kSeventeenDigitsLength], '#');
  return std::string(text, static_cast<std::size_t>(end - text));
}

double FromBits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

// Fixed form holds for decimal exponents from -4 to 16: 0.0001 and 1e16 are fixed, 1e-5 and 1e17
// are not. Unlike the short forms, -0.0 keeps its sign. Doubles just below 2^51 lie 0.25 apart, so
// both halfway values are exact.
TEST(SeventeenDigitsTest, HardValuesAsPrintfWritesThem) {
  // Worked out with printf's %.17g.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.1, "0.10000000000000001"},
      {1.0 / 3.0, "0.33333333333333331"},
      {123.456, "123.456"},
      {0.00012345, "0.00012344999999999999"},
      {0.0001, "0.0001"},
      {1e-5, "1.0000000000000001e-05"},
      {1e-16, "9.9999999999999998e-17"},
      {1e16, "10000000000000000"},
      {99999999999999984.0, "99999999999999984"},
      {1e17, "1e+17"},
      {1e23, "9.9999999999999992e+22"},
      // Exactly halfway between two 17-digit texts: to the even one.
      {2251799813685247.75, "2251799813685247.8"},
      {2251799813685247.25, "2251799813685247.2"},
      {-0.0, "-0"},
      {0.0, "0"},
      {5e-324, "4.9406564584124654e-324"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
      {-1.7976931348623157e308, "-1.7976931348623157e+308"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Seventeen(c.value), c.text);
  }
}

TEST(SeventeenDigitsTest, SameBytesAsTheStandardLibraryOnEveryKindOfValue) {
  std::vector<double> values = {
      std::numeric_limits<double>::quiet_NaN(),
      -std::numeric_limits<double>::quiet_NaN(),
      std::numeric_limits<double>::denorm_min(),
      std::numeric_limits<double>::min(),
      std::numeric_limits<double>::max(),
      FromBits(0x000fffffffffffffULL),  // the largest subnormal
  };
  // Every power of ten, each with its neighbours: the ends of the fixed
  // form and of the exact scales, and roundings up to the next power.
  for (int exponent = -323; exponent <= 308; ++exponent) {
    const std::string text = "1e" + std::to_string(exponent);
    double power = 0;
    std::from_chars(text.data(), text.data() + text.size(), power);
    double below = power;
    double above = power;
    // Takes the power and three neighbours on each side. Stepping below 1e-323, twice the smallest
    // subnormal, arrives at zero and stays there.
    for (int step = 0; step < 4; ++step) {
      values.push_back(below);
      values.push_back(above);
      below = std::nextafter(below, 0.0);
      above = std::nextafter(above, HUGE_VAL);
    }
  }
  // Halfway cases: an odd significand times 2^-k holds k digits after the
  // point, the last a 5; with 18 significant digits it lies halfway.
  for (std::uint64_t significand = (std::uint64_t{1} << 53) - 41;
       significand < (std::uint64_t{1} << 53); significand += 2) {
    // These significands have 16 digits. Divided by 4 they keep 16 before the point and gain two
    // after it, 18 in all: a tie. The other k give 17 or 19 digits, which are not ties.
    for (int k = 1; k <= 4; ++k) values.push_back(std::ldexp(significand, -k));
  }
  // Loops over a copy, because push_back may move the elements of values and leave the loop's
  // iterators dangling.
  for (const double value : std::vector<double>(values)) {
    values.push_back(-value);
  }
  for (const double value : values) {
    EXPECT_EQ(Seventeen(value), StandardSeventeen(value))
        << std::bit_cast<std::uint64_t>(value);
  }
}

TEST(SeventeenDigitsTest, SameBytesAsTheStandardLibraryOnRandomValues) {
  // With a fixed seed the engine yields the same bits on each run, so a mismatch can be
  // reproduced.
  std::mt19937_64 bits(20261224);
  std::uniform_int_distribution<int> exponent(-60, 60);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int mismatches = 0;
  // Ten mismatches end the loop, so a broken writer does not fill the log.
  for (int i = 0; i < 3'000'000 && mismatches < 10; ++i) {
    double value = 0;
    switch (i % 3) {
      case 0:  // any double at all
        value = FromBits(bits());
        break;
      case 1:  // any significand, of the magnitudes a table holds
        // The shift leaves 52 random significand bits, and the constant sets the exponent of 1.0,
        // giving a value in [1, 2) that ldexp scales by 2^-60 to 2^60.
        value = std::ldexp(FromBits((bits() >> 12) | 0x3ff0000000000000ULL),
                           exponent(bits));
        break;
      default:  // strengths and associabilities
        value = unit(bits) * (bits() % 2 == 0 ? 1.0 : -1e-3);
        break;
    }
    const std::string text = Seventeen(value);
    if (text != StandardSeventeen(value)) {
      ++mismatches;
      ADD_FAILURE() << std::bit_cast<std::uint64_t>(value) << ": " << text
                    << " against " << StandardSeventeen(value);
    }
  }
}

}  // namespace
}  // namespace pkhsim
