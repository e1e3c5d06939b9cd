#include "plot/chart.h"

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/drawn_text.h"
#include "tests/support/painted_strokes.h"

namespace pkhsim::plot {
namespace {

using testing_support::PaintedStroke;
using testing_support::PaintedStrokes;

const QRect kArea(130, 40, 1000, 300);

// The distance from `p` to the nearest segment of `strokes`.
double DistanceToStrokes(const QPointF& p,
                         const std::vector<PaintedStroke>& strokes) {
  double nearest = INFINITY;
  for (const PaintedStroke& s : strokes) {
    for (std::size_t i = 0; i + 1 < s.points.size(); ++i) {
      const QPointF a = s.points[i];
      const QPointF ab = s.points[i + 1] - a;
      const double length2 = QPointF::dotProduct(ab, ab);
      const double t =
          length2 > 0
              ? std::clamp(QPointF::dotProduct(p - a, ab) / length2, 0.0, 1.0)
              : 0.0;
      const QPointF d = p - (a + t * ab);
      nearest = std::min(nearest, std::hypot(d.x(), d.y()));
    }
  }
  return nearest;
}

// The strokes of the curve itself: inside the plot area (the legend's
// sample line of the same pen lies right of it), in the curve's colour.
std::vector<PaintedStroke> CurveStrokes(const PaintedStrokes& device,
                                        const QColor& colour) {
  std::vector<PaintedStroke> found;
  const QRectF inside = QRectF(kArea).adjusted(-3, -3, 3, 3);
  for (const PaintedStroke& s : device.strokes()) {
    const bool in = std::all_of(s.points.begin(), s.points.end(),
                                [&](QPointF p) { return inside.contains(p); });
    if (in && s.pen.color() == colour) found.push_back(s);
  }
  return found;
}

// `strokes` (segments with square caps) each as long as its ink: half a
// pen longer at either end.
std::vector<PaintedStroke> WithCaps(std::vector<PaintedStroke> strokes) {
  for (PaintedStroke& s : strokes) {
    const QPointF a = s.points.front(), b = s.points.back();
    const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
    if (length == 0) continue;
    const QPointF half = (b - a) * (s.pen.widthF() / 2 / length);
    s.points = {a - half, b + half};
  }
  return strokes;
}

struct LineCase {
  std::string name;
  std::vector<double> y;
  // The most points of the curve drawn, as a share of its points.
  double most_drawn;
};

std::vector<double> Values(int n, double (*f)(int)) {
  std::vector<double> y;
  for (int i = 0; i < n; ++i) y.push_back(f(i));
  return y;
}

// A curve's ink runs within 0.3 pixels of the line through its own
// points, and every point lies that close to it: the points that close to
// the line drawn past them are dropped.
TEST(ChartTest, LinesDropOnlyPointsWithinAFractionOfAPixelOfTheDrawnLine) {
  const std::vector<LineCase> cases = {
      {"a smooth rise",
       Values(400, [](int i) { return 1 - std::exp(-i / 60.0); }), 0.3},
      {"flat, a step, flat",
       Values(400, [](int i) { return i < 200 ? 0.0 : 1.0; }), 0.05},
      {"a zigzag", Values(400, [](int i) { return (i % 2) * 1.0; }), 1.0},
      {"gaps",
       Values(400,
              [](int i) { return i % 100 == 50 ? NAN : std::sin(i / 30.0); }),
       0.5},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    Panel panel;
    Curve curve;
    curve.name = QStringLiteral("A");
    for (std::size_t i = 0; i < c.y.size(); ++i) {
      curve.x.push_back(static_cast<double>(i + 1));
    }
    curve.y = c.y;
    panel.curves.push_back(curve);
    PaintedStrokes device(QSize(1600, 400));
    QPainter p(&device);
    const PanelGeometry g = DrawPanel(p, kArea, panel);
    p.end();
    const std::vector<PaintedStroke> strokes =
        CurveStrokes(device, QColor(Qt::black));
    ASSERT_FALSE(strokes.empty());

    // The line through every point, piece by piece between the gaps.
    std::vector<PaintedStroke> data(1);
    std::vector<QPointF> points;
    for (std::size_t i = 0; i < c.y.size(); ++i) {
      if (!std::isfinite(c.y[i])) {
        data.emplace_back();
        continue;
      }
      points.push_back(g.ToScreen(curve.x[i], c.y[i]));
      data.back().points.push_back(points.back());
    }
    std::set<std::pair<double, double>> drawn;
    for (const PaintedStroke& s : strokes) {
      EXPECT_EQ(s.pen.capStyle(), Qt::SquareCap);
      for (const QPointF& point : s.points) {
        EXPECT_LE(DistanceToStrokes(point, data), 0.3 + 1e-9)
            << point.x() << "," << point.y();
        drawn.insert({point.x(), point.y()});
      }
    }
    const std::vector<PaintedStroke> ink = WithCaps(strokes);
    for (const QPointF& point : points) {
      EXPECT_LE(DistanceToStrokes(point, ink), 0.3 + 1e-9)
          << point.x() << "," << point.y();
    }
    EXPECT_LE(static_cast<double>(drawn.size()),
              c.most_drawn * static_cast<double>(points.size()) + 2);
  }
}

// A dashed line's ink covers its pattern's share of the line: a dash of 6
// pen widths and a gap of 3, two thirds.
TEST(ChartTest, DashesAreCutAlongTheLine) {
  Panel panel;
  Curve curve;
  curve.name = QStringLiteral("A");
  for (int i = 0; i < 300; ++i) {
    curve.x.push_back(i);
    curve.y.push_back(i);  // many points on one straight line
  }
  curve.style.dash = 1;
  panel.curves.push_back(curve);
  PaintedStrokes device(QSize(1600, 400));
  QPainter p(&device);
  const PanelGeometry g = DrawPanel(p, kArea, panel);
  p.end();
  double inked = 0;
  for (const PaintedStroke& s : WithCaps(CurveStrokes(device, Qt::black))) {
    inked += std::hypot(s.points[1].x() - s.points[0].x(),
                        s.points[1].y() - s.points[0].y());
  }
  const QPointF from = g.ToScreen(0, 0), to = g.ToScreen(299, 299);
  const double length = std::hypot(to.x() - from.x(), to.y() - from.y());
  const double pen = 3;  // logical pixels
  EXPECT_NEAR(inked, length * 2 / 3, 6 * pen);
}

// Faint curves are lines of one device pixel, without smoothing: the
// painter's fast path.
TEST(ChartTest, FaintCurvesAreDrawnWithThinCosmeticPens) {
  Panel panel;
  Curve curve;
  curve.name = QStringLiteral("A");
  curve.x = {1, 2, 3, 4};
  curve.y = {0, 1, 0, 1};
  curve.style.faint = true;
  panel.curves.push_back(curve);
  PaintedStrokes device(QSize(1600, 400));
  QPainter p(&device);
  DrawPanel(p, kArea, panel);
  p.end();
  int faint = 0;
  for (const PaintedStroke& s : device.strokes()) {
    if (s.pen.color() == QColor(Qt::black) || s.pen.widthF() > 2) {
      ADD_FAILURE() << "a stroke in the curve's own colour or a wide pen";
    }
    if (s.pen.color() != QColor(0x99, 0x99, 0x99)) continue;  // 60 % white
    ++faint;
    EXPECT_TRUE(s.pen.isCosmetic());
    EXPECT_LE(s.pen.widthF(), 1.0);
    EXPECT_FALSE(s.antialiased);
  }
  EXPECT_EQ(faint, 1);
}

// The y axis hugs the values at any height: the range is theirs rounded
// out to a tenth or so of their span, and a lower panel gets fewer ticks,
// at least two, their labels apart; its range grows, if at all, only as
// far as the second tick.
TEST(ChartTest, TheYRangeStaysTightToTheValuesAtAnyHeight) {
  const struct {
    std::vector<double> y;
    double low, high;  // the range expected
  } cases[] = {
      // Observed from 0.00 ± 0.03 to 0.57 ± 0.03.
      {{-0.03, 0.2, 0.6}, -0.1, 0.6},
      {{0, 0.5, 1.1}, 0, 1.2},
      {{0.62, 0.9, 1.09}, 0.6, 1.1},
      {{0, 0.3, 0.57}, 0, 0.6},
  };
  for (const auto& c : cases) {
    for (const int height : {600, 300, 120, 80, 60}) {
      SCOPED_TRACE(testing::Message() << c.y.back() << " at " << height);
      Panel panel;
      Curve curve;
      curve.name = QStringLiteral("A");
      for (std::size_t i = 0; i < c.y.size(); ++i) {
        curve.x.push_back(static_cast<double>(i + 1));
      }
      curve.y = c.y;
      panel.curves.push_back(curve);
      const QRect area(130, 40, 600, height);
      testing_support::TextRecorder device(QSize(900, height + 120));
      QPainter p(&device);
      const PanelGeometry g = DrawPanel(p, area, panel);
      p.end();
      // Where the range must reach a second tick, it reaches no farther
      // than the nearest one.
      const double most = (c.high - c.low) / 5 + 1e-9;
      EXPECT_LE(g.y_high, c.high + most);
      EXPECT_GE(g.y_low, c.low - most);
      if (height >= 120) {
        EXPECT_NEAR(g.y_low, c.low, 1e-9);
        EXPECT_NEAR(g.y_high, c.high, 1e-9);
      }
      // The y ticks' labels: right-aligned, ending left of the area.
      std::vector<double> ticks;
      for (const testing_support::DrawnText& text : device.texts()) {
        if (text.box.right() < area.left() && !text.bold && !text.upright) {
          ticks.push_back(text.box.center().y());
        }
      }
      std::sort(ticks.begin(), ticks.end());
      ASSERT_GE(ticks.size(), 2u);
      EXPECT_LE(ticks.size(), 7u);
      for (std::size_t i = 1; i < ticks.size(); ++i) {
        EXPECT_GE(ticks[i] - ticks[i - 1], 26 - 1e-6);
      }
    }
  }
}

// Items wrap only between them, at every width: a line before the last
// ends in the separator's mark, the next begins with a whole item; an item
// wider than a line by itself breaks at its spaces, and the room's last
// line ends in "…" when the items do not fit.
TEST(ChartTest, ItemsWrapOnlyBetweenThem) {
  QFont font;
  font.setPixelSize(20);
  const QFontMetrics metrics(font);
  const QString dot = QStringLiteral("  \u00b7  ");
  const QStringList caption = {"PKH+",        "gamma 0.1",      "beta_e 0.1",
                               "beta_i 0.05", "startalpha 0.5", "lambda 1",
                               "20 subjects", "seed 4242"};
  for (const QString& separator :
       {dot, QStringLiteral(" \u00b7 "), QStringLiteral(", ")}) {
    const QString mark =
        separator.trimmed() == "," ? QStringLiteral(",") : " \u00b7";
    for (int width = 160; width <= 1200; width += 7) {
      SCOPED_TRACE(testing::Message()
                   << width << " '" << separator.toStdString() << "'");
      const QStringList lines =
          WrappedItems(metrics, caption, separator, width, 8);
      QStringList items;
      for (qsizetype i = 0; i < lines.size(); ++i) {
        EXPECT_LE(metrics.horizontalAdvance(lines[i]), width) << i;
        QString line = lines[i];
        if (i + 1 < lines.size()) {
          ASSERT_TRUE(line.endsWith(mark)) << line.toStdString();
          line.chop(mark.size());
        }
        items << line.split(separator);
      }
      EXPECT_EQ(items, caption);
    }
  }
  // An item wider than the line: at its spaces, the next item on after it.
  const QStringList wide = {
      "Experiment 2", "compounds after the last block of phase 2", "seed 7"};
  const int width = metrics.horizontalAdvance("compounds after the last ·");
  const QStringList lines = WrappedItems(metrics, wide, dot, width, 5);
  EXPECT_EQ(lines,
            (QStringList{"Experiment 2 \u00b7", "compounds after the last",
                         "block of phase 2" + dot + "seed 7"}));
  // Too few lines: the last cut short.
  const QStringList cut = WrappedItems(metrics, caption, dot, 300, 2);
  ASSERT_EQ(cut.size(), 2);
  EXPECT_TRUE(cut[1].endsWith("\u2026")) << cut[1].toStdString();
  EXPECT_LE(metrics.horizontalAdvance(cut[1]), 300);
}

}  // namespace
}  // namespace pkhsim::plot
