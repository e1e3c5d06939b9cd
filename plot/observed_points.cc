/*
 * Turns rows of observed data into dots with error bars and lays them over a results figure, whose
 * curves it can first map onto the data's scale. The same points serve twice: before layout they
 * widen the figure's y ranges, and afterwards they are painted with the panel geometry the layout
 * gave. They stay on the observed scale throughout, so a fitted response is applied to curves and
 * bands, not to points. A dot matches its curve's colour only if the figure is coloured in the
 * design's order too.
 */
#include "plot/observed_points.h"

#include <QPen>
#include <algorithm>
#include <cmath>
#include <string>

#include "plot/readable_number.h"

namespace pkhsim::plot {
namespace {

// A dot's radius: a 32nd of its panel's height, between these, so that on
// a small panel it leaves the bars beside it to be seen.
constexpr double kLargestDotRadius = 6;
constexpr double kSmallestDotRadius = 2.5;
// A panel 160 high gives a radius of 5; from 192 up it stays at 6, and from 80 down at 2.5.
constexpr double kPanelHeightsPerDot = 32;
// A bar's cap reaches this far beyond the dot either side.
constexpr double kCapBeyondDot = 3;

// A name not in `order` gets the place just past its end, order.size().
int PlaceOf(const std::vector<std::string>& order, const std::string& name) {
  const auto at = std::find(order.begin(), order.end(), name);
  return static_cast<int>(at - order.begin());
}

}  // namespace

std::vector<ObservedPoint> ObservedPointsOf(const fit::ObservedData& data,
                                            const Design& design,
                                            std::int32_t group) {
  std::vector<ObservedPoint> points;
  // Groups count from 1, so 0 or a number past the last group gives no points rather than an index
  // out of range.
  if (group < 1 || group > static_cast<std::int32_t>(design.groups.size())) {
    return points;
  }
  const DesignGroup& of = design.groups[static_cast<std::size_t>(group - 1)];
  const std::vector<std::int32_t> cues = CueColumnsOf(of);
  const std::vector<ReportedCompound> compounds =
      ReportedCompoundsOf(design, of);
  const ColourOrder colours = ColourOrderOf(design);
  for (const fit::Observation& row : data.rows) {
    if (row.group != group) continue;
    ObservedPoint point;
    // A row without a cue must have a compound, since `row.compound` is dereferenced unchecked
    // below. A column number past the group's own columns makes at() throw std::out_of_range.
    point.panel = row.cue ? 0 : 2;
    // A cue's colour is its place in the design's cues, which its column
    // names.
    point.colour =
        row.cue
            ? cues.at(static_cast<std::size_t>(*row.cue))
            : PlaceOf(
                  colours.compounds,
                  compounds.at(static_cast<std::size_t>(*row.compound)).title);
    point.block = row.block;
    point.value = row.value;
    // Both ends are set together or not at all: a value of 0.5 with a sem of 0.1 gives 0.4 and
    // 0.6.
    if (row.sem) {
      point.low = row.value - *row.sem;
      point.high = row.value + *row.sem;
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
      if (static_cast<std::size_t>(point.panel) != panel) continue;
      for (const std::optional<double> y :
           {std::optional<double>(point.value), point.low, point.high}) {
        if (!y) continue;
        // Each value stands alone between gaps, so no line joins them.
        room.x.insert(room.x.end(), {point.block, point.block});
        room.y.insert(room.y.end(), {*y, NAN});
      }
    }
    // A panel without points keeps its y range and legend title as they were.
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
  // The clip, pens, brush and render hint set below are undone by the restore() at the end, so the
  // caller's painter comes back unchanged.
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  for (const ObservedPoint& point : points) {
    if (point.panel < 0 || point.panel >= static_cast<int>(geometry.size())) {
      continue;
    }
    const PanelGeometry& g = geometry[static_cast<std::size_t>(point.panel)];
    if (g.area.isEmpty() || !std::isfinite(point.value)) continue;
    const double radius = std::clamp(g.area.height() / kPanelHeightsPerDot,
                                     kSmallestDotRadius, kLargestDotRadius);
    const double cap = radius + kCapBeyondDot;  // half its width
    // Each call replaces the clip of the point before. The margin of `cap` lets a dot or cap on
    // the panel's edge show whole, while a bar running far outside is cut off.
    p.setClipRect(g.area.adjusted(-cap, -cap, cap, cap));
    const QColor colour = PaletteColour(point.colour);
    const QPointF at = g.ToScreen(point.block, point.value);
    // A bar needs both ends finite; otherwise the dot is drawn alone.
    const bool barred = point.low && point.high && std::isfinite(*point.low) &&
                        std::isfinite(*point.high);
    QPointF low, high;
    const QPen bar_pen(colour, radius < kLargestDotRadius ? 1.5 : 2);
    if (barred) {
      low = g.ToScreen(point.block, *point.low);
      high = g.ToScreen(point.block, *point.high);
      p.setPen(bar_pen);
      p.drawLine(low, high);
    }
    // A white rim keeps the dot apart from the curve through it.
    p.setPen(QPen(Qt::white, radius < kLargestDotRadius ? 1 : 2));
    p.setBrush(colour);
    p.drawEllipse(at, radius, radius);
    if (barred) {
      // Over the dot, so that a bar shorter than the dot still shows its
      // ends.
      p.setPen(bar_pen);
      p.drawLine(QPointF(low.x() - cap, low.y()),
                 QPointF(low.x() + cap, low.y()));
      p.drawLine(QPointF(high.x() - cap, high.y()),
                 QPointF(high.x() + cap, high.y()));
    }
  }
  p.restore();
}

ResultsFigure FitFigureOf(const ResultsTable& table, const PlotContext& context,
                          const std::vector<ObservedPoint>& points,
                          fit::Response response,
                          const fit::ResponseFit& fitted,
                          const FigureChoice& choice) {
  ResultsFigure figure = ResultsFigureOf(table, context, choice);
  // Under the identity response the curves are already on the data's scale, so figure, labels and
  // caption stay as they are.
  if (response != fit::Response::kIdentity) {
    const auto respond = [&](double v) {
      return fit::Respond(response, fitted.a, fitted.b, v);
    };
    // The notes of curves on top of one another still hold: a monotone
    // response keeps the same curves together.
    for (const std::size_t panel : {std::size_t{0}, std::size_t{2}}) {
      Panel& drawn = figure.panels[panel];
      for (Curve& curve : drawn.curves) {
        for (double& y : curve.y) y = respond(y);
      }
      for (Band& band : drawn.bands) {
        for (std::size_t i = 0; i < band.low.size(); ++i) {
          const double low = respond(band.low[i]);
          const double high = respond(band.high[i]);
          // A falling response swaps a band's edges: with a = -2 and b = 1, a linear one takes 0.2
          // and 0.5 to 0.6 and 0, so the lower edge is picked again.
          band.low[i] = std::min(low, high);
          band.high[i] = std::max(low, high);
        }
      }
    }
    const bool logistic = response == fit::Response::kLogistic;
    figure.panels[0].y_label = logistic ? QStringLiteral("value, logistic of V")
                                        : QStringLiteral("value, a\u00b7V + b");
    figure.panels[2].y_label =
        logistic ? QStringLiteral("value, logistic of \u03a3V")
                 : QStringLiteral("value, a\u00b7\u03a3V + b");
    figure.panels[0].y_label_short = QStringLiteral("value");
    figure.panels[2].y_label_short = QStringLiteral("value");
    figure.caption +=
        QStringLiteral("  \u00b7  ") +
        QString::fromUtf8(std::string(fit::ResponseName(response))) +
        QStringLiteral(" response a ") + ReadableNumber(fitted.a, 4) +
        QStringLiteral(", b ") + ReadableNumber(fitted.b, 4);
  }
  // This must follow the mapping above: the points are already on the observed scale, and the
  // curve added for them would otherwise go through the response as well.
  MakeRoomForPoints(figure, points);
  return figure;
}

}  // namespace pkhsim::plot
