/*
 * Checks how a sweep is laid out, from the text of its axes to the share of points each shard
 * runs. ParseAxis and ParseModels turn text into values or throw AxisError; Grid crosses models
 * and axes into points numbered from 1; ShardPoints cuts those numbers into consecutive ranges.
 * The tests share no state, and the grids here take their values directly, so a parsing failure
 * shows up in the ParseAxis tests alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "pkhsim/sweep.h"

namespace pkhsim::sweep {
namespace {

TEST(ParseAxisTest, ListsAndRangesGiveTheirValuesInSinglePrecision) {
  // Log values worked independently as powers of ten.
  std::vector<float> log_values;
  // Nine values span two decades in eight steps, so the exponent grows by 2 / 8 = 0.25: i = 4
  // gives 10^-2 = 0.01 and i = 8 gives 0.1. The power is taken in double and narrowed once.
  for (int i = 0; i < 9; ++i) {
    log_values.push_back(static_cast<float>(std::pow(10.0, -3.0 + 0.25 * i)));
  }
  const struct {
    const char* text;
    Scale scale;
    std::vector<float> values;
  } cases[] = {
      {"0.01", Scale::kList, {0.01f}},
      {" 0.5", Scale::kList, {0.5f}},
      {"0.01,0.05,0.1", Scale::kList, {0.01f, 0.05f, 0.1f}},
      {"0.1,0.01", Scale::kList, {0.1f, 0.01f}},
      {"-1,0,1e-3", Scale::kList, {-1.0f, 0.0f, 0.001f}},
      {"0:1:5", Scale::kLinear, {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}},
      {"-1:1:3", Scale::kLinear, {-1.0f, 0.0f, 1.0f}},
      {"0.3:0.3:1", Scale::kLinear, {0.3f}},
      {"0.3:0.7:1", Scale::kLinear, {0.3f}},
      {"log:0.001:0.1:9", Scale::kLog, log_values},
      {"log:2:2:1", Scale::kLog, {2.0f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Axis axis = ParseAxis(Parameter::kGamma, c.text);
    EXPECT_EQ(axis.scale, c.scale);
    // Vector equality compares the floats exactly, so a value one rounding step off fails.
    EXPECT_EQ(axis.values, c.values);
  }
  // The step is 0.19 / 19 = 0.01, so index 9 is 0.01 + 9 * 0.01 = 0.1. Each value must equal the
  // nearest float to its decimal, which a running sum in single precision could miss.
  const Axis twenty = ParseAxis(Parameter::kGamma, "0.01:0.2:20");
  ASSERT_EQ(twenty.values.size(), 20u);
  EXPECT_EQ(twenty.values.front(), 0.01f);
  EXPECT_EQ(twenty.values[1], 0.02f);
  EXPECT_EQ(twenty.values[9], 0.1f);
  EXPECT_EQ(twenty.values.back(), 0.2f);
  // Subjects are single precision too, then rounded where a run uses them.
  EXPECT_EQ(ParseAxis(Parameter::kSubjects, "20.5,21.5").values,
            (std::vector<float>{20.5f, 21.5f}));
}

TEST(ParseAxisTest, UnusableTextsSayWhy) {
  const struct {
    Parameter parameter;
    const char* text;
    const char* problem;
  } cases[] = {
      {Parameter::kGamma, "", "has an empty value"},
      {Parameter::kGamma, "0.1,,0.2", "has an empty value"},
      {Parameter::kGamma, ",", "has an empty value"},
      {Parameter::kGamma, "abc", "has \"abc\", which is not a number"},
      {Parameter::kGamma, "0.1,nan", "has \"nan\", which is not a number"},
      {Parameter::kGamma, "1e39", "is beyond single precision"},
      {Parameter::kGamma, "0.1:0.2",
       "is not a range FROM:TO:COUNT or log:FROM:TO:COUNT"},
      {Parameter::kGamma, "log:1:2",
       "is not a range FROM:TO:COUNT or log:FROM:TO:COUNT"},
      {Parameter::kGamma, "0.1:0.2:0", "has a range of fewer than 1 value"},
      {Parameter::kGamma, "0.1:0.2:2.5",
       "has a count of values \"2.5\" that is not a whole number"},
      {Parameter::kGamma, "0.1:0.2:-3",
       "has a count of values \"-3\" that is not a whole number"},
      {Parameter::kGamma, "0.1:0.2:99999999999999999999999",
       "has more values than a sweep can take (10000000)"},
      {Parameter::kGamma, "0.2:0.1:5",
       "has a range whose first bound is above its last"},
      {Parameter::kGamma, "log:0:0.1:5", "has a log range through 0 or below"},
      {Parameter::kGamma, "log:-1:0.1:5", "has a log range through 0 or below"},
      // 1e-50 is 0 in single precision; so close a range repeats a value.
      {Parameter::kGamma, "log:1e-50:1:3",
       "has a log range whose values reach 0 or repeat in single precision"},
      {Parameter::kGamma, "log:1:1.0000001:3",
       "has a log range whose values reach 0 or repeat in single precision"},
      {Parameter::kSubjects, "3e9", "is beyond the whole-number range"},
      {Parameter::kLambda, "1:3e9:2", "is beyond the whole-number range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      ParseAxis(c.parameter, c.text);
      // Reached only when nothing was thrown; the failure is not fatal, so the remaining texts are
      // still tried.
      ADD_FAILURE() << "accepted";
    } catch (const AxisError& error) {
      // The whole message is compared, so rewording one means changing the table too.
      EXPECT_EQ(std::string(error.what()), c.problem);
    }
  }
  // The models keep the order of the text, not that of the enumeration.
  EXPECT_EQ(
      ParseModels("PKH+,PKH"),
      (std::vector<LearningModel>{LearningModel::PKHPlus, LearningModel::PKH}));
  EXPECT_THROW(ParseModels("PKH,"), AxisError);
  // Model names are case-sensitive.
  EXPECT_THROW(ParseModels("pkh"), AxisError);
}

TEST(GridTest, PointsRunModelSlowestAndSubjectsFastest) {
  std::array<Axis, kParameterCount> axes;
  const Grid defaults;
  for (std::size_t i = 0; i < kParameterCount; ++i) {
    axes[i] = defaults.axis(static_cast<Parameter>(i));
  }
  // Every axis left alone holds one default value, so the grid has 2 models * 2 gammas * 3 subject
  // counts = 12 points.
  axes[static_cast<std::size_t>(Parameter::kGamma)].values = {0.1f, 0.2f};
  axes[static_cast<std::size_t>(Parameter::kSubjects)].values = {1.0f, 2.5f,
                                                                 3.5f};
  const Grid grid({LearningModel::PKH, LearningModel::PKHPlus}, axes);
  ASSERT_EQ(grid.PointCount(), 12u);
  // With zero-based indices, a point is 1 + (model * 2 + gamma) * 3 + subjects: PKH+, 0.2 and 3.5
  // give 1 + (1 * 2 + 1) * 3 + 2 = 12. Halves round to the even number, so 2.5 subjects run as 2
  // and 3.5 as 4.
  const struct {
    std::uint64_t point;
    LearningModel model;
    float gamma;
    std::int32_t subjects;
  } cases[] = {
      {1, LearningModel::PKH, 0.1f, 1},
      {2, LearningModel::PKH, 0.1f, 2},
      {3, LearningModel::PKH, 0.1f, 4},
      {4, LearningModel::PKH, 0.2f, 1},
      {6, LearningModel::PKH, 0.2f, 4},
      {7, LearningModel::PKHPlus, 0.1f, 1},
      {12, LearningModel::PKHPlus, 0.2f, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.point);
    const RunParameters params = grid.PointParameters(c.point);
    EXPECT_EQ(params.model, c.model);
    EXPECT_EQ(params.gamma, c.gamma);
    EXPECT_EQ(params.subjects, c.subjects);
    EXPECT_EQ(params.beta_e, 0.01f);
    EXPECT_EQ(params.startalpha, 0.5f);
  }
  // Grids beyond the limit are counted as just beyond it, without
  // overflowing.
  for (auto& axis : axes) axis.values.assign(100, 0.5f);
  EXPECT_EQ(Grid({LearningModel::PKH}, axes).PointCount(), kMaxPoints + 1);
}

TEST(GridTest, ShardsCoverThePointsInOrderOnce) {
  for (const auto& [points, shards] :
       {std::pair<std::uint64_t, std::uint64_t>{10, 3},
        {1000, 7},
        {5, 5},
        {3, 8},
        {kMaxPoints, 1000}}) {
    SCOPED_TRACE(std::to_string(points) + " / " + std::to_string(shards));
    std::uint64_t next = 1;
    for (std::uint64_t k = 1; k <= shards; ++k) {
      const PointRange range = ShardPoints(points, k, shards);
      EXPECT_EQ(range.first, next);
      // Ranges include both ends. An empty shard, as when 3 points go to 8 shards, has its last
      // one below its first, which makes its size 0 and leaves `next` where it was. For 10 points
      // in 3 shards the bound is 3 + 1 = 4.
      EXPECT_LE(range.last + 1 - range.first, points / shards + 1);
      next = range.last + 1;
    }
    // Together with the check on each first point, this proves no gap, overlap or lost tail.
    EXPECT_EQ(next, points + 1);
  }
  // No shards, or a shard past them, is no range to divide by.
  EXPECT_THROW(ShardPoints(10, 1, 0), std::invalid_argument);
  // Shards count from 1, so 0 is refused as well.
  EXPECT_THROW(ShardPoints(10, 0, 3), std::invalid_argument);
  EXPECT_THROW(ShardPoints(10, 5, 3), std::invalid_argument);
}

}  // namespace
}  // namespace pkhsim::sweep
