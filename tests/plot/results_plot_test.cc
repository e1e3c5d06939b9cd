#include "plot/results_plot.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model/simulation.h"
#include "output/results_file.h"
#include "output/results_reader.h"
#include "tests/support/built_in_group.h"
#include "tests/support/temp_dir.h"

namespace pkhsim::plot {
namespace {

ResultsTable TableOfRun(int experiment) {
  RunParameters params;
  params.subjects = 5;
  params.seed = 9;
  RandomSource source(9);
  const BlockCurves curves = RunExperiment(experiment, params, source);
  const GroupDesign group = testing_support::BuiltInGroup(experiment);
  return ParseResultsFile(
      FormatResultsFile({experiment, params, group, curves}, "."));
}

// The palette's first colours, in the order a figure's curves take them.
const QColor kColours[] = {QColor(0x00, 0x00, 0x00), QColor(0xE6, 0x9F, 0x00),
                           QColor(0x00, 0x72, 0xB2), QColor(0x00, 0x9E, 0x73)};

bool Near(QRgb pixel, const QColor& colour) {
  return std::abs(qRed(pixel) - colour.red()) < 30 &&
         std::abs(qGreen(pixel) - colour.green()) < 30 &&
         std::abs(qBlue(pixel) - colour.blue()) < 30;
}

// The distance from `p` to the line through `points`, in pixels.
double DistanceToLine(const QPointF& p, const std::vector<QPointF>& points) {
  double nearest = INFINITY;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const QPointF a = points[i];
    const QPointF ab = points[i + 1] - a;
    const double length2 = QPointF::dotProduct(ab, ab);
    const double t =
        length2 > 0
            ? std::clamp(QPointF::dotProduct(p - a, ab) / length2, 0.0, 1.0)
            : 0.0;
    const QPointF d = p - (a + t * ab);
    nearest = std::min(nearest, std::hypot(d.x(), d.y()));
  }
  return nearest;
}

// Whether a pixel of `colour` lies within `radius` of `centre`.
bool InkNear(const QImage& image, const QPointF& centre, int radius,
             const QColor& colour) {
  const QPoint c = centre.toPoint();
  for (int y = c.y() - radius; y <= c.y() + radius; ++y) {
    for (int x = c.x() - radius; x <= c.x() + radius; ++x) {
      if (image.valid(x, y) && Near(image.pixel(x, y), colour)) return true;
    }
  }
  return false;
}

TEST(ResultsPlotTest, DrawsEachCurveWhereItsValuesMapTo) {
  const ResultsTable table = TableOfRun(2);
  const PlotContext context{LearningModel::PKH, 2};
  const QImage image = RenderResultsPlot(table, context);
  ASSERT_EQ(image.size(), QSize(kPlotWidth, kPlotHeight));
  // Where the panels and their scales went: the same figure drawn at the
  // same size.
  const ResultsFigure figure = ResultsFigureOf(table, context);
  QImage scratch(image.size(), QImage::Format_RGB32);
  QPainter painter(&scratch);
  const std::array<PanelGeometry, 3> geometry =
      DrawResultsFigure(painter, scratch.size(), figure);
  painter.end();

  // The three panels: every cue's v_net, every cue's alpha, the compounds.
  const std::array<std::size_t, 3> curves = {table.cue_names.size(),
                                             table.cue_names.size(),
                                             table.compound_titles.size()};
  for (std::size_t p = 0; p < 3; ++p) {
    const PanelGeometry& g = geometry[p];
    ASSERT_EQ(figure.panels[p].curves.size(), curves[p]);
    // Each curve's points where the table's values map to.
    std::vector<std::vector<double>> values(curves[p]);
    std::vector<std::vector<QPointF>> lines(curves[p]);
    for (std::size_t c = 0; c < curves[p]; ++c) {
      const auto cue = static_cast<std::int32_t>(c);
      for (std::int32_t row = 1; row <= table.rows; ++row) {
        values[c].push_back(p == 0   ? table.VNet(cue, row)
                            : p == 1 ? table.Alpha(cue, row)
                                     : table.Compound(cue, row));
        lines[c].push_back(g.ToScreen(row, values[c].back()));
      }
    }
    // The scale: blocks 1 to R across the panel, greater values higher, the
    // values' range over at least half its height.
    EXPECT_TRUE(QRectF(image.rect()).contains(g.area));
    if (p > 0) {
      EXPECT_GE(g.area.top(), geometry[p - 1].area.bottom());
    }
    std::vector<std::pair<double, double>> heights;  // value, screen y
    for (std::size_t c = 0; c < curves[p]; ++c) {
      EXPECT_DOUBLE_EQ(lines[c].front().x(), g.area.left());
      EXPECT_DOUBLE_EQ(lines[c].back().x(), g.area.right());
      for (std::int32_t row = 1; row <= table.rows; ++row) {
        heights.emplace_back(values[c][row - 1], lines[c][row - 1].y());
      }
    }
    std::sort(heights.begin(), heights.end());
    for (std::size_t i = 1; i < heights.size(); ++i) {
      if (heights[i].first > heights[i - 1].first) {
        ASSERT_LT(heights[i].second, heights[i - 1].second) << "panel " << p;
      }
    }
    EXPECT_GE(heights.front().second, g.area.top());
    EXPECT_LE(heights.back().second, g.area.bottom());
    EXPECT_GT(heights.front().second - heights.back().second,
              g.area.height() / 2);

    // Inside the frame, every pixel of a curve's colour lies on its line.
    const QRect inside = g.area.toRect().adjusted(3, 3, -3, -3);
    for (std::size_t c = 0; c < curves[p]; ++c) {
      SCOPED_TRACE(testing::Message() << "panel " << p << ", curve " << c);
      int ink = 0;
      int stray = 0;
      for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
          if (!Near(image.pixel(x, y), kColours[c])) continue;
          ++ink;
          stray += DistanceToLine(QPointF(x + 0.5, y + 0.5), lines[c]) > 4;
        }
      }
      EXPECT_GT(ink, table.rows);
      EXPECT_EQ(stray, 0);
      // And its colour is near each of its points that no curve drawn after
      // it covers: within 12 pixels, as the gaps of these curves' dashes
      // are up to 9.
      int seen = 0;
      for (const QPointF& point : lines[c]) {
        bool covered = false;
        for (std::size_t later = c + 1; later < curves[p]; ++later) {
          covered = covered || DistanceToLine(point, lines[later]) < 14;
        }
        if (covered) continue;
        EXPECT_TRUE(InkNear(image, point, 12, kColours[c]))
            << "at " << point.x() << ", " << point.y();
        ++seen;
      }
      EXPECT_GT(seen, table.rows / 4);
    }
  }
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
  // The table reports no compounds: its panel says so.
  EXPECT_EQ(figure.panels[2].legend_title, "no compounds");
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

