#include "plot/chart.h"

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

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

struct ThinningCase {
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

// Lines are drawn through a subset of the curve's own points, in order,
// and every point left out lies within 0.3 pixels of the line drawn.
TEST(ChartTest, LinesDropOnlyPointsWithinAFractionOfAPixelOfTheDrawnLine) {
  const std::vector<ThinningCase> cases = {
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
  for (const ThinningCase& c : cases) {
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

    std::vector<QPointF> on_screen;
    for (std::size_t i = 0; i < c.y.size(); ++i) {
      if (std::isfinite(c.y[i])) {
        on_screen.push_back(g.ToScreen(curve.x[i], c.y[i]));
      }
    }
    std::size_t drawn = 0;
    std::size_t next = 0;  // the drawn points come in the curve's order
    for (const PaintedStroke& s : strokes) {
      for (const QPointF& point : s.points) {
        // Each run starts where the one before ended.
        if (next > 0 && point == on_screen[next - 1]) continue;
        const auto at = std::find(on_screen.begin() + static_cast<long>(next),
                                  on_screen.end(), point);
        ASSERT_NE(at, on_screen.end()) << point.x() << "," << point.y();
        next = static_cast<std::size_t>(at - on_screen.begin()) + 1;
        ++drawn;
      }
    }
    for (const QPointF& point : on_screen) {
      EXPECT_LE(DistanceToStrokes(point, strokes), 0.3 + 1e-9)
          << point.x() << "," << point.y();
    }
    EXPECT_LE(static_cast<double>(drawn),
              c.most_drawn * static_cast<double>(on_screen.size()));
  }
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
    if (s.pen.color() != QColor(0xB2, 0xB2, 0xB2)) continue;  // 70 % white
    ++faint;
    EXPECT_TRUE(s.pen.isCosmetic());
    EXPECT_LE(s.pen.widthF(), 1.0);
    EXPECT_FALSE(s.antialiased);
  }
  EXPECT_EQ(faint, 1);
}

}  // namespace
}  // namespace pkhsim::plot
