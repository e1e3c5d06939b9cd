#include "plot/chart.h"

#include <QFont>
#include <QFontMetrics>
#include <QLineF>
#include <QPen>
#include <QPolygonF>
#include <algorithm>
#include <array>
#include <cmath>

namespace pkhsim::plot {
namespace {

// Dark, distinct colours that stay readable on white: the first eight after
// Okabe and Ito, then eight more of other hues and lightness, for designs
// with many cues.
const std::array<QColor, kPaletteColours> kColours = {
    QColor(0x00, 0x00, 0x00), QColor(0xE6, 0x9F, 0x00),
    QColor(0x00, 0x72, 0xB2), QColor(0x00, 0x9E, 0x73),
    QColor(0xD5, 0x5E, 0x00), QColor(0x56, 0xB4, 0xE9),
    QColor(0xCC, 0x79, 0xA7), QColor(0x80, 0x80, 0x20),
    QColor(0x8B, 0x00, 0x00), QColor(0x4B, 0x00, 0x82),
    QColor(0x00, 0x64, 0x64), QColor(0x8B, 0x45, 0x13),
    QColor(0xFF, 0x14, 0x93), QColor(0x55, 0x6B, 0x2F),
    QColor(0x70, 0x80, 0x90), QColor(0x1E, 0x1E, 0x8C)};

// Dash patterns in pen widths, one per series: solid first.
const std::array<QList<qreal>, kPaletteDashes> kDashes = {
    QList<qreal>{},         {6, 3},  {1.5, 2.5},
    {8, 3, 1.5, 3},         {3, 3},  {12, 4},
    {8, 3, 1.5, 3, 1.5, 3}, {1.5, 5}};

// Values beyond this are not drawn.
constexpr double kLargest = 1e300;
constexpr double kPenWidth = 3;
constexpr double kFaintPenWidth = 1.5;

bool Drawable(double v) { return std::fabs(v) <= kLargest; }

std::size_t Wrapped(int index, std::size_t size) {
  const auto n = static_cast<int>(size);
  return static_cast<std::size_t>(((index % n) + n) % n);
}

QPen PenOf(const CurveStyle& style) {
  QColor colour = kColours[Wrapped(style.colour, kColours.size())];
  if (style.faint) {
    // Pale, but opaque: an opaque stroke fills much faster than a blended
    // one, and faint curves double the curves drawn.
    constexpr int kWhite = 70;  // percent
    colour = QColor((colour.red() * (100 - kWhite) + 255 * kWhite) / 100,
                    (colour.green() * (100 - kWhite) + 255 * kWhite) / 100,
                    (colour.blue() * (100 - kWhite) + 255 * kWhite) / 100);
  }
  QPen pen(colour, style.faint ? kFaintPenWidth : kPenWidth);
  pen.setCapStyle(Qt::FlatCap);
  // A faint curve is a backdrop, a line of one device pixel or two: drawn
  // by the painter's fast path for thin lines.
  if (style.faint) pen.setCosmetic(true);
  const QList<qreal>& dashes = kDashes[Wrapped(style.dash, kDashes.size())];
  if (!dashes.isEmpty() && !style.faint) pen.setDashPattern(dashes);
  return pen;
}

// Tick step of about a fifth of `span`: 1, 2 or 5 times a power of ten.
double NiceStep(double span) {
  const double rough = span / 5;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (const double m : {1.0, 2.0, 5.0}) {
    if (rough <= m * power) return m * power;
  }
  return 10 * power;
}

QString TickText(double value, double step) {
  if (std::fabs(value) < step * 1e-9) value = 0;
  const int decimals =
      step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  return QString::number(value, 'f', std::clamp(decimals, 0, 10));
}

// Ticks from `from` to `to`, at most a dozen.
std::vector<double> Ticks(double from, double to, double step) {
  std::vector<double> at;
  for (double t = from; t <= to + step * 1e-9 && at.size() < 12; t += step) {
    at.push_back(t);
  }
  return at;
}

// A curve as the painter gets it: lines in short runs of points, or, with
// more points than half the plot area's pixel columns, a column of ink per
// pixel from its lowest to its highest value (and on to where the curve
// comes from the column before). Both draw the same ink as every segment,
// in time linear in the points, where stroking thousands of crossing wide
// segments costs the painter seconds.
struct CurveShape {
  std::vector<QPolygonF> pieces;  // of lines
  std::vector<QRectF> columns;    // of dense curves
};

CurveShape ShapeOf(const Curve& curve, const PanelGeometry& g,
                   double pen_width) {
  CurveShape shape;
  const std::size_t n = std::min(curve.x.size(), curve.y.size());
  if (2 * n <= static_cast<std::size_t>(g.area.width())) {
    bool drawing = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (!Drawable(curve.y[i]) || (g.log_x && !(curve.x[i] > 0))) {
        drawing = false;
        continue;
      }
      if (!drawing) shape.pieces.emplace_back();
      shape.pieces.back().append(g.ToScreen(curve.x[i], curve.y[i]));
      drawing = true;
    }
    return shape;
  }
  bool open = false;    // a column is being gathered
  bool joined = false;  // and the curve runs on from the column before
  double column = 0, top = 0, bottom = 0, last = 0;
  const auto close = [&] {
    if (!open) return;
    // As wide as the pen, so that a steep stretch is as thick as a line.
    shape.columns.emplace_back(column + 0.5 - pen_width / 2,
                               top - pen_width / 2, pen_width,
                               bottom - top + pen_width);
    open = false;
  };
  for (std::size_t i = 0; i < n; ++i) {
    if (!Drawable(curve.y[i]) || (g.log_x && !(curve.x[i] > 0))) {
      close();
      joined = false;
      continue;
    }
    const QPointF point = g.ToScreen(curve.x[i], curve.y[i]);
    const double x = std::floor(point.x());
    if (open && x != column) {
      close();
      joined = true;
    }
    if (!open) {
      open = true;
      column = x;
      top = bottom = joined ? last : point.y();
    }
    top = std::min(top, point.y());
    bottom = std::max(bottom, point.y());
    last = point.y();
  }
  close();
  return shape;
}

// Lines go in short runs, for the reason given above; the dash pattern
// carries on from run to run.
void DrawCurve(QPainter& p, QPen pen, const CurveShape& shape) {
  constexpr qsizetype kRun = 32;
  for (const QPolygonF& piece : shape.pieces) {
    if (piece.size() == 1) {
      QPen dot = pen;
      dot.setCapStyle(Qt::RoundCap);
      dot.setWidthF(pen.widthF() * 2);
      p.setPen(dot);
      p.drawPoint(piece[0]);
      continue;
    }
    double offset = 0;
    for (qsizetype start = 0; start + 1 < piece.size(); start += kRun - 1) {
      const QPolygonF run = piece.mid(start, kRun);
      pen.setDashOffset(offset);
      p.setPen(pen);
      p.drawPolyline(run);
      for (qsizetype k = 1; k < run.size(); ++k) {
        offset += QLineF(run[k - 1], run[k]).length() / pen.widthF();
      }
    }
  }
  for (const QRectF& column : shape.columns) p.fillRect(column, pen.color());
}

}  // namespace

