#include "plot/results_plot.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <cmath>
#include <set>
#include <string>

#include "model/simulation.h"
#include "output/results_file.h"
#include "output/results_reader.h"
#include "tests/support/temp_dir.h"

namespace pkhsim::plot {
namespace {

ResultsTable TableOfRun(int experiment) {
  RunParameters params;
  params.subjects = 5;
  params.seed = 9;
  RandomSource source(9);
  const BlockCurves curves = RunExperiment(experiment, params, source);
  const CueTable names = StandardCueTable();
  return ParseResultsFile(
      FormatResultsFile({experiment, params, names, curves}, "."));
}

// Pixels within `rect` whose colour is near `colour`.
int PixelsNear(const QImage& image, const QRect& rect, QColor colour) {
  int count = 0;
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int x = rect.left(); x <= rect.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) < 30 &&
          std::abs(c.green() - colour.green()) < 30 &&
          std::abs(c.blue() - colour.blue()) < 30) {
        ++count;
      }
    }
  }
  return count;
}

TEST(ResultsPlotTest, DrawsEveryCurveInItsPanel) {
  const QImage image =
      RenderResultsPlot(TableOfRun(2), {LearningModel::PKH, 2});
  ASSERT_EQ(image.size(), QSize(kPlotWidth, kPlotHeight));
  // The three panels, stacked below the title, left of the legends.
  const int panel_height = (kPlotHeight - 90 - 80 - 2 * 70) / 3;
  for (int panel = 0; panel < 3; ++panel) {
    const QRect area(140, 90 + panel * (panel_height + 70), 1250, panel_height);
    SCOPED_TRACE(panel);
    // The first three series: black, orange, blue.
    EXPECT_GT(PixelsNear(image, area, QColor(0x00, 0x00, 0x00)), 500);
    EXPECT_GT(PixelsNear(image, area, QColor(0xE6, 0x9F, 0x00)), 500);
    EXPECT_GT(PixelsNear(image, area, QColor(0x00, 0x72, 0xB2)), 200);
  }
  // Most of the picture is background.
  EXPECT_GT(PixelsNear(image, image.rect(), Qt::white),
            kPlotWidth * kPlotHeight / 2);
}

TEST(ResultsPlotTest, WritesAPngBesideTheResultsFile) {
  testing_support::TempDir dir;
  const auto results = dir / "PKH+ Kestrovane expt1.txt";
  const auto png = PlotPathFor(results);
  EXPECT_EQ(png, dir / "PKH+ Kestrovane expt1.png");
  WritePng(png, RenderResultsPlot(TableOfRun(1), {}));
  QImage read;
  ASSERT_TRUE(read.load(QString::fromStdString(png.string()), "PNG"));
  EXPECT_EQ(read.size(), QSize(kPlotWidth, kPlotHeight));
  EXPECT_EQ(dir.Entries(), std::set<std::string>{"PKH+ Kestrovane expt1.png"});
}

TEST(ResultsPlotTest, EmptyAndOverflowingTablesStillDraw) {
  ResultsTable empty;
  empty.compound_titles = {"AY+", "AX-", "BY-"};
  EXPECT_EQ(RenderResultsPlot(empty, {}).size(),
            QSize(kPlotWidth, kPlotHeight));
  ResultsTable wild;
  wild.cue_names = {"A"};
  wild.compound_titles = {"AY+"};
  wild.rows = 3;
  wild.v_net = {1, INFINITY, NAN};
  wild.alpha = {-1.7e308, 1.7e308, 1e-320};
  wild.compounds = {NAN, NAN, NAN};
  EXPECT_EQ(RenderResultsPlot(wild, {LearningModel::PKH, 4}).size(),
            QSize(kPlotWidth, kPlotHeight));
}

}  // namespace
}  // namespace pkhsim::plot
