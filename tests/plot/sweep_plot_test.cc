#include "plot/sweep_plot.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "pkhsim/parameters.h"
#include "tests/support/drawn_text.h"

namespace pkhsim::plot {
namespace {

using sweep::Parameter;

using testing_support::DrawnText;
using testing_support::TextRecorder;

// A grid of `models` with `swept` given and every other parameter at its
// starting entry.
sweep::Grid GridOf(
    std::vector<LearningModel> models,
    std::initializer_list<std::pair<Parameter, const char*>> swept) {
  // The defaults fill the slots first, indexed by the parameter's enum value, and the swept texts
  // then replace theirs; in the other order the defaults would wipe them out. A parameter given
  // twice keeps its last text.
  std::array<sweep::Axis, sweep::kParameterCount> axes;
  for (const ParameterDescriptor& d : kParameters) {
    axes[static_cast<std::size_t>(d.parameter)] =
        sweep::ParseAxis(d.parameter, d.default_text);
  }
  for (const auto& [parameter, text] : swept) {
    axes[static_cast<std::size_t>(parameter)] =
        sweep::ParseAxis(parameter, text);
  }
  return sweep::Grid(std::move(models), axes);
}

struct Drawing {
  QSize size;
  std::vector<DrawnText> texts;
  std::vector<PanelGeometry> panels;
};

// Group 1 of `data` as its picture draws it, seed 7, in `shape` if given.
Drawing Draw(const sweep::PlotData& data, QSize shape = {}) {
  Drawing drawing;
  // Size and drawing take the same group, seed and shape, so that the device is as large as the
  // picture laid out on it. A default QSize is invalid (-1 by -1) and leaves the picture its own
  // shape.
  drawing.size = SweepPlotSize(data, 1, 7, shape);
  TextRecorder recorder(drawing.size);
  QPainter p(&recorder);
  drawing.panels = DrawSweepPlot(p, data, 1, 7, shape);
  p.end();
  // Copied, because the recorder and its list are gone once this function returns.
  drawing.texts = recorder.texts();
  return drawing;
}

// Compares whole pieces exactly, double spaces included, unlike TextRecorder::Find. Returning all
// matches lets a test tell a text drawn once from one that is missing or repeated.
std::vector<DrawnText> Named(const Drawing& drawing, const QString& text) {
  std::vector<DrawnText> found;
  for (const DrawnText& t : drawing.texts) {
    if (t.text == text) found.push_back(t);
  }
  return found;
}

// The texts right of every panel: the legend's.
std::vector<DrawnText> LegendTexts(const Drawing& drawing) {
  std::vector<DrawnText> legend;
  for (const DrawnText& t : drawing.texts) {
    // The last panel stands for the right edge of them all, so at least one panel must have been
    // drawn. The result keeps the order of drawing, which the colour scale test relies on.
    if (t.box.left() > drawing.panels.back().area.right()) legend.push_back(t);
  }
  return legend;
}

void ExpectApart(const std::vector<DrawnText>& texts) {
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Starting at i + 1 takes each pair once and spares a text from meeting itself. Boxes that
    // only share an edge pass, since QRectF::intersects wants a real overlap.
    for (std::size_t j = i + 1; j < texts.size(); ++j) {
      EXPECT_FALSE(texts[i].box.intersects(texts[j].box))
          << texts[i].text.toStdString() << " runs into "
          << texts[j].text.toStdString();
    }
  }
}

void ExpectAllInside(const Drawing& drawing) {
  const QRectF picture(QPointF(0, 0), QSizeF(drawing.size));
  for (const DrawnText& t : drawing.texts) {
    EXPECT_TRUE(picture.contains(t.box)) << t.text.toStdString();
  }
}

TEST(SweepPlotTest, APictureOfOneRuleHoldsItsTitleAndNamesTheFixedValues) {
  const sweep::PlotData data(
      GridOf({LearningModel::PKH}, {{Parameter::kGamma, "0.01:0.1:4"},
                                    {Parameter::kBetaE, "log:0.001:0.1:5"},
                                    {Parameter::kLambda, "1,2"}}));
  const Drawing drawing = Draw(data);
  ExpectAllInside(drawing);
  EXPECT_EQ(Named(drawing,
                  "Experiment 1  \u00b7  compounds after the last "
                  "block of phase 2  \u00b7  seed 7")
                .size(),
            1u);
  EXPECT_EQ(Named(drawing,
                  "at beta_i 0.01, startalpha 0.5, lambda 1 (the "
                  "first of its 2 values), subjects 20")
                .size(),
            1u);
}

// A page of another size than the picture's own gets the picture at its
// size, to within a pixel or two either way, with wider or narrower,
// taller or lower panels, its title wrapped to the page, every text still
// inside and apart; a page too small for panels that can be read gets a
// larger picture, to be scaled down.
TEST(SweepPlotTest, APictureFillsItsPage) {
  const sweep::PlotData data(
      GridOf({LearningModel::PKH, LearningModel::PKHPlus},
             {{Parameter::kGamma, "0.01:0.1:4"}, {Parameter::kLambda, "1,2"}}));
  const Drawing own = Draw(data);
  // 17 × 11 cm, a page twice as tall as wide, and a narrow one, in
  // logical pixels.
  for (const QSize page :
       {QSize(1205, 780), QSize(700, 1400), QSize(900, 1100)}) {
    SCOPED_TRACE(page.width());
    const Drawing shaped = Draw(data, page);
    EXPECT_NEAR(shaped.size.width(), page.width(), 3);
    EXPECT_NEAR(shaped.size.height(), page.height(), 3);
    EXPECT_EQ(
        shaped.panels.front().area.width() > own.panels.front().area.width(),
        page.width() > own.size.width());
    ExpectAllInside(shaped);
    ExpectApart(shaped.texts);
  }
  // A title wrapped to a narrow page (8.5 × 6 cm, laid out on 547 × 386
  // logical pixels or more) breaks between its items only: no line of it
  // starts with the separator.
  int wrapped = 0;
  for (int width = 547; width <= 880; width += 9) {
    SCOPED_TRACE(width);
    const QSize page(width, width * 6 / 8);
    const Drawing narrow = Draw(
        sweep::PlotData(GridOf({LearningModel::PKH, LearningModel::PKHPlus},
                               {{Parameter::kGamma, "0.01:0.1:10"},
                                {Parameter::kBetaE, "log:0.001:0.1:5"}})),
        page);
    int title_lines = 0;
    for (const DrawnText& t : narrow.texts) {
      // Above the rules' names over the columns.
      if (!t.bold || t.box.bottom() > narrow.panels.front().area.top() - 44) {
        continue;
      }
      ++title_lines;
      EXPECT_FALSE(t.text.trimmed().startsWith(QChar(0x00b7)))
          << t.text.toStdString();
    }
    EXPECT_GE(title_lines, 1);
    if (title_lines > 1) ++wrapped;
  }
  EXPECT_GE(wrapped, 20);
  const Drawing tiny = Draw(data, QSize(300, 200));
  EXPECT_GT(tiny.size.width(), 300);
  EXPECT_GT(tiny.size.height(), 200);
  ExpectAllInside(tiny);
  ExpectApart(tiny.texts);
}

TEST(SweepPlotTest, PanelsOfARowShareOneYAxis) {
  sweep::PlotData data(GridOf({LearningModel::PKH, LearningModel::PKHPlus},
                              {{Parameter::kGamma, "0.01:0.1:4"}}));
  const std::size_t compounds = data.groups()[0].compounds.size();
  // Point 1 + model * 4 + gamma; compound 0 spans 0.2 to 1.15 under PKH
  // and 0.1 to 0.95 under PKH+, each panel on its own a range of its own.
  const double values[2][4] = {{0.2, 1.15, 0.5, 0.6}, {0.1, 0.95, 0.3, 0.4}};
  for (std::uint64_t model = 0; model < 2; ++model) {
    for (std::uint64_t gamma = 0; gamma < 4; ++gamma) {
      sweep::PointOutput point;
      // Points count from 1 with gamma running fastest: model 1 with gamma 2 is point 1 + 4 + 2 =
      // 7.
      point.point = 1 + model * 4 + gamma;
      // One group holding one value per compound. The flat 0.5 leaves compound 0 as the only row
      // whose two panels differ.
      point.final_compounds.assign(1, std::vector<double>(compounds, 0.5));
      point.final_compounds[0][0] = values[model][gamma];
      data.Add(point);
    }
  }
  const Drawing drawing = Draw(data);
  // Stops the test here on a wrong count, as the next lines index the list. Panels 0 and 1 are
  // compound 0 under the two models, side by side.
  ASSERT_EQ(drawing.panels.size(), 2 * compounds);
  const PanelGeometry& pkh = drawing.panels[0];
  const PanelGeometry& plus = drawing.panels[1];
  EXPECT_EQ(pkh.y_low, plus.y_low);
  EXPECT_EQ(pkh.y_high, plus.y_high);
  // The low bound comes from PKH+ and the high one from PKH, so the shared range must join the
  // data of both panels.
  EXPECT_LE(pkh.y_low, 0.1);
  EXPECT_GE(pkh.y_high, 1.15);
  EXPECT_EQ(pkh.area.top(), plus.area.top());
  // Tick labels left of the first column only: PKH+'s "0.0" is PKH's.
  EXPECT_EQ(Named(drawing, "0.0").size(), compounds);
}

TEST(SweepPlotTest, OneLegendWritesTheLinesValuesAsPeopleDo) {
  const sweep::PlotData data(
      GridOf({LearningModel::PKH, LearningModel::PKHPlus},
             {{Parameter::kGamma, "0.01:0.1:4"},
              {Parameter::kBetaE, "log:0.001:0.1:5"}}));
  const Drawing drawing = Draw(data);
  ExpectAllInside(drawing);
  // Lets the first label pass; each later one must then start lower than the one before.
  double above = -INFINITY;
  // 10^-3, 10^-2.5 ... 10^-1, top to bottom.
  for (const char* value : {"0.001", "0.00316", "0.01", "0.0316", "0.1"}) {
    SCOPED_TRACE(value);
    const std::vector<DrawnText> found = Named(drawing, value);
    // Named searches the whole picture, so a tick label with the same wording would fail this too.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_GT(found[0].box.top(), above);
    above = found[0].box.top();
  }
  EXPECT_EQ(Named(drawing, "beta_e").size(), 1u);
  ExpectApart(LegendTexts(drawing));
}

TEST(SweepPlotTest, FortyLinesGetAColourScaleWithItsLabelsApart) {
  const sweep::PlotData data(
      GridOf({LearningModel::PKH, LearningModel::PKHPlus},
             {{Parameter::kGamma, "0.01:0.1:4"},
              {Parameter::kBetaE, "0.001:0.1:40"}}));
  const Drawing drawing = Draw(data);
  ExpectAllInside(drawing);
  const std::vector<DrawnText> legend = LegendTexts(drawing);
  ExpectApart(legend);
  // The title, both end labels and at least one between them.
  ASSERT_GT(legend.size(), 3u);
  EXPECT_EQ(legend.front().text, "beta_e");
  EXPECT_EQ(legend[1].text, "0.001");
  EXPECT_EQ(legend.back().text, "0.1");
  // Starts at 2 to compare values with values; the title at 0 is left out of the order check.
  for (std::size_t i = 2; i < legend.size(); ++i) {
    EXPECT_GT(legend[i].box.top(), legend[i - 1].box.top());
  }
}

TEST(SweepPlotTest, ALogAxisOfTwentyDecadesLabelsTicksApart) {
  const sweep::PlotData data(
      GridOf({LearningModel::PKH}, {{Parameter::kGamma, "log:1e-10:1e10:41"}}));
  const Drawing drawing = Draw(data);
  ExpectAllInside(drawing);
  const QRectF area = drawing.panels[0].area;
  std::vector<DrawnText> ticks;
  for (const DrawnText& t : drawing.texts) {
    // Keeps plain text that starts within 40 pixels below the first panel and is centred no
    // further than 60 pixels past its right edge, which leaves out the labels of panels further
    // off.
    if (t.box.top() > area.bottom() && t.box.top() < area.bottom() + 40 &&
        t.box.center().x() < area.right() + 60 && !t.bold) {
      ticks.push_back(t);
    }
  }
  // ExpectApart passes on an empty list, so this makes sure that there are labels to compare.
  EXPECT_GE(ticks.size(), 3u);
  ExpectApart(ticks);
}

}  // namespace
}  // namespace pkhsim::plot