int LegendRowsFitting(int height, bool titled) {
  // The first entry's middle is 14 pixels below the top (one line lower
  // under a title); an entry fits while its lower half stays beside the
  // panel.
  QFont font;
  font.setPixelSize(20);
  const int line_height = QFontMetrics(font).height() + 6;
  const int room = height - 14 - (titled ? line_height : 0) - line_height / 2;
  return std::max(1, room / line_height + 1);
}

QPointF PanelGeometry::ToScreen(double x, double y) const {
  const double t = log_x ? std::log10(x) : x;
  return {area.left() + (t - x_low) / (x_high - x_low) * area.width(),
          area.bottom() - (y - y_low) / (y_high - y_low) * area.height()};
}

double PanelGeometry::XAt(double screen_x) const {
  const double t =
      x_low + (screen_x - area.left()) / area.width() * (x_high - x_low);
  return log_x ? std::pow(10.0, t) : t;
}

double PanelGeometry::YAt(double screen_y) const {
  return y_low + (area.bottom() - screen_y) / area.height() * (y_high - y_low);
}

PanelGeometry DrawPanel(QPainter& p, const QRect& area, const Panel& panel) {
  PanelGeometry g;
  g.area = area;
  g.log_x = panel.log_x;
  const auto shown = [&panel](const Curve& c) {
    return panel.hidden.count(c.name) == 0;
  };

  // The ranges, widened when flat, of the values that can be drawn: beyond
  // kLargest (say, on the way to an overflow) a curve leaves the panel, and
  // the ranges and their ticks stay finite.
  double low = INFINITY, high = -INFINITY;
  double x_low = INFINITY, x_high = -INFINITY;
  for (const Curve& c : panel.curves) {
    const std::size_t n = std::min(c.x.size(), c.y.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (panel.log_x && !(c.x[i] > 0)) continue;
      const double t = panel.log_x ? std::log10(c.x[i]) : c.x[i];
      if (std::isfinite(t)) {
        x_low = std::min(x_low, t);
        x_high = std::max(x_high, t);
      }
      if (shown(c) && Drawable(c.y[i])) {
        low = std::min(low, c.y[i]);
        high = std::max(high, c.y[i]);
      }
    }
  }
  if (!(low <= high)) low = 0, high = 1;
  if (high - low < 1e-12 * std::max(1.0, std::fabs(high))) {
    const double pad = std::max(0.5, std::fabs(high) * 0.1);
    low -= pad;
    high += pad;
  }
  const double y_step = NiceStep(high - low);
  g.y_low = std::floor(low / y_step) * y_step;
  g.y_high = std::ceil(high / y_step) * y_step;
  if (!(x_low <= x_high)) x_low = 0, x_high = 1;
  if (x_high - x_low < 1e-12 * std::max(1.0, std::fabs(x_high))) {
    // One point, or all at one x: a little room either side.
    const double pad =
        panel.log_x ? 0.5 : std::max(0.5, std::fabs(x_high) * 0.1);
    x_low -= pad;
    x_high += pad;
  }
  g.x_low = x_low;
  g.x_high = x_high;

  QFont font = p.font();
  font.setPixelSize(20);
  font.setBold(false);
  p.setFont(font);
  const QFontMetrics metrics(font);

  // Grid and ticks. On a log axis: the powers of ten, or 1, 2 and 5 times
  // them, whichever gives a handful.
  std::vector<double> x_ticks;  // in axis units (log10 on a log axis)
  double x_step = 1;
  if (panel.log_x) {
    for (double k = std::ceil(x_low - 1e-9); k <= x_high + 1e-9; ++k) {
      x_ticks.push_back(k);
    }
    if (x_ticks.size() < 3) {
      x_ticks.clear();
      for (double k = std::floor(x_low) - 1; k <= x_high + 1; ++k) {
        for (const double m : {1.0, 2.0, 5.0}) {
          const double t = k + std::log10(m);
          if (t >= x_low - 1e-9 && t <= x_high + 1e-9) x_ticks.push_back(t);
        }
      }
    }
  } else {
    x_step = NiceStep(x_high - x_low);
    x_ticks = Ticks(std::ceil(x_low / x_step - 1e-9) * x_step, x_high, x_step);
  }
  const std::vector<double> y_ticks = Ticks(g.y_low, g.y_high, y_step);
  const auto screen_x = [&](double t) {
    return area.left() + (t - x_low) / (x_high - x_low) * area.width();
  };
  p.setPen(QPen(QColor(0xDD, 0xDD, 0xDD), 1));
  for (const double y : y_ticks) {
    const double sy = g.ToScreen(1, y).y();
    p.drawLine(QPointF(area.left(), sy), QPointF(area.right(), sy));
  }
  for (const double t : x_ticks) {
    p.drawLine(QPointF(screen_x(t), area.top()),
               QPointF(screen_x(t), area.bottom()));
  }
  p.setPen(Qt::black);
  for (const double y : y_ticks) {
    p.drawText(QRectF(area.left() - 110, g.ToScreen(1, y).y() - 14, 100, 28),
               Qt::AlignRight | Qt::AlignVCenter, TickText(y, y_step));
  }
  for (const double t : x_ticks) {
    QString text;
    if (panel.log_x) {
      const double value = std::pow(10.0, t);
      text = QString::number(value, 'g', 3);
    } else {
      text = TickText(t, x_step);
    }
    p.drawText(QRectF(screen_x(t) - 60, area.bottom() + 6, 120, 26),
               Qt::AlignHCenter | Qt::AlignTop, text);
  }
  p.drawRect(area);

  // Axis labels.
  p.save();
  p.translate(area.left() - 100, area.center().y());
  p.rotate(-90);
  font.setPixelSize(22);
  font.setBold(true);
  p.setFont(font);
  p.drawText(QRectF(-area.height() / 2.0, -30, area.height(), 30),
             Qt::AlignCenter, panel.y_label);
  p.restore();
  if (!panel.x_label.isEmpty()) {
    p.setFont(font);
    p.drawText(QRectF(area.left(), area.bottom() + 34, area.width(), 30),
               Qt::AlignCenter, panel.x_label);
  }
  font.setBold(false);
  font.setPixelSize(20);
  p.setFont(font);

  // Many phases put their dividers close together: a label is drawn only
  // where it clears the one before, so that none is written over another.
  double labels_end = -INFINITY;
  for (const Divider& divider : panel.dividers) {
    const double t = panel.log_x ? std::log10(divider.x) : divider.x;
    if (!(t > x_low && t < x_high)) continue;
    const double x = screen_x(t);
    p.setPen(QPen(QColor(0x55, 0x55, 0x55), 2, Qt::DashLine));
    p.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    const QRectF box(x + 6, area.top() + 4,
                     metrics.horizontalAdvance(divider.label) + 8,
                     metrics.height());
    if (box.left() < labels_end) continue;
    p.fillRect(box, QColor(255, 255, 255, 220));
    p.setPen(QColor(0x55, 0x55, 0x55));
    p.drawText(box, Qt::AlignCenter, divider.label);
    labels_end = box.right() + 4;
  }

  // Curves: the faint ones first, behind the others.
  p.save();
  p.setClipRect(area.adjusted(-2, -2, 2, 2));
  p.setRenderHint(QPainter::Antialiasing, true);
  // Faint curves are a backdrop: solid and without smoothing, which costs
  // the painter a fraction of a smoothed dashed line.
  for (const bool faint : {true, false}) {
    p.setRenderHint(QPainter::Antialiasing, !faint);
    for (const Curve& c : panel.curves) {
      if (c.style.faint != faint || !shown(c)) continue;
      const QPen pen = PenOf(c.style);
      DrawCurve(p, pen, ShapeOf(c, g, pen.widthF()));
    }
  }
  p.restore();

  // Legend to the right of the panel: one entry per name, in the style of
  // its first curve that is not faint.
  const int line_height = metrics.height() + 6;
  double legend_top = area.top() + 14;
  if (!panel.legend_title.isEmpty()) {
    p.setPen(Qt::black);
    p.drawText(QRectF(area.right() + 20, legend_top - line_height / 2.0,
                      panel.legend_width - 20, line_height),
               Qt::AlignLeft | Qt::AlignVCenter, panel.legend_title);
    legend_top += line_height;
  }
  std::vector<const Curve*> entries;
  for (const Curve& c : panel.curves) {
    if (c.style.faint) continue;
    const bool known =
        std::any_of(entries.begin(), entries.end(),
                    [&c](const Curve* e) { return e->name == c.name; });
    if (!known) entries.push_back(&c);
  }
  // Column-major: entry i at row i % rows of column i / rows. Narrow
  // columns draw a shorter sample of the line and shorten long names.
  const int columns = std::max(1, panel.legend_columns);
  const int column_width = panel.legend_width / columns;
  const bool narrow = columns > 1;
  const int indent = narrow ? 8 : 20;  // before the sample
  const int gap = narrow ? 4 : 10;     // between the sample and the name
  const int sample = narrow ? std::min(40, column_width / 4) : 60;
  const std::size_t rows = std::max<std::size_t>(
      1, (entries.size() + static_cast<std::size_t>(columns) - 1) /
             static_cast<std::size_t>(columns));
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Curve& c = *entries[i];
    const double y = legend_top + static_cast<double>(i % rows) * line_height;
    const int left = area.right() + static_cast<int>(i / rows) * column_width;
    const bool hidden = !shown(c);
    QPen pen = PenOf(c.style);
    if (hidden) pen.setColor(QColor(0xBB, 0xBB, 0xBB));
    p.setPen(pen);
    p.drawLine(QPointF(left + indent, y), QPointF(left + indent + sample, y));
    p.setPen(hidden ? QColor(0xAA, 0xAA, 0xAA) : QColor(Qt::black));
    const QRectF text(left + indent + sample + gap, y - line_height / 2.0,
                      column_width - indent - sample - gap - 2, line_height);
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
               !narrow ? c.name
                       : metrics.elidedText(c.name, Qt::ElideRight,
                                            static_cast<int>(text.width())));
    g.legend.push_back(
        {c.name, QRectF(left + indent - 6, y - line_height / 2.0,
                        column_width - indent + 6, line_height)});
  }
  p.restore();
  return g;
}

}  // namespace pkhsim::plot
