/*
 * Checks the conversions between text, double, single precision and 32-bit integers, mainly at the
 * edges of each range. ParseDecimal judges only the form of a text, while RoundToInt32 and
 * NarrowToSingle return nullopt for a value that their target type can't hold.
 */
#include "model/number_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace pkhsim {
namespace {

TEST(RoundToInt32Test, RoundsHalvesToEvenAndRejectsOutOfRange) {
  // At the lower edge, -2147483648.5 is halfway between -2^31 and an odd number below it, so
  // rounding to even brings it back into range.
  const struct {
    double value;
    std::optional<std::int32_t> expected;
  } cases[] = {
      {1.0, 1},
      {0.5, 0},
      {1.5, 2},
      {2.5, 2},
      {-0.4, 0},
      {-1.0, -1},
      {-2.5, -2},
      {-3.5, -4},
      {20.5, 20},
      {21.5, 22},
      {2.4999999999999996, 2},
      {2147483647.0, 2147483647},
      {2147483647.4, 2147483647},
      {2147483647.5, std::nullopt},  // the even neighbour is 2^31
      {2147483648.0, std::nullopt},
      {-2147483648.0, -2147483647 - 1},
      {-2147483648.5, -2147483647 - 1},
      {-2147483649.0, std::nullopt},
      {3e9, std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt},
      {-std::numeric_limits<double>::infinity(), std::nullopt},
      {std::nan(""), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RoundToInt32(c.value), c.expected) << "value " << c.value;
  }
}

TEST(RoundToInt32Test, LargestSingleBelowTwoToTheThirtyOneRounds) {
  // 2147483647 has no single-precision form: it becomes 2^31, too large.
  EXPECT_EQ(RoundToInt32(2147483647.0f), std::nullopt);
  // Singles just below 2^31 are 128 apart, so the largest is 2^31 - 128.
  EXPECT_EQ(RoundToInt32(2147483520.0f), 2147483520);
}

TEST(NarrowToSingleTest, KeepsEverythingThatRoundsToAFiniteSingle) {
  constexpr float kMax = std::numeric_limits<float>::max();
  EXPECT_EQ(NarrowToSingle(0.01), 0.01f);
  EXPECT_EQ(NarrowToSingle(-0.5), -0.5f);
  EXPECT_EQ(NarrowToSingle(kMax), kMax);
  // This double lies just under the midpoint between kMax and 2^128, so it rounds down to kMax.
  // The midpoint itself, on the next line, rounds to the even 2^128, which no finite single holds.
  EXPECT_EQ(NarrowToSingle(0x1.fffffefffffffp+127), kMax);
  EXPECT_EQ(NarrowToSingle(0x1.ffffffp+127), std::nullopt);
  EXPECT_EQ(NarrowToSingle(1e39), std::nullopt);
  EXPECT_EQ(NarrowToSingle(-1e39), std::nullopt);
  // A value too small for a single isn't refused: it becomes zero.
  EXPECT_EQ(NarrowToSingle(1e-50), 0.0f);
  EXPECT_EQ(NarrowToSingle(std::numeric_limits<double>::infinity()),
            std::nullopt);
  EXPECT_EQ(NarrowToSingle(std::nan("")), std::nullopt);
}

TEST(ParseDecimalTest, AcceptsPlainDecimalsOnly) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // A number too large for a double parses as infinity instead of failing; the conversions tested
  // above then turn infinity away.
  const struct {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"0.01", 0.01},
      {"1", 1.0},
      {"-2.5", -2.5},
      {"+3", 3.0},
      {".5", 0.5},
      {"5.", 5.0},
      {" 20 ", 20.0},
      {"1e3", 1000.0},
      {"1E-3", 0.001},
      {"2e+2", 200.0},
      {"1e400", kInf},
      {"-1e400", -kInf},
      {"1e-400", 0.0},
      {"0.001e-330", 0.0},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"abc", std::nullopt},
      {"nan", std::nullopt},
      {"inf", std::nullopt},
      {"-inf", std::nullopt},
      {"infinity", std::nullopt},
      {"0x10", std::nullopt},
      {"1,5", std::nullopt},
      {"1.2.3", std::nullopt},
      {"e5", std::nullopt},
      {"1e", std::nullopt},
      {"--1", std::nullopt},
      {"1 2", std::nullopt},
      {".", std::nullopt},
      {"+", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseDecimal(c.text), c.value) << '"' << c.text << '"';
  }
  // -0.0 equals 0.0, so the comparison in the loop can't show the sign; the sign bit can.
  EXPECT_TRUE(std::signbit(*ParseDecimal("-1e-400")));
}

}  // namespace
}  // namespace pkhsim
