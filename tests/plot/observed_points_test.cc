#include "plot/observed_points.h"

#include <gtest/gtest.h>

#include <QLineF>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "model/built_in_design.h"
#include "model/simulation.h"
#include "output/results_file.h"
#include "output/results_reader.h"
#include "tests/support/built_in_group.h"
#include "tests/support/painted_strokes.h"

namespace pkhsim::plot {
namespace {

ResultsTable TableOfExperiment2() {
  RunParameters params;
  params.seed = 9;
  RandomSource source(9);
  return ParseResultsFile(
      FormatResultsFile({2, params, testing_support::BuiltInGroup(2),
                         testing_support::RunBuiltInGroup(2, params, source)},
                        "."));
}

// Observed 0.35 ± 0.05 of experiment 2's cue X after block 120, and 0.6 of
// its compound AX- (the design's fifth compound) after block 150.
fit::ObservedData Observed() {
  fit::ObservedData data;
  data.has_sem = true;
  fit::Observation x;
  x.group = 2;
  x.block = 120;
  x.cue = 2;
  x.value = 0.35;
  x.sem = 0.05;
  fit::Observation ax;
  ax.group = 2;
  ax.block = 150;
  ax.compound = 1;
  ax.value = 0.6;
  data.rows = {x, ax};
  return data;
}

// The vertical strokes drawn at screen x `at`, as their top and bottom.
std::vector<std::pair<double, double>> BarsAt(
    const testing_support::PaintedStrokes& strokes, double at) {
  std::vector<std::pair<double, double>> bars;
  for (const testing_support::PaintedStroke& s : strokes.strokes()) {
    if (s.points.size() == 2 && std::fabs(s.points[0].x() - at) < 0.01 &&
        std::fabs(s.points[1].x() - at) < 0.01) {
      bars.emplace_back(std::min(s.points[0].y(), s.points[1].y()),
                        std::max(s.points[0].y(), s.points[1].y()));
    }
  }
  return bars;
}

// Through a logistic response the data keep their own scale, 0.35 drawn at
// 0.35 with its bar from 0.30 to 0.40, and the curves are the response to
// the net strengths; without one, both are as they are.
TEST(ObservedPointsTest,
     APointIsDrawnOnTheDatasScaleTheCurveThroughTheResponse) {
  const ResultsTable table = TableOfExperiment2();
  const std::vector<ObservedPoint> points =
      ObservedPointsOf(Observed(), BuiltInDesign(), 2);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].panel, 0);
  EXPECT_EQ(points[0].colour, 2);  // X, the design's third cue
  EXPECT_EQ(points[0].value, 0.35);
  EXPECT_DOUBLE_EQ(*points[0].low, 0.30);
  EXPECT_DOUBLE_EQ(*points[0].high, 0.40);
  EXPECT_EQ(points[1].panel, 2);
  EXPECT_EQ(points[1].colour, 4);  // AX-, after expt1's four compounds
  EXPECT_EQ(points[1].value, 0.6);

  const fit::ResponseFit fitted{2.5, -0.75, 0};
  const PlotContext context{LearningModel::PKH, 2};
  const ResultsFigure figure =
      FitFigureOf(table, context, points, fit::Response::kLogistic, fitted);
  const Curve& x = figure.panels[0].curves[2];
  ASSERT_EQ(x.name, "X");
  EXPECT_DOUBLE_EQ(x.y[119],
                   1 / (1 + std::exp(-(2.5 * table.VNet(2, 120) - 0.75))));
  EXPECT_EQ(figure.panels[0].y_label, "value, logistic of V");
  EXPECT_TRUE(figure.caption.endsWith("logistic response a 2.5, b -0.75"))
      << figure.caption.toStdString();
  // The alpha panel is not the data's.
  EXPECT_EQ(figure.panels[1].curves[2].y[119], table.Alpha(2, 120));

  const QSize size(kPlotWidth, kPlotHeight);
  testing_support::PaintedStrokes drawn(size);
  QPainter p(&drawn);
  const auto geometry = DrawResultsFigure(p, size, figure);
  DrawObservedPoints(p, geometry, points);
  p.end();
  const PanelGeometry& net = geometry[0];
  const auto bars = BarsAt(drawn, net.ToScreen(120, 0).x());
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_NEAR(bars[0].first, net.ToScreen(120, 0.40).y(), 0.01);
  EXPECT_NEAR(bars[0].second, net.ToScreen(120, 0.30).y(), 0.01);

  const ResultsFigure plain =
      FitFigureOf(table, context, points, fit::Response::kIdentity, {});
  EXPECT_EQ(plain.panels[0].curves[2].y[119], table.VNet(2, 120));
  EXPECT_EQ(plain.panels[0].y_label, "net strength V");
}

// On a small figure (the 547 × 386 logical pixels of 8.5 × 6 cm at 7 pt)
// the dots are smaller than on a large one, and the ends of a bar of
// ± 0.05, drawn over its dot, reach beyond it either side: a standard
// error shorter than the dot is still seen.
TEST(ObservedPointsTest, DotsShrinkOnSmallPanelsAndLeaveTheirBarsSeen) {
  const ResultsTable table = TableOfExperiment2();
  const std::vector<ObservedPoint> points =
      ObservedPointsOf(Observed(), BuiltInDesign(), 2);
  const ResultsFigure figure = FitFigureOf(
      table, {LearningModel::PKH, 2}, points, fit::Response::kIdentity, {});
  std::vector<double> radii;
  for (const QSize size : {QSize(kPlotWidth, kPlotHeight), QSize(547, 386)}) {
    SCOPED_TRACE(size.width());
    testing_support::PaintedStrokes drawn(size);
    QPainter p(&drawn);
    const auto geometry = DrawResultsFigure(p, size, figure);
    DrawObservedPoints(p, geometry, points);
    p.end();
    const PanelGeometry& net = geometry[0];
    const QPointF at = net.ToScreen(120, 0.35);
    // The dot in X's colour there (the faint curve that makes room for the
    // point may draw a speck of its own).
    const auto dot =
        std::find_if(drawn.ellipses().begin(), drawn.ellipses().end(),
                     [&](const testing_support::PaintedEllipse& e) {
                       return QLineF(e.box.center(), at).length() < 0.01 &&
                              e.brush == PaletteColour(2);
                     });
    ASSERT_NE(dot, drawn.ellipses().end());
    const double radius = dot->box.width() / 2;
    radii.push_back(radius);
    // The caps: horizontal, at 0.30 and 0.40, after the dot, wider.
    int caps = 0;
    for (std::size_t i = dot->strokes_before; i < drawn.strokes().size(); ++i) {
      const auto& points = drawn.strokes()[i].points;
      if (points.size() != 2 || points[0].y() != points[1].y()) continue;
      const double y = points[0].y();
      if (std::fabs(y - net.ToScreen(120, 0.30).y()) > 0.01 &&
          std::fabs(y - net.ToScreen(120, 0.40).y()) > 0.01) {
        continue;
      }
      ++caps;
      EXPECT_LT(std::min(points[0].x(), points[1].x()), at.x() - radius - 1);
      EXPECT_GT(std::max(points[0].x(), points[1].x()), at.x() + radius + 1);
    }
    EXPECT_EQ(caps, 2);
  }
  EXPECT_LT(radii[1], radii[0]);
}

}  // namespace
}  // namespace pkhsim::plot
