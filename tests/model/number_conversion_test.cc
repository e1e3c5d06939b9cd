#include "model/number_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace pkhsim {
namespace {

TEST(RoundToInt32Test, RoundsHalvesToEvenAndRejectsOutOfRange) {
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
  EXPECT_EQ(RoundToInt32(2147483520.0f), 2147483520);
}

TEST(NarrowToSingleTest, KeepsEverythingThatRoundsToAFiniteSingle) {
  constexpr float kMax = std::numeric_limits<float>::max();
  EXPECT_EQ(NarrowToSingle(0.01), 0.01f);
  EXPECT_EQ(NarrowToSingle(-0.5), -0.5f);
  EXPECT_EQ(NarrowToSingle(kMax), kMax);
  EXPECT_EQ(NarrowToSingle(0x1.fffffefffffffp+127), kMax);
  EXPECT_EQ(NarrowToSingle(0x1.ffffffp+127), std::nullopt);
  EXPECT_EQ(NarrowToSingle(1e39), std::nullopt);
  EXPECT_EQ(NarrowToSingle(-1e39), std::nullopt);
  EXPECT_EQ(NarrowToSingle(1e-50), 0.0f);
  EXPECT_EQ(NarrowToSingle(std::numeric_limits<double>::infinity()),
            std::nullopt);
  EXPECT_EQ(NarrowToSingle(std::nan("")), std::nullopt);
}

}  // namespace
}  // namespace pkhsim
