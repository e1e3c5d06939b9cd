#include "model/spread_sums.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "model/simulation.h"
#include "model/subject_kernel.h"

namespace pkhsim {
namespace {

// Subjects' values of two cues in one block, cue 1 and cue 2, and the
// compound of both.
struct Subject {
  double v_e[3];
  double v_i[3];
  double alpha[3];
};

BlockCurves SpreadOf(const std::vector<Subject>& subjects,
                     std::int32_t fold_at_a_time) {
  SpreadSums sums(2, {{1, 2}}, 1);
  std::vector<kernel::CueValues> values;
  for (const Subject& s : subjects) {
    values.push_back(kernel::CueValues::Arrays(s.v_e, s.v_i, s.alpha));
  }
  const auto count = static_cast<std::int32_t>(values.size());
  for (std::int32_t first = 0; first < count; first += fold_at_a_time) {
    sums.Fold(1, values.data() + first, std::min(fold_at_a_time, count - first),
              first == 0);
  }
  BlockCurves curves(2, 1);
  sums.Finish(count, curves);
  return curves;
}

TEST(SpreadSumsTest, ThreeSubjectsAsWorkedByHand) {
  // Cue 1's v_net: 0.5 - 0.25, 1.5 - 0, 3 - 1 = 0.25, 1.5, 2; mean 1.25,
  // squared deviations 1, 0.0625, 0.5625: sum 1.625, / 2 = 0.8125.
  // Cue 1's alpha: 0.5, 0.5, 0.5: exactly 0.
  // Cue 2's v_net: 0, 0, 0.75 (0.75 - 0): mean 0.25, deviations 0.0625,
  // 0.0625, 0.25: sum 0.375, / 2 = 0.1875. Its alpha: 0.25, 0.5, 1: mean
  // 7/12, deviations (1/3)^2 + (1/12)^2 + (5/12)^2 = 42/144, / 2 = 7/48.
  // The compound: 0.25, 1.5, 2.75: mean 1.5, deviations 1.5625, 0, 1.5625:
  // sum 3.125, / 2 = 1.5625, sd 1.25.
  const std::vector<Subject> subjects = {
      {{0, 0.5, 0}, {0, 0.25, 0}, {0, 0.5, 0.25}},
      {{0, 1.5, 0}, {0, 0, 0}, {0, 0.5, 0.5}},
      {{0, 3, 0.75}, {0, 1, 0}, {0, 0.5, 1}},
  };
  for (const std::int32_t at_a_time : {1, 2, 3}) {
    const BlockCurves curves = SpreadOf(subjects, at_a_time);
    ASSERT_TRUE(curves.has_spread());
    EXPECT_DOUBLE_EQ(curves.v_net_sd(1, 1), std::sqrt(0.8125));
    EXPECT_EQ(curves.alpha_sd(1, 1), 0.0);
    EXPECT_DOUBLE_EQ(curves.v_net_sd(2, 1), std::sqrt(0.1875));
    EXPECT_DOUBLE_EQ(curves.alpha_sd(2, 1), std::sqrt(7.0 / 48.0));
    ASSERT_EQ(curves.compound_count(), 1);
    EXPECT_DOUBLE_EQ(curves.compound_sd(1, 1), 1.25);
  }
}

TEST(SpreadSumsTest, EqualValuesGiveExactlyZeroAndOneSubjectNone) {
  const Subject same{{0, 0.1, 0.7}, {0, 0.3, 0}, {0, 0.3, 0.9}};
  const BlockCurves equal = SpreadOf({same, same, same, same}, 4);
  EXPECT_EQ(equal.v_net_sd(1, 1), 0.0);
  EXPECT_EQ(equal.v_net_sd(2, 1), 0.0);
  EXPECT_EQ(equal.alpha_sd(2, 1), 0.0);
  EXPECT_EQ(equal.compound_sd(1, 1), 0.0);
  const BlockCurves one = SpreadOf({same}, 1);
  ASSERT_TRUE(one.has_spread());
  EXPECT_TRUE(std::isnan(one.v_net_sd(1, 1)));
  EXPECT_TRUE(std::isnan(one.compound_sd(1, 1)));
}

TEST(SpreadSumsTest, ValuesNearEachOtherKeepTheirDigits) {
  // 0.6 + k·2^-40 for k = 0, 1, 2: sd exactly 2^-40 (the steps are exact
  // at this magnitude). The sum of squares of the values themselves
  // would cancel every digit of it.
  std::vector<Subject> subjects;
  for (int k = 0; k < 3; ++k) {
    const double a = 0.6 + k * 0x1p-40;
    subjects.push_back({{0, 0, 0}, {0, 0, 0}, {0, a, a}});
  }
  const BlockCurves curves = SpreadOf(subjects, 3);
  EXPECT_EQ(curves.alpha_sd(1, 1), 0x1p-40);
}

}  // namespace
}  // namespace pkhsim
