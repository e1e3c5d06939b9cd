/*
 * Maps observed means back onto the scale of a results figure's curves and paints them there as
 * dots with error bars. The response is undone first, so that a point and the curve it belongs to
 * can be compared directly; a value the response cannot give becomes NaN and is skipped when
 * drawing. Room for the points has to be made before the figure is drawn, because drawing fixes
 * the axis ranges, and the geometry it returns is what places the dots.
 */
#include "plot/observed_points.h"

#include <QPen>
#include <cmath>

namespace pkhsim::plot {
namespace {

constexpr double kDotRadius = 6;
constexpr double kBarCap = 6;  // half its width

// The net strength a value shows through the response, for drawing the
// value on the curves' scale; NaN where the response never reaches it.
double NetOf(fit::Response response, const fit::ResponseFit& fitted,
             double value) {
  switch (response) {
    case fit::Response::kIdentity:
      return value;
    case fit::Response::kLinear:
      // Solves value = a * net + b for net: with a = 2 and b = 1, a value of 5 gives 2. A zero
      // slope has no inverse.
      return fitted.a != 0 ? (value - fitted.b) / fitted.a : NAN;
    case fit::Response::kLogistic:
      // The log below needs a value strictly between 0 and 1; written as a negation, the test
      // turns away a NaN value too. With a = 2 and b = 1, a value of 0.5 gives (0 - 1) / 2 = -0.5.
      if (!(value > 0 && value < 1) || fitted.a == 0) return NAN;
      return (std::log(value / (1 - value)) - fitted.b) / fitted.a;
  }
  return NAN;
}

}  // namespace

std::vector<ObservedPoint> ObservedPointsOf(const fit::ObservedData& data,
                                            std::int32_t group,
                                            fit::Response response,
                                            const fit::ResponseFit& fitted) {
  std::vector<ObservedPoint> points;
  for (const fit::Observation& row : data.rows) {
    if (row.group != group) continue;
    ObservedPoint point;
    // A row without a cue must have a compound, which the next line reads without a test.
    point.panel = row.cue ? 0 : 2;
    point.colour = row.cue ? *row.cue : *row.compound;
    point.block = row.block;
    point.value = NetOf(response, fitted, row.value);
    // Each end is mapped by itself, so a logistic response makes the bar lopsided, and an end at 0
    // or 1 or beyond becomes NaN while the value may still be drawn.
    if (row.sem) {
      point.low = NetOf(response, fitted, row.value - *row.sem);
      point.high = NetOf(response, fitted, row.value + *row.sem);
    }
    points.push_back(point);
  }
  return points;
}

void MakeRoomForPoints(ResultsFigure& figure,
                       const std::vector<ObservedPoint>& points) {
  for (std::size_t panel = 0; panel < figure.panels.size(); ++panel) {
    Curve room;
    room.style.faint = true;
    for (const ObservedPoint& point : points) {
      // A negative panel turns into a huge number in the cast and so matches no panel.
      if (static_cast<std::size_t>(point.panel) != panel) continue;
      for (const std::optional<double> y :
           {std::optional<double>(point.value), point.low, point.high}) {
        if (!y) continue;
        // Each value stands alone between gaps, so no line joins them.
        room.x.insert(room.x.end(), {point.block, point.block});
        // Both vectors grow by two: a value of 0.4 at block 3 adds x 3, 3 and y 0.4, NaN.
        room.y.insert(room.y.end(), {*y, NAN});
      }
    }
    if (room.x.empty()) continue;
    figure.panels[panel].curves.push_back(std::move(room));
    if (figure.panels[panel].legend_title.isEmpty()) {
      figure.panels[panel].legend_title = QStringLiteral("dots: observed");
    }
  }
}

void DrawObservedPoints(QPainter& p,
                        const std::array<PanelGeometry, 3>& geometry,
                        const std::vector<ObservedPoint>& points) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  for (const ObservedPoint& point : points) {
    if (point.panel < 0 || point.panel >= static_cast<int>(geometry.size())) {
      continue;
    }
    const PanelGeometry& g = geometry[static_cast<std::size_t>(point.panel)];
    if (!std::isfinite(point.value)) continue;
    // Replaces the clip of the point before, which may lie on another panel; the margin keeps a
    // dot centred on the edge from being cut in half.
    p.setClipRect(
        g.area.adjusted(-kDotRadius, -kDotRadius, kDotRadius, kDotRadius));
    const QColor colour = PaletteColour(point.colour);
    const QPointF at = g.ToScreen(point.block, point.value);
    // A bar needs both ends finite; without them the dot is still drawn.
    if (point.low && point.high && std::isfinite(*point.low) &&
        std::isfinite(*point.high)) {
      const QPointF low = g.ToScreen(point.block, *point.low);
      const QPointF high = g.ToScreen(point.block, *point.high);
      p.setPen(QPen(colour, 2));
      p.drawLine(low, high);
      p.drawLine(QPointF(low.x() - kBarCap, low.y()),
                 QPointF(low.x() + kBarCap, low.y()));
      p.drawLine(QPointF(high.x() - kBarCap, high.y()),
                 QPointF(high.x() + kBarCap, high.y()));
    }
    // A white rim keeps the dot apart from the curve through it.
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(colour);
    p.drawEllipse(at, kDotRadius, kDotRadius);
  }
  p.restore();
}

QImage RenderWithPoints(const ResultsTable& table, const PlotContext& context,
                        const std::vector<ObservedPoint>& points) {
  ResultsFigure figure = ResultsFigureOf(table, context);
  MakeRoomForPoints(figure, points);
  QImage image(kPlotWidth, kPlotHeight, QImage::Format_RGB32);
  QPainter p(&image);
  const std::array<PanelGeometry, 3> geometry =
      DrawResultsFigure(p, image.size(), figure);
  DrawObservedPoints(p, geometry, points);
  p.end();
  return image;
}

}  // namespace pkhsim::plot
