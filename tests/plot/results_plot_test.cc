#include "plot/results_plot.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <set>
#include <string>
#include <utility>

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

// A table of `cues` cues named C0, C1, ... and no compounds, `rows` rows.
ResultsTable TableOfCues(int cues, int rows) {
  ResultsTable table;
  for (int c = 0; c < cues; ++c)
    table.cue_names.push_back("C" + std::to_string(c));
  table.rows = rows;
  for (int i = 0; i < cues * rows; ++i) {
    table.v_net.push_back(0.01 * i);
    table.alpha.push_back(0.5);
  }
  return table;
}

TEST(ResultsPlotTest, ADesignsGroupHasALineAtEveryPhaseAndItsNamesInTheTitle) {
  const ResultsTable table = TableOfCues(2, 40);
  const TableSource source{"Blocking", "Control", {20, 10, 5, 5}};
  const ResultsFigure figure =
      ResultsFigureOf(table, {LearningModel::PKHPlus, std::nullopt, source});
  for (const Panel& panel : figure.panels) {
    ASSERT_EQ(panel.dividers.size(), 3u);
    EXPECT_EQ(panel.dividers[0].x, 20.5);
    EXPECT_EQ(panel.dividers[1].x, 30.5);
    EXPECT_EQ(panel.dividers[2].x, 35.5);
    EXPECT_EQ(panel.dividers[2].label, "phase 4");
  }
  EXPECT_TRUE(figure.title.startsWith("PKH+  \u00b7  Blocking, group Control"))
      << figure.title.toStdString();
  // The built-in experiments keep their one line and their title.
  const ResultsFigure built_in =
      ResultsFigureOf(TableOfCues(4, 160), {LearningModel::PKH, 2});
  ASSERT_EQ(built_in.panels[0].dividers.size(), 1u);
  EXPECT_EQ(built_in.panels[0].dividers[0].x, 96.5);
  EXPECT_EQ(built_in.panels[0].dividers[0].label, "phase 2");
  EXPECT_TRUE(built_in.title.startsWith("PKH  \u00b7  experiment 2"));
}

TEST(ResultsPlotTest, ManyCuesGetDistinctStylesAndALegendThatFits) {
  for (const int cues : {8, 16, 20, 64}) {
    SCOPED_TRACE(cues);
    const ResultsFigure figure =
        ResultsFigureOf(TableOfCues(cues, 10), PlotContext{});
    const Panel& panel = figure.panels[0];
    std::set<std::pair<int, int>> styles;
    for (int c = 0; c < std::min(cues, kPaletteColours); ++c) {
      const CurveStyle& style = panel.curves[static_cast<std::size_t>(c)].style;
      styles.insert(
          {style.colour % kPaletteColours, style.dash % kPaletteDashes});
    }
    EXPECT_EQ(styles.size(), static_cast<std::size_t>(std::min(cues, 16)));
    EXPECT_EQ(panel.legend_title.isEmpty(), cues <= kPaletteColours);

    QImage image(kPlotWidth, kPlotHeight, QImage::Format_RGB32);
    QPainter p(&image);
    const auto geometry = DrawResultsFigure(p, image.size(), figure);
    p.end();
    // Every entry beside its own panel, inside the picture, none on another.
    const PanelGeometry& g = geometry[0];
    ASSERT_EQ(g.legend.size(), static_cast<std::size_t>(cues));
    for (std::size_t i = 0; i < g.legend.size(); ++i) {
      const QRectF& box = g.legend[i].box;
      EXPECT_GE(box.left(), g.area.right());
      EXPECT_LE(box.right(), kPlotWidth);
      EXPECT_LE(box.bottom(), g.area.bottom() + box.height()) << i;
      for (std::size_t j = 0; j < i; ++j) {
        EXPECT_FALSE(box.intersects(g.legend[j].box)) << i << " " << j;
      }
    }
  }
}

}  // namespace
}  // namespace pkhsim::plot
