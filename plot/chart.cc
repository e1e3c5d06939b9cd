#include "plot/chart.h"

#include <QFont>
#include <QFontMetrics>
#include <QLineF>
#include <QPen>
#include <QPolygonF>
#include <algorithm>
#include <array>
#include <cmath>

#include "plot/readable_number.h"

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

// Where the parts of a panel go around its plot area, in logical pixels.
struct PanelLayout {
  int text_pixels;   // ticks, legend and the divider's label
  int label_pixels;  // the axis labels, in bold
  // A y tick's label, right-aligned, placed from the area's left edge and
  // the tick's height; an x tick's, centred, from the tick and the area's
  // bottom edge.
  QRectF y_tick;
  QRectF x_tick;
  // The y label's box (turned upright) ends this far left of the area; the
  // x label's starts this far below it. Both are as tall.
  int y_label_gap;
  int x_label_gap;
  int label_height;
  // The divider's label: its top left from the line's top, and the room
  // beside its text, both sides together.
  QPointF divider_label;
  int divider_padding;
  // How far past the area a curve's pen may reach.
  int clip_margin;
  // The legend, right of the area: the middle of its first line below the
  // area's top; each entry's line, its text (ending this short of the
  // legend's width) and the box a click finds it by, from the area's right
  // edge; lines the text's height apart and this much more.
  int legend_top;
  int legend_line_from;
  int legend_line_to;
  int legend_text_from;
  int legend_text_short;
  int legend_click_from;
  int legend_spacing;
};

// A legend of several columns: each narrower, its entries drawn closer.
struct NarrowLegendLayout {
  int line_from;     // from the column's left edge
  int line_longest;  // the line's length, at most; a quarter of the column
  int text_gap;      // from the line's end
  int text_short;    // the text ends this short of the column's right edge
  int click_back;    // the click box starts this far before the line
};

constexpr NarrowLegendLayout kNarrowLegend = {
    .line_from = 8,
    .line_longest = 40,
    .text_gap = 4,
    .text_short = 2,
    .click_back = 6,
};

constexpr PanelLayout kLayout = {
    .text_pixels = 20,
    .label_pixels = 22,
    .y_tick = QRectF(-110, -14, 100, 28),
    .x_tick = QRectF(-60, 6, 120, 26),
    .y_label_gap = 100,
    .x_label_gap = 34,
    .label_height = 30,
    .divider_label = QPointF(6, 4),
    .divider_padding = 8,
    .clip_margin = 2,
    .legend_top = 14,
    .legend_line_from = 20,
    .legend_line_to = 80,
    .legend_text_from = 90,
    .legend_text_short = 92,
    .legend_click_from = 14,
    .legend_spacing = 6,
};
// The axes stay within the room chart.h promises them.
static_assert(-kLayout.y_tick.left() <= kAxisWidth);
static_assert(kLayout.y_label_gap + kLayout.label_height <= kAxisWidth);
static_assert(kLayout.x_tick.bottom() <= kAxisHeight);
static_assert(kLayout.x_label_gap + kLayout.label_height <= kAxisHeight);
static_assert(kLayout.legend_text_short < kLegendWidth);

const QColor kGridInk(0xDD, 0xDD, 0xDD);
const QColor kDividerInk(0x55, 0x55, 0x55);
// Behind the divider's label, hiding the grid and the line.
const QColor kDividerLabelGround(255, 255, 255, 220);
const QColor kHiddenLineInk(0xBB, 0xBB, 0xBB);
const QColor kHiddenTextInk(0xAA, 0xAA, 0xAA);

bool Drawable(double v) { return std::fabs(v) <= kLargest; }

std::size_t Wrapped(int index, std::size_t size) {
  const auto n = static_cast<int>(size);
  return static_cast<std::size_t>(((index % n) + n) % n);
}