// Both rules: a cue keeps its colour under each rule, the rule its dash;
// the legend has one entry per cue and one per rule, and at every height
// the explorer draws, it stays beside its own panel. One rule: the eight
// cues of experiment 1 each have a dash of their own.
TEST(ResultsPlotTest, BothRulesShareOneCompactLegendBesideEachPanel) {
  const ResultsTable table = TableOfRun(1);
  const ResultsFigure one =
      ResultsFigureOf({FigureLayer{&table, LearningModel::PKH, false}}, 1);
  std::set<int> dashes;
  for (const Curve& c : one.panels[0].curves) dashes.insert(c.style.dash);
  EXPECT_EQ(dashes.size(), 8u);
  EXPECT_TRUE(one.panels[0].style_entries.empty());

  const ResultsFigure both =
      ResultsFigureOf({FigureLayer{&table, LearningModel::PKH, true},
                       FigureLayer{&table, LearningModel::PKH, false},
                       FigureLayer{&table, LearningModel::PKHPlus, false}},
                      1);
  const Panel& net = both.panels[0];
  ASSERT_EQ(net.curves.size(), 24u);  // pinned, PKH, PKH+
  for (std::size_t c = 0; c < 8; ++c) {
    const Curve& pkh = net.curves[8 + c];
    const Curve& plus = net.curves[16 + c];
    EXPECT_EQ(pkh.name, QString::fromStdString(table.cue_names[c] + " PKH"));
    EXPECT_EQ(plus.name, QString::fromStdString(table.cue_names[c] + " PKH+"));
    EXPECT_EQ(EntryOf(pkh), QString::fromStdString(table.cue_names[c]));
    EXPECT_EQ(EntryOf(plus), EntryOf(pkh));
    EXPECT_EQ(pkh.style.colour, plus.style.colour);
    EXPECT_EQ(pkh.style.dash, 0);
    EXPECT_EQ(plus.style.dash, 1);
  }
  // Hiding a rule's entry hides that rule's curves, a cue's both of its.
  Panel hidden = net;
  hidden.hidden_styles = {QStringLiteral("PKH+")};
  hidden.hidden = {QStringLiteral("B")};
  for (std::size_t c = 0; c < 8; ++c) {
    const bool b = c == 1;
    EXPECT_EQ(IsShown(hidden, net.curves[8 + c]), !b);
    EXPECT_FALSE(IsShown(hidden, net.curves[16 + c]));
  }

  const std::vector<QString> entries = {"A",  "B",  "X",  "Y",   "A2",
                                        "B2", "X2", "Y2", "PKH", "PKH+"};
  // The picture, a tab of a 1366 x 768 screen, the smallest tab.
  for (const int height : {kPlotHeight, 1040, 760}) {
    SCOPED_TRACE(height);
    QImage image(kPlotWidth, height, QImage::Format_RGB32);
    QPainter p(&image);
    const auto geometry = DrawResultsFigure(p, image.size(), both);
    p.end();
    for (std::size_t i = 0; i < geometry.size(); ++i) {
      const PanelGeometry& g = geometry[i];
      if (i < 2) {
        std::vector<QString> names;
        for (const auto& entry : g.legend) names.push_back(entry.name);
        EXPECT_EQ(names, entries);
      }
      for (std::size_t k = 0; k < g.legend.size(); ++k) {
        const QRectF& box = g.legend[k].box;
        EXPECT_EQ(g.legend[k].style, k + 2 >= g.legend.size());
        EXPECT_GE(box.left(), g.area.right());
        EXPECT_LE(box.right(), kPlotWidth);
        EXPECT_GE(box.top(), g.area.top() - 1);
        EXPECT_LE(box.bottom(), g.area.bottom()) << i << " " << k;
        for (std::size_t j = 0; j < k; ++j) {
          EXPECT_FALSE(box.intersects(g.legend[j].box)) << k << " " << j;
        }
      }
    }
  }
}

}  // namespace
}  // namespace pkhsim::plot
