#include "sweep/plot_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "pkhsim/design.h"
#include "pkhsim/parameters.h"

namespace pkhsim::sweep {
namespace {

// A grid of PKH with `swept` given and every other parameter at its
// starting entry.
Grid GridOf(std::initializer_list<std::pair<Parameter, const char*>> swept) {
  std::array<Axis, kParameterCount> axes;
  for (const ParameterDescriptor& d : kParameters) {
    axes[static_cast<std::size_t>(d.parameter)] =
        ParseAxis(d.parameter, d.default_text);
  }
  for (const auto& [parameter, text] : swept) {
    axes[static_cast<std::size_t>(parameter)] = ParseAxis(parameter, text);
  }
  return Grid({LearningModel::PKH}, axes);
}

TEST(PlotDataTest, KeepsAtMostWhatAPictureDrawsSpreadOverTheAxes) {
  // 3001 x values and 100 lines: 1000 x values at ranks k * 3000 / 999
  // and 48 lines at ranks k * 99 / 47, rounded.
  const PlotData data(GridOf(
      {{Parameter::kGamma, "0:1:3001"}, {Parameter::kBetaE, "1:100:100"}}));
  ASSERT_EQ(data.shown_x().size(), 1000u);
  EXPECT_EQ(data.shown_x().front(), 0u);
  EXPECT_EQ(data.shown_x()[1], 3u);
  EXPECT_EQ(data.shown_x()[500], 1502u);  // 1501.50
  EXPECT_EQ(data.shown_x().back(), 3000u);
  for (std::size_t k = 1; k < data.shown_x().size(); ++k) {
    const std::size_t step = data.shown_x()[k] - data.shown_x()[k - 1];
    EXPECT_TRUE(step == 3 || step == 4) << k;
  }
  ASSERT_EQ(data.line_count(), 48u);
  EXPECT_EQ(data.shown_lines()[1], 2u);    // 2.11
  EXPECT_EQ(data.shown_lines()[24], 51u);  // 50.55
  EXPECT_EQ(data.shown_lines().back(), 99u);

  // Small axes are kept whole, in ascending order of value whatever the
  // list's; without a second swept parameter, one line.
  const PlotData small(GridOf({{Parameter::kBetaI, "0.3,0.1,0.2"}}));
  EXPECT_EQ(small.x(), Parameter::kBetaI);
  EXPECT_EQ(small.shown_x(), (std::vector<std::size_t>{1, 2, 0}));
  EXPECT_FALSE(small.lines());
  EXPECT_EQ(small.shown_lines(), (std::vector<std::size_t>{0}));
}

TEST(PlotDataTest, KeepsOnlyPointsOfTheShownValuesAtTheFirstOfTheOthers) {
  // gamma 3001 values (x), beta_e 3 (lines), beta_i 2: point
  // 1 + (gamma * 3 + beta_e) * 2 + beta_i.
  PlotData data(GridOf({{Parameter::kGamma, "0:1:3001"},
                        {Parameter::kBetaE, "0.3,0.1,0.2"},
                        {Parameter::kBetaI, "0.01,0.02"}}));
  const std::size_t compounds = data.groups()[0].compounds.size();
  ASSERT_GT(compounds, 1u);
  const auto point = [&](std::uint64_t gamma, std::uint64_t beta_e,
                         std::uint64_t beta_i, double first) {
    PointOutput out;
    out.point = 1 + (gamma * 3 + beta_e) * 2 + beta_i;
    out.final_compounds.assign(1, std::vector<double>(compounds, 0.5));
    out.final_compounds[0][0] = first;
    return out;
  };
  data.Add(point(1502, 0, 0, 7.0));  // shown x 500, line 2 (beta_e 0.3)
  data.Add(point(1, 0, 0, 8.0));     // gamma not among those shown
  data.Add(point(3, 1, 1, 9.0));     // beta_i not at its first value
  data.Add(point(3000, 1, 0, 6.0));  // shown x 999, line 0 (beta_e 0.1)

  std::vector<std::pair<std::size_t, std::size_t>> kept;
  for (std::size_t line = 0; line < data.line_count(); ++line) {
    for (std::size_t i = 0; i < data.shown_x().size(); ++i) {
      if (!std::isnan(data.Value(1, 0, 0, line, i))) kept.emplace_back(line, i);
    }
  }
  EXPECT_EQ(kept, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 999},
                                                                    {2, 500}}));
  EXPECT_EQ(data.Value(1, 0, 0, 2, 500), 7.0);
  EXPECT_EQ(data.Value(1, 0, 1, 2, 500), 0.5);
  EXPECT_EQ(data.Value(1, 0, 0, 0, 999), 6.0);
  EXPECT_TRUE(std::isnan(data.Value(2, 0, 0, 2, 500)));  // no group 2 given
}

// A group that reports no compounds shows its cues' net strengths after
// its last block, in the order of its cue columns; one with compounds
// shows those.
TEST(PlotDataTest, AGroupWithoutCompoundsShowsItsCues) {
  const Design design =
      std::get<Design>(ReadDesign("design: Latent\ncues: A X\nPre: 4X- | 2X+\n"
                                  "Control: 4A- | 2X+\nPaired: 2AX+\n",
                                  "latent"));
  PlotData data(GridOf({{Parameter::kGamma, "0.1,0.2"}}), design);
  ASSERT_EQ(data.groups().size(), 3u);
  EXPECT_EQ(data.groups()[0].series(), std::vector<std::string>{"X"});
  EXPECT_EQ(data.groups()[1].series(), (std::vector<std::string>{"A", "X"}));
  EXPECT_TRUE(data.groups()[1].compounds.empty());
  EXPECT_EQ(data.groups()[2].series(), std::vector<std::string>{"AX+"});
  EXPECT_TRUE(data.groups()[2].cues.empty());
  PointOutput out;
  out.point = 2;  // gamma 0.2
  out.final_v_net = {{0.1}, {0.2, 0.3}, {0.4, 0.5}};
  out.final_compounds = {{}, {}, {0.9}};
  data.Add(out);
  EXPECT_EQ(data.Value(1, 0, 0, 0, 1), 0.1);
  EXPECT_EQ(data.Value(2, 0, 1, 0, 1), 0.3);
  EXPECT_EQ(data.Value(3, 0, 0, 0, 1), 0.9);
  EXPECT_TRUE(std::isnan(data.Value(2, 0, 0, 0, 0)));
}

}  // namespace
}  // namespace pkhsim::sweep