QPen PenOf(const CurveStyle& style) {
  QColor colour =
      style.ink ? *style.ink : kColours[Wrapped(style.colour, kColours.size())];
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

bool Shown(const Panel& panel, const Curve& curve) {
  return panel.hidden.count(curve.name) == 0;
}

struct FittedRanges {
  PanelGeometry geometry;  // the ranges, no legend yet
  double y_step;           // of the y ticks
};

// The ranges, widened when flat, of the values that can be drawn: beyond
// kLargest (say, on the way to an overflow) a curve leaves the panel, and
// the ranges and their ticks stay finite. The y range is rounded out to
// whole tick steps.
FittedRanges FitRanges(const QRect& area, const Panel& panel) {
  PanelGeometry g;
  g.area = area;
  g.log_x = panel.log_x;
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
      if (Shown(panel, c) && Drawable(c.y[i])) {
        low = std::min(low, c.y[i]);
        high = std::max(high, c.y[i]);
      }
    }
  }
  for (const double y : panel.y_also) {
    if (Drawable(y)) {
      low = std::min(low, y);
      high = std::max(high, y);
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
  return {g, y_step};
}

struct AxisTicks {
  std::vector<double> x;  // in axis units (log10 on a log axis)
  double x_step = 1;      // of a linear axis
  std::vector<double> y;
  double y_step = 1;
  bool y_labelled = true;
};

// The label of the log axis's tick at 10^t.
QString LogTickText(double t) { return ReadableNumber(std::pow(10.0, t), 3); }

// Whether the labels of log ticks `at` stand clear of each other across
// the plot area.
bool LogLabelsClear(const std::vector<double>& at, const PanelGeometry& g,
                    const QFontMetrics& metrics) {
  constexpr double kGap = 12;  // pixels between two labels, at least
  const double pixels_per_unit = g.area.width() / (g.x_high - g.x_low);
  for (std::size_t i = 1; i < at.size(); ++i) {
    const double half_widths =
        (metrics.horizontalAdvance(LogTickText(at[i - 1])) +
         metrics.horizontalAdvance(LogTickText(at[i]))) /
        2.0;
    if ((at[i] - at[i - 1]) * pixels_per_unit < half_widths + kGap) {
      return false;
    }
  }
  return true;
}

// On a log axis: the powers of ten, or 1, 2 and 5 times them, whichever
// gives a handful; of many decades, every second, fifth, tenth ... power
// (the multiples of it), so that the labels stand clear of each other.
AxisTicks TicksOf(const PanelGeometry& g, double y_step,
                  const QFontMetrics& metrics) {
  AxisTicks ticks;
  if (g.log_x) {
    std::vector<double> decades;
    for (double k = std::ceil(g.x_low - 1e-9); k <= g.x_high + 1e-9; ++k) {
      decades.push_back(k);
    }
    if (decades.size() < 3) {
      for (double k = std::floor(g.x_low) - 1; k <= g.x_high + 1; ++k) {
        for (const double m : {1.0, 2.0, 5.0}) {
          const double t = k + std::log10(m);
          if (t >= g.x_low - 1e-9 && t <= g.x_high + 1e-9) ticks.x.push_back(t);
        }
      }
      if (!LogLabelsClear(ticks.x, g, metrics)) ticks.x = decades;
    } else {
      for (const double every : {1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0}) {
        ticks.x.clear();
        for (const double k : decades) {
          if (std::fmod(k, every) == 0) ticks.x.push_back(k);
        }
        if (ticks.x.size() <= 1 || LogLabelsClear(ticks.x, g, metrics)) break;
      }
      if (ticks.x.empty()) ticks.x.push_back(decades.front());
    }
  } else {
    ticks.x_step = NiceStep(g.x_high - g.x_low);
    ticks.x = Ticks(std::ceil(g.x_low / ticks.x_step - 1e-9) * ticks.x_step,
                    g.x_high, ticks.x_step);
  }
  ticks.y_step = y_step;
  ticks.y = Ticks(g.y_low, g.y_high, y_step);
  return ticks;
}

// Where `t`, in axis units, is across the screen.
double ScreenX(const PanelGeometry& g, double t) {
  return g.area.left() + (t - g.x_low) / (g.x_high - g.x_low) * g.area.width();
}

// `area` is the panel's own: its right and bottom edges are its last pixel
// column and row (where g.area's lie one beyond).
void DrawGrid(QPainter& p, const QRect& area, const PanelGeometry& g,
              const AxisTicks& ticks) {
  p.setPen(QPen(kGridInk, 1));
  for (const double y : ticks.y) {
    const double sy = g.ToScreen(1, y).y();
    p.drawLine(QPointF(area.left(), sy), QPointF(area.right(), sy));
  }
  for (const double t : ticks.x) {
    p.drawLine(QPointF(ScreenX(g, t), area.top()),
               QPointF(ScreenX(g, t), area.bottom()));
  }
}

// The tick labels and the frame; leaves the pen black.
void DrawTickLabels(QPainter& p, const QRect& area, const PanelGeometry& g,
                    const AxisTicks& ticks) {
  p.setPen(Qt::black);
  if (ticks.y_labelled) {
    for (const double y : ticks.y) {
      p.drawText(kLayout.y_tick.translated(area.left(), g.ToScreen(1, y).y()),
                 Qt::AlignRight | Qt::AlignVCenter, TickText(y, ticks.y_step));
    }
  }
  for (const double t : ticks.x) {
    const QString text = g.log_x ? LogTickText(t) : TickText(t, ticks.x_step);
    p.drawText(kLayout.x_tick.translated(ScreenX(g, t), area.bottom()),
               Qt::AlignHCenter | Qt::AlignTop, text);
  }
  p.drawRect(area);
}

// The y label upright left of the ticks, the x label (if any) below them,
// in the pen as it is; the font is left as it was.
void DrawAxisLabels(QPainter& p, const QRect& area, const Panel& panel) {
  const QFont text_font = p.font();
  QFont font = text_font;
  font.setPixelSize(kLayout.label_pixels);
  font.setBold(true);
  p.save();
  p.translate(area.left() - kLayout.y_label_gap, area.center().y());
  p.rotate(-90);
  p.setFont(font);
  p.drawText(QRectF(-area.height() / 2.0, -kLayout.label_height, area.height(),
                    kLayout.label_height),
             Qt::AlignCenter, panel.y_label);
  p.restore();
  if (!panel.x_label.isEmpty()) {
    p.setFont(font);
    p.drawText(QRectF(area.left(), area.bottom() + kLayout.x_label_gap,
                      area.width(), kLayout.label_height),
               Qt::AlignCenter, panel.x_label);
  }
  p.setFont(text_font);
}

// The dividers' lines and their labels on a pale ground, those inside the
// panel. Many phases put their dividers close together: a label is drawn
// only where it clears the one before and stays inside the panel, so that
// none is written over another or over the legend.
void DrawDividers(QPainter& p, const QRect& area, const PanelGeometry& g,
                  const Panel& panel, const QFontMetrics& metrics) {
  double labels_end = -INFINITY;
  for (const Divider& divider : panel.dividers) {
    const double t = panel.log_x ? std::log10(divider.x) : divider.x;
    if (!(t > g.x_low && t < g.x_high)) continue;
    const double x = ScreenX(g, t);
    p.setPen(QPen(kDividerInk, 2, Qt::DashLine));
    p.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    const QRectF box(
        x + kLayout.divider_label.x(), area.top() + kLayout.divider_label.y(),
        metrics.horizontalAdvance(divider.label) + kLayout.divider_padding,
        metrics.height());
    if (box.left() < labels_end || box.right() > area.right()) continue;
    p.fillRect(box, kDividerLabelGround);
    p.setPen(kDividerInk);
    p.drawText(box, Qt::AlignCenter, divider.label);
    labels_end = box.right() + kLayout.divider_padding / 2.0;
  }
}

// The shown curves: the faint ones first, behind the others.
void DrawCurves(QPainter& p, const QRect& area, const PanelGeometry& g,
                const Panel& panel) {
  const int margin = kLayout.clip_margin;
  p.save();
  p.setClipRect(area.adjusted(-margin, -margin, margin, margin));
  // Faint curves are a backdrop: solid and without smoothing, which costs
  // the painter a fraction of a smoothed dashed line.
  for (const bool faint : {true, false}) {
    p.setRenderHint(QPainter::Antialiasing, !faint);
    for (const Curve& c : panel.curves) {
      if (c.style.faint != faint || !Shown(panel, c)) continue;
      const QPen pen = PenOf(c.style);
      DrawCurve(p, pen, ShapeOf(c, g, pen.widthF()));
    }
  }
  p.restore();
}

// The legend right of the panel, under its title if any: one entry per
// name, in the style of its first curve that is not faint, greyed when
// hidden. Returns where each entry can be clicked.
std::vector<PanelGeometry::LegendEntry> DrawLegend(
    QPainter& p, const QRect& area, const Panel& panel,
    const QFontMetrics& metrics) {
  const int line_height = metrics.height() + kLayout.legend_spacing;
  const auto line_box = [&](int from, int short_by, double y) {
    return QRectF(area.right() + from, y - line_height / 2.0,
                  panel.legend_width - short_by, line_height);
  };
  double legend_top = area.top() + kLayout.legend_top;
  if (!panel.legend_title.isEmpty()) {
    p.setPen(Qt::black);
    p.drawText(line_box(kLayout.legend_line_from, kLayout.legend_line_from,
                        legend_top),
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
  // Column-major: entry i at row i % rows of column i / rows.
  const int columns = std::max(1, panel.legend_columns);
  const std::size_t rows = std::max<std::size_t>(
      1, (entries.size() + static_cast<std::size_t>(columns) - 1) /
             static_cast<std::size_t>(columns));
  const int column_width = panel.legend_width / columns;
  std::vector<PanelGeometry::LegendEntry> clickable;
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Curve& c = *entries[i];
    const double y = legend_top + static_cast<double>(i % rows) * line_height;
    const bool hidden = !Shown(panel, c);
    QPen pen = PenOf(c.style);
    if (hidden) pen.setColor(kHiddenLineInk);
    p.setPen(pen);
    const QColor text_ink = hidden ? kHiddenTextInk : QColor(Qt::black);
    if (columns == 1) {
      p.drawLine(QPointF(area.right() + kLayout.legend_line_from, y),
                 QPointF(area.right() + kLayout.legend_line_to, y));
      p.setPen(text_ink);
      p.drawText(
          line_box(kLayout.legend_text_from, kLayout.legend_text_short, y),
          Qt::AlignLeft | Qt::AlignVCenter, c.name);
      clickable.push_back({c.name, line_box(kLayout.legend_click_from,
                                            kLayout.legend_click_from, y)});
      continue;
    }
    const NarrowLegendLayout& n = kNarrowLegend;
    const double left =
        area.right() + static_cast<double>(i / rows) * column_width;
    const double line_to =
        left + n.line_from + std::min(n.line_longest, column_width / 4);
    p.drawLine(QPointF(left + n.line_from, y), QPointF(line_to, y));
    p.setPen(text_ink);
    const QRectF text(line_to + n.text_gap, y - line_height / 2.0,
                      left + column_width - n.text_short - line_to - n.text_gap,
                      line_height);
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
               metrics.elidedText(c.name, Qt::ElideRight,
                                  static_cast<int>(text.width())));
    clickable.push_back(
        {c.name,
         QRectF(left + n.line_from - n.click_back, y - line_height / 2.0,
                column_width - n.line_from + n.click_back, line_height)});
  }
  p.restore();
  return clickable;
}

}  // namespace

QPen CurvePen(const CurveStyle& style) { return PenOf(style); }

int LegendRowsFitting(int height, bool titled) {
  // The first entry's middle is legend_top below the top (one line lower
  // under a title); an entry fits while its lower half stays beside the
  // panel.
  QFont font;
  font.setPixelSize(kLayout.text_pixels);
  const int line_height = QFontMetrics(font).height() + kLayout.legend_spacing;
  const int room = height - kLayout.legend_top - (titled ? line_height : 0) -
                   line_height / 2;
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

PanelGeometry DrawPanel(QPainter& p, const QRect& area, const Panel& panel) {
  const FittedRanges ranges = FitRanges(area, panel);
  PanelGeometry g = ranges.geometry;
  QFont font = p.font();
  font.setPixelSize(kLayout.text_pixels);
  font.setBold(false);
  p.setFont(font);
  const QFontMetrics metrics(font);
  AxisTicks ticks = TicksOf(g, ranges.y_step, metrics);
  ticks.y_labelled = panel.y_tick_labels;

  DrawGrid(p, area, g, ticks);
  DrawTickLabels(p, area, g, ticks);
  DrawAxisLabels(p, area, panel);
  DrawDividers(p, area, g, panel, metrics);
  DrawCurves(p, area, g, panel);
  if (panel.draw_legend) g.legend = DrawLegend(p, area, panel, metrics);
  return g;
}

QColor PaletteColour(int index) {
  return kColours[Wrapped(index, kColours.size())];
}

}  // namespace pkhsim::plot
