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
// One device pixel: the raster engine's fast path takes cosmetic pens of
// at most one pixel, and faint curves double the curves drawn.
constexpr double kFaintPenWidth = 1;
// A point of a line this close (in logical pixels, at most as many device
// pixels) to the line drawn without it is dropped: the picture stays the
// same to the eye, and the painter fills far fewer segments. Up to
// kMostDropped points in a row, which bounds the search.
constexpr double kDropDistance = 0.3;
constexpr qsizetype kMostDropped = 64;

// Where the parts of a panel go around its plot area, in logical pixels.
struct PanelLayout {
  int text_pixels;   // ticks, legend and the divider's label
  int label_pixels;  // the axis labels, in bold
  // A y tick's label, right-aligned, ends this far left of the area, its
  // box centred on the tick's height; an x tick's, centred, from the tick
  // and the area's bottom edge.
  int y_tick_gap;
  int y_tick_height;
  QRectF x_tick;
  // The y label's box (turned upright) lies at the left edge of the panel's
  // axis room, at least this far left of the y ticks' labels; the x label's
  // starts x_label_gap below the area. Both are as tall.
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

// Room a legend leaves beside an entry's text, which a font's hinting may
// widen.
constexpr int kLegendSlack = 8;

// A legend of several columns: each narrower, its entries drawn closer.
struct NarrowLegendLayout {
  int line_from;      // from the column's left edge
  int line_longest;   // the line's length, at most,
  int line_shortest;  // and at least: what the column leaves beside its text
  int text_gap;       // from the line's end
  int text_short;     // the text ends this short of the column's right edge
  int click_back;     // the click box starts this far before the line
};

constexpr NarrowLegendLayout kNarrowLegend = {
    .line_from = 8,
    .line_longest = 40,
    .line_shortest = 16,
    .text_gap = 4,
    .text_short = 2,
    .click_back = 6,
};

constexpr PanelLayout kLayout = {
    .text_pixels = 20,
    .label_pixels = 22,
    .y_tick_gap = 10,
    .y_tick_height = 28,
    .x_tick = QRectF(-60, 6, 120, 26),
    .y_label_gap = 8,
    .x_label_gap = 34,
    .label_height = 30,
    .divider_label = QPointF(6, 4),
    .divider_padding = 8,
    .clip_margin = 2,
    .legend_top = 14,
    .legend_line_from = 20,
    .legend_line_to = 64,
    .legend_text_from = 72,
    .legend_text_short = 74,
    .legend_click_from = 14,
    .legend_spacing = 6,
};
// The axes stay within the room chart.h promises them.
static_assert(kLayout.x_tick.bottom() <= kXTickHeight);
static_assert(kXTickHeight <= kAxisHeight);
static_assert(kLayout.x_label_gap + kLayout.label_height <= kAxisHeight);
static_assert(kLayout.legend_text_short < kLegendWidth);

// Lines a legend's note may take.
constexpr int kMaxNoteLines = 3;

const QColor kGridInk(0xDD, 0xDD, 0xDD);
const QColor kDividerInk(0x55, 0x55, 0x55);
// Behind the divider's label, hiding the grid and the line.
const QColor kDividerLabelGround(255, 255, 255, 220);
const QColor kHiddenLineInk(0xBB, 0xBB, 0xBB);
const QColor kHiddenTextInk(0xAA, 0xAA, 0xAA);
// A style entry's line: the dash alone, in no curve's colour.
const QColor kStyleInk(0x55, 0x55, 0x55);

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
    constexpr int kWhite = 60;  // percent: enough ink for a one-pixel line
    colour = QColor((colour.red() * (100 - kWhite) + 255 * kWhite) / 100,
                    (colour.green() * (100 - kWhite) + 255 * kWhite) / 100,
                    (colour.blue() * (100 - kWhite) + 255 * kWhite) / 100);
  }
  QPen pen(colour, style.faint ? kFaintPenWidth : kPenWidth);
  pen.setCapStyle(Qt::FlatCap);
  // A faint curve is a backdrop, a line of one device pixel: drawn by the
  // painter's fast path for thin lines.
  if (style.faint) pen.setCosmetic(true);
  const QList<qreal>& dashes = kDashes[Wrapped(style.dash, kDashes.size())];
  if (!dashes.isEmpty() && !style.faint) pen.setDashPattern(dashes);
  return pen;
}

// Tick step of about a `parts`th of `span`: 1, 2 or 5 times a power of
// ten.
double NiceStep(double span, int parts = 5) {
  const double rough = span / parts;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (const double m : {1.0, 2.0, 5.0}) {
    if (rough <= m * power) return m * power;
  }
  return 10 * power;
}

// The nice step after `step`: 1, 2, 5, 10, 20 ... times a power of ten.
double NextNiceStep(double step) {
  const double power = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
  const double m = step / power;
  return (m < 1.5 ? 2.0 : m < 3.5 ? 5.0 : 10.0) * power;
}

// Y ticks at least this far apart, in logical pixels: a line of their text
// and a little more, so that their labels never touch.
constexpr double kLeastTickSpacing = 26;
// Y ticks at most: more crowd a tall panel with numbers.
constexpr double kMostYTicks = 7;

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

// A curve as the painter gets it: lines through its points (less those
// within kDropDistance of the line), or, with more points than the plot
// area's pixel columns, a column of ink per
// pixel from its lowest to its highest value (and on to where the curve
// comes from the column before). Both draw the same ink as every segment,
// in time linear in the points, where stroking thousands of crossing wide
// segments costs the painter seconds. Up to a point per column the lines
// keep their dashes, which tell curves apart in grey-scale print: a
// picture for print (17 cm: 885 columns) still draws the 464 blocks of
// experiment 3 as lines.
struct CurveShape {
  std::vector<QPolygonF> pieces;  // of lines
  std::vector<QRectF> columns;    // of dense curves
};

// The square of the distance from `p` to the segment from `a` to `b`.
double SquaredDistance(QPointF p, QPointF a, QPointF b) {
  const QPointF ab = b - a;
  const QPointF ap = p - a;
  const double length = QPointF::dotProduct(ab, ab);
  const double t =
      length > 0 ? std::clamp(QPointF::dotProduct(ap, ab) / length, 0.0, 1.0)
                 : 0.0;
  const QPointF off = ap - t * ab;
  return QPointF::dotProduct(off, off);
}

// `line` without the points that lie within kDropDistance of the segment
// drawn past them: each kept point starts a segment that runs as far as
// every point it passes stays that close. The ends are always kept.
QPolygonF Thinned(const QPolygonF& line) {
  if (line.size() < 3) return line;
  constexpr double kMost = kDropDistance * kDropDistance;
  QPolygonF kept;
  kept.append(line.front());
  qsizetype from = 0;
  for (qsizetype i = 1; i + 1 < line.size(); ++i) {
    // Can the segment from `from` to i + 1 stand for points from + 1 to i?
    bool fits = i - from <= kMostDropped;
    for (qsizetype k = from + 1; fits && k <= i; ++k) {
      fits = SquaredDistance(line[k], line[from], line[i + 1]) <= kMost;
    }
    if (!fits) {
      kept.append(line[i]);
      from = i;
    }
  }
  kept.append(line.back());
  return kept;
}

CurveShape ShapeOf(const Curve& curve, const PanelGeometry& g,
                   double pen_width) {
  CurveShape shape;
  const std::size_t n = std::min(curve.x.size(), curve.y.size());
  if (n <= static_cast<std::size_t>(g.area.width())) {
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
    for (QPolygonF& piece : shape.pieces) piece = Thinned(piece);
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

// A wide line along `piece` as straight segments, which the raster
// engine fills one by one on its fast path for wide solid lines, where a
// polyline goes through its stroker (joins and dashes, several times the
// cost). So the dashes are cut here, from the pen's pattern (in pen
// widths, starting at the piece's start), and each dash, or the whole
// piece when solid, is drawn with square caps half a pen short of either
// end: its segments overlap where they meet, leaving no seam at a vertex,
// and its ends fall where the dash ends.
//
//   dash:      |<------------------ on ------------------>|
//   segments:    [===a===]    <- each with half a pen of cap either side
//                      [====b====][====c====]
void AddDashedSegments(const QPolygonF& piece, const QPen& pen,
                       QList<QLineF>& lines) {
  const double width = pen.widthF();
  const double half = width / 2;
  std::vector<double> along(static_cast<std::size_t>(piece.size()), 0.0);
  for (qsizetype k = 1; k < piece.size(); ++k) {
    along[static_cast<std::size_t>(k)] =
        along[static_cast<std::size_t>(k - 1)] +
        QLineF(piece[k - 1], piece[k]).length();
  }
  const double length = along.back();
  qsizetype segment = 1;  // the segment the walk is in: piece[k-1] to [k]
  const auto point_at = [&](double s) {
    while (segment + 1 < piece.size() &&
           along[static_cast<std::size_t>(segment)] < s) {
      ++segment;
    }
    const double from = along[static_cast<std::size_t>(segment - 1)];
    const double span = along[static_cast<std::size_t>(segment)] - from;
    const double t = span > 0 ? std::clamp((s - from) / span, 0.0, 1.0) : 0.0;
    return piece[segment - 1] + t * (piece[segment] - piece[segment - 1]);
  };
  // One dash from `a` to `b` along the piece.
  const auto dash = [&](double a, double b) {
    if (b - a < width) {
      a = b = (a + b) / 2;
    } else {
      a += half;
      b -= half;
    }
    QPointF last = point_at(a);
    while (segment < piece.size() &&
           along[static_cast<std::size_t>(segment)] < b) {
      lines.append(QLineF(last, piece[segment]));
      last = piece[segment];
      ++segment;
    }
    segment = std::min(segment, piece.size() - 1);
    lines.append(QLineF(last, point_at(b)));
  };
  const QList<qreal> pattern =
      pen.style() == Qt::SolidLine ? QList<qreal>{} : pen.dashPattern();
  if (pattern.isEmpty()) {
    dash(0, length);
    return;
  }
  // The pen's dash offset (in pen widths) starts the pattern that far in.
  double period = 0;
  for (const qreal d : pattern) period += d * width;
  double s = -std::fmod(pen.dashOffset() * width, period);
  for (qsizetype i = 0; s < length; i = (i + 1) % pattern.size()) {
    const double next = s + pattern[i] * width;
    if (i % 2 == 0 && next > 0) dash(std::max(s, 0.0), std::min(next, length));
    s = next;
  }
}

// Faint curves, in a cosmetic pen, are polylines: the fast path for thin
// lines takes them whole. The others go as segments, see above.
void DrawCurve(QPainter& p, QPen pen, const CurveShape& shape) {
  QList<QLineF> lines;
  for (const QPolygonF& piece : shape.pieces) {
    if (piece.size() == 1) {
      QPen dot = pen;
      dot.setCapStyle(Qt::RoundCap);
      dot.setWidthF(pen.widthF() * 2);
      p.setPen(dot);
      p.drawPoint(piece[0]);
      continue;
    }
    if (pen.isCosmetic()) {
      p.setPen(pen);
      p.drawPolyline(piece);
      continue;
    }
    AddDashedSegments(piece, pen, lines);
  }
  if (!lines.isEmpty()) {
    QPen solid = pen;
    solid.setStyle(Qt::SolidLine);
    solid.setCapStyle(Qt::SquareCap);
    p.setPen(solid);
    p.drawLines(lines);
  }
  for (const QRectF& column : shape.columns) p.fillRect(column, pen.color());
}

bool Shown(const Panel& panel, const Curve& curve) {
  return IsShown(panel, curve);
}

struct FittedRanges {
  PanelGeometry geometry;  // the ranges, no legend yet
  double y_step;           // of the y ticks
};

// The ranges, widened when flat, of the values that can be drawn: beyond
// kLargest (say, on the way to an overflow) a curve leaves the panel, and
// the ranges and their ticks stay finite.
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
  // The range hugs the values at any size: rounded out to a step of about
  // a tenth of their span. The ticks are at the multiples within it of the
  // finest step from that one on whose labels stand clear of each other
  // and number no more than kMostYTicks: a short panel gets fewer ticks,
  // not a wider range, and an end of the range between ticks is left
  // unlabelled. A step with fewer than two multiples in the range takes it
  // on to the nearest of the next ones, so that two ticks are labelled.
  const double fine = NiceStep(high - low, 10);
  const double tight_low = std::floor(low / fine + 1e-9) * fine;
  const double tight_high = std::ceil(high / fine - 1e-9) * fine;
  struct YTicks {
    double step, low, high, spacing;
  };
  const auto ticks_of = [&](double step) {
    double first = std::ceil(tight_low / step - 1e-9);
    double last = std::floor(tight_high / step + 1e-9);
    if (last < first) {
      // Between two multiples: from one to the other.
      last = first;
      first -= 1;
    } else if (last == first) {
      // One: on to the nearer of the multiples either side.
      if (tight_low - (first - 1) * step <= (last + 1) * step - tight_high) {
        first -= 1;
      } else {
        last += 1;
      }
    }
    YTicks t{step, std::min(tight_low, first * step),
             std::max(tight_high, last * step), 0};
    t.spacing = area.height() * step / (t.high - t.low);
    return std::pair{t, last - first + 1};
  };
  // Past four times the span, a coarser step only widens the range; on a
  // panel too short for any, the ticks farthest apart.
  std::optional<YTicks> chosen, widest;
  for (double step = fine; step <= 4 * (tight_high - tight_low) && !chosen;
       step = NextNiceStep(step)) {
    const auto [t, count] = ticks_of(step);
    if (count > kMostYTicks) continue;
    if (area.height() <= 0 || t.spacing >= kLeastTickSpacing) chosen = t;
    if (!widest || t.spacing > widest->spacing) widest = t;
  }
  if (!chosen) chosen = widest ? widest : ticks_of(fine).first;
  const double y_step = chosen->step;
  g.y_low = chosen->low;
  g.y_high = chosen->high;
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
  int axis_width = kAxisWidth;  // of the panel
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
    // About five ticks, fewer where their labels would not stand clear of
    // each other.
    constexpr double kGap = 12;  // pixels between two labels, at least
    ticks.x_step = NiceStep(g.x_high - g.x_low);
    const double pixels_per_unit = g.area.width() / (g.x_high - g.x_low);
    for (int widen = 0; widen < 12; ++widen) {
      ticks.x = Ticks(std::ceil(g.x_low / ticks.x_step - 1e-9) * ticks.x_step,
                      g.x_high, ticks.x_step);
      int widest = 0;
      for (const double t : ticks.x) {
        widest = std::max(widest,
                          metrics.horizontalAdvance(TickText(t, ticks.x_step)));
      }
      if (ticks.x.size() <= 1 ||
          ticks.x_step * pixels_per_unit >= widest + kGap) {
        break;
      }
      ticks.x_step = NextNiceStep(ticks.x_step);
    }
  }
  ticks.y_step = y_step;
  ticks.y =
      Ticks(std::ceil(g.y_low / y_step - 1e-9) * y_step, g.y_high, y_step);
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
    // As wide as the axis room, the label's right end where it goes.
    const double width = std::max(1, ticks.axis_width - kLayout.y_tick_gap);
    for (const double y : ticks.y) {
      p.drawText(QRectF(area.left() - kLayout.y_tick_gap - width,
                        g.ToScreen(1, y).y() - kLayout.y_tick_height / 2.0,
                        width, kLayout.y_tick_height),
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

// `line`, or, when it is wider than `width`, as many of its words as fit
// with " …" after them (a name with no-break spaces in it is one word); a
// first word wider than the line itself elided.
QString CutAtWords(const QFontMetrics& metrics, const QString& line,
                   int width) {
  if (metrics.horizontalAdvance(line) <= width) return line;
  QString cut = line;
  for (;;) {
    const qsizetype space = cut.lastIndexOf(QLatin1Char(' '));
    if (space <= 0) return metrics.elidedText(line, Qt::ElideRight, width);
    cut.truncate(space);
    const QString shorter = cut + QStringLiteral(" \u2026");
    if (metrics.horizontalAdvance(shorter) <= width) return shorter;
  }
}

// The y label upright at the left edge of the axis room, the x label (if
// any) below the ticks, in the pen as it is; the font is left as it was.
void DrawAxisLabels(QPainter& p, const QRect& area, const Panel& panel,
                    const PanelFrame& frame) {
  const QFont text_font = p.font();
  QFont font = text_font;
  font.setPixelSize(kLayout.label_pixels);
  font.setBold(true);
  // Upright along a panel shorter than it, the y label takes a smaller
  // font, down to the ticks' size, then its short form, and past that is
  // cut after a whole word, so that it never runs beside the next panel.
  QFont upright = font;
  QString label = panel.y_label;
  const auto fits = [&] {
    return QFontMetricsF(upright).horizontalAdvance(label) + 2 <= area.height();
  };
  for (int pixels = kLayout.label_pixels - 1;
       pixels >= kLayout.text_pixels && !fits(); --pixels) {
    upright.setPixelSize(pixels);
  }
  if (!fits() && !panel.y_label_short.isEmpty()) {
    label = panel.y_label_short;
    upright.setPixelSize(kLayout.label_pixels);
  }
  p.save();
  p.translate(area.left() - frame.axis_width + kLayout.label_height,
              area.center().y());
  p.rotate(-90);
  p.setFont(upright);
  p.drawText(QRectF(-area.height() / 2.0, -kLayout.label_height, area.height(),
                    kLayout.label_height),
             Qt::AlignCenter,
             CutAtWords(QFontMetrics(upright), label, area.height()));
  p.restore();
  if (!panel.x_label.isEmpty()) {
    p.setFont(font);
    p.drawText(QRectF(area.left(), area.bottom() + kLayout.x_label_gap,
                      area.width(), kLayout.label_height),
               Qt::AlignCenter,
               CutAtWords(QFontMetrics(font), panel.x_label, area.width()));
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
    if (divider.label.isEmpty()) continue;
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

// The bands of the shown curves, clipped to the plot area. Each is filled
// light and translucent, without an outline: overlapping bands darken
// where they overlap and keep each one's edge visible.
void DrawBands(QPainter& p, const QRect& area, const PanelGeometry& g,
               const Panel& panel) {
  constexpr int kBandAlpha = 56;  // of 255
  // Nothing at all without bands: a vector picture would keep even an
  // empty group of the painter's state.
  if (panel.bands.empty()) return;
  p.save();
  p.setClipRect(area);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  for (const Band& band : panel.bands) {
    // Shown with its curve.
    const auto curve = std::find_if(
        panel.curves.begin(), panel.curves.end(),
        [&](const Curve& c) { return c.name == band.name && !c.style.faint; });
    if (curve == panel.curves.end() || !IsShown(panel, *curve)) continue;
    QColor colour = kColours[Wrapped(band.colour, kColours.size())];
    colour.setAlpha(kBandAlpha);
    p.setBrush(colour);
    const std::size_t n =
        std::min({band.x.size(), band.low.size(), band.high.size()});
    // Each stretch of drawable points: along the top, back along the bottom.
    std::size_t i = 0;
    while (i < n) {
      const auto drawable = [&](std::size_t k) {
        return Drawable(band.low[k]) && Drawable(band.high[k]) &&
               (!g.log_x || band.x[k] > 0);
      };
      if (!drawable(i)) {
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < n && drawable(end)) ++end;
      QPolygonF outline;
      for (std::size_t k = i; k < end; ++k) {
        outline.append(g.ToScreen(band.x[k], band.high[k]));
      }
      for (std::size_t k = end; k-- > i;) {
        outline.append(g.ToScreen(band.x[k], band.low[k]));
      }
      if (outline.size() >= 4) p.drawPolygon(outline);
      i = end;
    }
  }
  p.restore();
}

// The shown curves, faint or not; the faint ones go first, behind.
void DrawCurves(QPainter& p, const QRect& area, const PanelGeometry& g,
                const Panel& panel, bool faint_ones, bool live_ones) {
  const int margin = kLayout.clip_margin;
  p.save();
  p.setClipRect(area.adjusted(-margin, -margin, margin, margin));
  // Faint curves are a backdrop: solid and without smoothing, which costs
  // the painter a fraction of a smoothed dashed line.
  for (const bool faint : {true, false}) {
    if (!(faint ? faint_ones : live_ones)) continue;
    p.setRenderHint(QPainter::Antialiasing, !faint);
    for (const Curve& c : panel.curves) {
      if (c.style.faint != faint || !Shown(panel, c)) continue;
      const QPen pen = PenOf(c.style);
      DrawCurve(p, pen, ShapeOf(c, g, pen.widthF()));
    }
  }
  p.restore();
}

// An entry of the legend as it is drawn.
struct LegendItem {
  QString name;
  QPen pen;
  bool hidden;
  bool style;  // one of Panel::style_entries
};

// The legend's entries: one per entry name, in the style of its first curve
// that is not faint, then the style entries in grey.
std::vector<LegendItem> LegendEntriesOf(const Panel& panel) {
  std::vector<LegendItem> entries;
  for (const Curve& c : panel.curves) {
    if (c.style.faint) continue;
    const QString& name = EntryOf(c);
    const bool known =
        std::any_of(entries.begin(), entries.end(),
                    [&name](const LegendItem& e) { return e.name == name; });
    if (!known) {
      entries.push_back(
          {name, PenOf(c.style), panel.hidden.count(name) != 0, false});
    }
  }
  for (const StyleEntry& style : panel.style_entries) {
    CurveStyle drawn;
    drawn.dash = style.dash;
    QPen pen = PenOf(drawn);
    pen.setColor(kStyleInk);
    entries.push_back(
        {style.name, pen, panel.hidden_styles.count(style.name) != 0, true});
  }
  return entries;
}

// The legend's columns beside a panel `height` pixels high: as many as
// frame.legend_columns, or more where the panel is too short for its
// entries in those.
int LegendColumnsOf(const Panel& panel, const PanelFrame& frame,
                    std::size_t entries, int height) {
  const auto fitting = static_cast<std::size_t>(
      LegendRowsFitting(height, !panel.legend_title.isEmpty()));
  const std::size_t needed = (entries + fitting - 1) / fitting;
  return std::max({1, frame.legend_columns, static_cast<int>(needed)});
}

// The rows of `entries` in `columns` columns, column-major.
std::size_t LegendRowsOf(std::size_t entries, int columns) {
  return std::max<std::size_t>(
      1, (entries + static_cast<std::size_t>(columns) - 1) /
             static_cast<std::size_t>(columns));
}

// The notes' lines, each note wrapped to the legend's width on at most
// kMaxNoteLines lines.
QStringList NoteLinesOf(const Panel& panel, const PanelFrame& frame,
                        const QFontMetrics& metrics) {
  QStringList lines;
  for (const QString& note : panel.legend_notes) {
    lines << WrappedLines(metrics, note,
                          frame.legend_width - kLayout.legend_line_from,
                          kMaxNoteLines);
  }
  return lines;
}

// The notes' lines in `room` lines: each note wrapped on as many of them
// as it needs and the room has left, the last it reaches cut short at a
// whole word; when notes are left out past the room, the last line ends
// in an ellipsis, cut short at a whole word to make room for it.
QStringList NoteLinesIn(const Panel& panel, const PanelFrame& frame,
                        const QFontMetrics& metrics, qsizetype room) {
  QStringList lines;
  const int width = frame.legend_width - kLayout.legend_line_from;
  for (std::size_t n = 0; n < panel.legend_notes.size(); ++n) {
    const qsizetype left = room - lines.size();
    if (left <= 0) {
      const QString ellipsis = QStringLiteral("\u2026");
      if (!lines.isEmpty() && !lines.back().endsWith(ellipsis)) {
        // The line and " …" cut where they fit; "…" alone when no word
        // does.
        const QString cut = CutAtWords(
            metrics, lines.back() + QStringLiteral(" ") + ellipsis, width);
        lines.back() = cut.endsWith(ellipsis) ? cut : ellipsis;
      }
      break;
    }
    lines << WrappedLines(metrics, panel.legend_notes[n], width,
                          static_cast<int>(left));
  }
  return lines;
}

// How far below the area's top the notes start under `rows` rows of
// entries.
double NotesTopOf(const Panel& panel, std::size_t rows, int line_height) {
  const double first =
      kLayout.legend_top + (panel.legend_title.isEmpty() ? 0 : line_height);
  return first - line_height / 2.0 + static_cast<double>(rows) * line_height +
         kLayout.legend_spacing;
}

// The legend right of the panel, under its title if any: one entry per
// entry name, in the style of its first curve that is not faint, then the
// style entries in grey, each greyed when hidden. As many columns as
// frame.legend_columns, or more where the panel is too short for its
// entries. Returns where each entry can be clicked.
std::vector<PanelGeometry::LegendEntry> DrawLegend(
    QPainter& p, const QRect& area, const Panel& panel, const PanelFrame& frame,
    const QFontMetrics& metrics) {
  const int line_height = metrics.height() + kLayout.legend_spacing;
  const auto line_box = [&](int from, int short_by, double y) {
    return QRectF(area.right() + from, y - line_height / 2.0,
                  frame.legend_width - short_by, line_height);
  };
  double legend_top = area.top() + kLayout.legend_top;
  const bool titled = !panel.legend_title.isEmpty();
  if (titled) {
    p.setPen(Qt::black);
    const QRectF box = line_box(kLayout.legend_line_from,
                                kLayout.legend_line_from, legend_top);
    p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
               metrics.elidedText(panel.legend_title, Qt::ElideRight,
                                  static_cast<int>(box.width())));
    legend_top += line_height;
  }
  const std::vector<LegendItem> entries = LegendEntriesOf(panel);
  int widest = 0;
  for (const LegendItem& entry : entries) {
    widest = std::max(widest, metrics.horizontalAdvance(entry.name));
  }
  const int columns =
      LegendColumnsOf(panel, frame, entries.size(), area.height());
  const std::size_t rows = LegendRowsOf(entries.size(), columns);
  const int column_width = frame.legend_width / columns;
  std::vector<PanelGeometry::LegendEntry> clickable;
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const LegendItem& e = entries[i];
    const double y = legend_top + static_cast<double>(i % rows) * line_height;
    QPen pen = e.pen;
    if (e.hidden) pen.setColor(kHiddenLineInk);
    p.setPen(pen);
    const QColor text_ink = e.hidden ? kHiddenTextInk : QColor(Qt::black);
    if (columns == 1) {
      p.drawLine(QPointF(area.right() + kLayout.legend_line_from, y),
                 QPointF(area.right() + kLayout.legend_line_to, y));
      p.setPen(text_ink);
      const QRectF text =
          line_box(kLayout.legend_text_from, kLayout.legend_text_short, y);
      p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                 metrics.elidedText(e.name, Qt::ElideRight,
                                    static_cast<int>(text.width())));
      clickable.push_back(
          {e.name,
           line_box(kLayout.legend_click_from, kLayout.legend_click_from, y),
           e.style});
      continue;
    }
    const NarrowLegendLayout& n = kNarrowLegend;
    const double left =
        area.right() + static_cast<double>(i / rows) * column_width;
    // As long as the column leaves beside its widest name.
    const double line_to = left + n.line_from +
                           std::clamp(column_width - n.line_from - n.text_gap -
                                          n.text_short - widest - kLegendSlack,
                                      n.line_shortest, n.line_longest);
    p.drawLine(QPointF(left + n.line_from, y), QPointF(line_to, y));
    p.setPen(text_ink);
    const QRectF text(line_to + n.text_gap, y - line_height / 2.0,
                      left + column_width - n.text_short - line_to - n.text_gap,
                      line_height);
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
               metrics.elidedText(e.name, Qt::ElideRight,
                                  static_cast<int>(text.width())));
    clickable.push_back(
        {e.name,
         QRectF(left + n.line_from - n.click_back, y - line_height / 2.0,
                column_width - n.line_from + n.click_back, line_height),
         e.style});
  }
  // The notes under the last row, each on lines of its own.
  double note_top =
      area.top() + NotesTopOf(panel, entries.empty() ? 0 : rows, line_height);
  const int note_width = frame.legend_width - kLayout.legend_line_from;
  // As many lines as stay beside the panel and the room below it, to
  // within a pixel, as LegendFits counts them.
  const auto room = static_cast<qsizetype>(
      std::max(0.0, (area.bottom() + 2 + frame.note_room_below - note_top) /
                        metrics.height()));
  const QStringList lines = NoteLinesIn(panel, frame, metrics, room);
  p.setPen(Qt::black);
  for (const QString& line : lines) {
    p.drawText(QRectF(area.right() + kLayout.legend_line_from, note_top,
                      note_width, metrics.height()),
               Qt::AlignLeft | Qt::AlignVCenter, line);
    note_top += metrics.height();
  }
  p.restore();
  return clickable;
}

}  // namespace

QPen CurvePen(const CurveStyle& style) { return PenOf(style); }

std::size_t LegendEntryCount(const Panel& panel) {
  return LegendEntriesOf(panel).size();
}

int LegendWidthOf(const Panel& panel, int columns) {
  QFont font;
  font.setPixelSize(kLayout.text_pixels);
  const QFontMetrics metrics(font);
  int widest = 0;
  for (const LegendItem& entry : LegendEntriesOf(panel)) {
    widest = std::max(widest, metrics.horizontalAdvance(entry.name));
  }
  int width = 0;
  constexpr int kSlack = kLegendSlack;
  if (columns <= 1) {
    width = kLayout.legend_text_from + widest + kSlack;
  } else {
    const NarrowLegendLayout& n = kNarrowLegend;
    width = columns * (n.line_from + n.line_longest + n.text_gap + widest +
                       n.text_short + kSlack);
  }
  if (!panel.legend_title.isEmpty()) {
    width = std::max(width, kLayout.legend_line_from +
                                metrics.horizontalAdvance(panel.legend_title) +
                                kSlack);
  }
  return width;
}

int AxisWidthOf(const Panel& panel, int height) {
  int widest = 0;
  if (panel.y_tick_labels) {
    QFont font;
    font.setPixelSize(kLayout.text_pixels);
    const QFontMetrics metrics(font);
    // At least as wide as the common labels, so that hiding a curve, which
    // may change the ticks, seldom moves the plot area.
    widest = metrics.horizontalAdvance(QStringLiteral("-0.00"));
    const FittedRanges ranges = FitRanges(QRect(0, 0, 100, height), panel);
    const AxisTicks ticks = TicksOf(ranges.geometry, ranges.y_step, metrics);
    for (const double y : ticks.y) {
      widest = std::max(widest,
                        metrics.horizontalAdvance(TickText(y, ticks.y_step)));
    }
  }
  return kLayout.label_height + kLayout.y_label_gap + widest +
         kLayout.y_tick_gap;
}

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

int NoteLineCount(const Panel& panel, int legend_width) {
  QFont font;
  font.setPixelSize(kLayout.text_pixels);
  PanelFrame frame;
  frame.legend_width = legend_width;
  return static_cast<int>(NoteLinesOf(panel, frame, QFontMetrics(font)).size());
}

bool LegendFits(const Panel& panel, int height, const PanelFrame& frame,
                std::optional<int> note_lines) {
  QFont font;
  font.setPixelSize(kLayout.text_pixels);
  const QFontMetrics metrics(font);
  const int line_height = metrics.height() + kLayout.legend_spacing;
  const std::size_t entries = LegendEntryCount(panel);
  const std::size_t rows =
      LegendRowsOf(entries, LegendColumnsOf(panel, frame, entries, height));
  const double first =
      kLayout.legend_top + (panel.legend_title.isEmpty() ? 0 : line_height);
  if (first + (static_cast<double>(rows) - 0.5) * line_height > height) {
    return false;
  }
  if (!note_lines) return true;
  return NotesTopOf(panel, entries == 0 ? 0 : rows, line_height) +
             static_cast<double>(*note_lines) * metrics.height() <=
         height + 1 + frame.note_room_below;
}

bool LegendFits(const Panel& panel, int height, const PanelFrame& frame,
                bool notes) {
  return LegendFits(
      panel, height, frame,
      notes ? std::optional<int>(NoteLineCount(panel, frame.legend_width))
            : std::nullopt);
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

QStringList WrappedLines(const QFontMetrics& metrics, const QString& text,
                         int width, int max_lines) {
  QStringList lines;
  QString line;
  const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  // A line's width is reckoned from its words' widths, which the font's
  // rounding may put a pixel a word off the line's own; only a line that
  // close to `width` is measured whole.
  const int space = metrics.horizontalAdvance(QLatin1Char(' '));
  int reckoned = 0;
  qsizetype words_in_line = 0;
  for (qsizetype w = 0; w < words.size(); ++w) {
    const int word = metrics.horizontalAdvance(words[w]);
    const int longer_width = line.isEmpty() ? word : reckoned + space + word;
    const auto fits = [&] {
      if (longer_width + words_in_line + 1 <= width) return true;
      if (longer_width - words_in_line - 1 > width) return false;
      return metrics.horizontalAdvance(line + QLatin1Char(' ') + words[w]) <=
             width;
    };
    if (line.isEmpty() || fits()) {
      line = line.isEmpty() ? words[w] : line + QLatin1Char(' ') + words[w];
      reckoned = longer_width;
      ++words_in_line;
      continue;
    }
    if (lines.size() + 1 >= max_lines) {
      // The last line the room holds: the rest of the text, cut short.
      line += QLatin1Char(' ') + words.mid(w).join(QLatin1Char(' '));
      break;
    }
    lines << line;
    line = words[w];
    reckoned = word;
    words_in_line = 1;
  }
  lines << CutAtWords(metrics, line, width);
  return lines;
}

QStringList WrappedItems(const QFontMetrics& metrics, const QStringList& items,
                         const QString& separator, int width, int max_lines) {
  max_lines = std::max(1, max_lines);
  const QString mark =
      (separator.startsWith(QLatin1Char(' ')) ? QStringLiteral(" ")
                                              : QString()) +
      separator.trimmed();
  const auto fits = [&](const QString& text) {
    return metrics.horizontalAdvance(text) <= width;
  };
  QStringList lines;
  QString line;
  for (qsizetype i = 0; i < items.size(); ++i) {
    // The mark must fit after an item that may end its line.
    const QString tail = i + 1 < items.size() ? mark : QString();
    if (!line.isEmpty()) {
      if (fits(line + separator + items[i] + tail)) {
        line += separator + items[i];
        continue;
      }
      if (lines.size() + 1 >= max_lines) {
        // The last line the room holds: the rest of the items, cut short.
        line += separator + items.mid(i).join(separator);
        break;
      }
      lines << line + mark;
      line.clear();
    }
    if (fits(items[i] + tail) || lines.size() + 1 >= max_lines) {
      line = items[i];
      if (lines.size() + 1 >= max_lines && !fits(items[i] + tail)) {
        line += separator + items.mid(i + 1).join(separator);
        break;
      }
      continue;
    }
    // Wider than a line by itself: at its spaces, the mark kept on the
    // line of its last word by a no-break space, the next item free to
    // join that line.
    const QString kept_tail = tail.startsWith(QLatin1Char(' '))
                                  ? QString(QChar(0x00a0)) + tail.trimmed()
                                  : tail;
    const QStringList parts =
        WrappedLines(metrics, items[i] + kept_tail, width,
                     static_cast<int>(max_lines - lines.size()));
    lines << parts.mid(0, parts.size() - 1);
    line = parts.back();
    if (line.endsWith(QChar(0x2026))) return lines << line;
    if (!kept_tail.isEmpty() && line.endsWith(kept_tail)) {
      line.chop(kept_tail.size());
    }
  }
  if (!line.isEmpty() || lines.isEmpty())
    lines << CutAtWords(metrics, line, width);
  return lines;
}

namespace {

// Where `label` is written across `band`, above a panel drawn at `g`,
// up to `limit`: from as far right of its stretch's start as a divider's
// label; a stretch from the panel's left edge on from the band's left
// instead where that takes its text on fewer lines.
std::pair<double, double> SpanOf(const SpanLabel& label, const QRect& band,
                                 double limit, const PanelGeometry& g,
                                 const QFontMetrics& metrics) {
  const double inset = kLayout.divider_label.x();
  const double start = g.ToScreen(label.from, 0).x();
  const double to = limit - kLayout.divider_padding / 2.0;
  const double from = std::max(start, g.area.left()) + inset;
  if (start > g.area.left() || band.left() >= g.area.left()) {
    return {from, to};
  }
  const auto lines = [&](double left) {
    return WrappedLines(metrics, label.text, static_cast<int>(to - left), 100)
        .size();
  };
  const double wider = band.left() + inset;
  return {lines(wider) < lines(from) ? wider : from, to};
}

// Where each of `labels` is written, or nothing for one whose own stretch
// is too narrow for a few letters: each runs to the start of the next one
// written, over the stretches of those left out between, the last to the
// band's right end (past the panel, over its legend).
std::vector<std::optional<std::pair<double, double>>> SpansOf(
    const QRect& band, const PanelGeometry& g,
    const std::vector<SpanLabel>& labels, const QFontMetrics& metrics) {
  std::vector<std::optional<std::pair<double, double>>> spans(labels.size());
  const double narrowest = metrics.horizontalAdvance(QStringLiteral("phase"));
  double limit = band.right() + 1;
  for (std::size_t i = labels.size(); i-- > 0;) {
    const double start = g.ToScreen(labels[i].from, 0).x();
    const double end =
        std::min(g.area.right(), g.ToScreen(labels[i].to, 0).x());
    const auto own = SpanOf(labels[i], band, end, g, metrics);
    if (own.second - own.first < narrowest) continue;
    spans[i] = SpanOf(labels[i], band, limit, g, metrics);
    limit = std::min(limit, std::max(start, g.area.left()));
  }
  return spans;
}

}  // namespace

int SpanLabelLines(const QRect& band, const PanelGeometry& g,
                   const std::vector<SpanLabel>& labels, int max_lines) {
  QFont font;
  font.setPixelSize(kLayout.text_pixels);
  const QFontMetrics metrics(font);
  int lines = 0;
  const auto spans = SpansOf(band, g, labels, metrics);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (!spans[i]) continue;
    const auto [from, to] = *spans[i];
    lines = std::max(
        lines,
        static_cast<int>(WrappedLines(metrics, labels[i].text,
                                      static_cast<int>(to - from), max_lines)
                             .size()));
  }
  return lines;
}

void DrawSpanLabels(QPainter& p, const QRect& band, const PanelGeometry& g,
                    const std::vector<SpanLabel>& labels) {
  QFont font = p.font();
  font.setPixelSize(kLayout.text_pixels);
  font.setBold(false);
  p.save();
  p.setFont(font);
  p.setPen(kDividerInk);
  const QFontMetrics metrics(font);
  const int max_lines = std::max(1, band.height() / metrics.height());
  const auto spans = SpansOf(band, g, labels, metrics);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (!spans[i]) continue;
    const SpanLabel& label = labels[i];
    const auto [from, to] = *spans[i];
    const QStringList lines = WrappedLines(
        metrics, label.text, static_cast<int>(to - from), max_lines);
    // The last line just above the band's bottom, next to the panel.
    double top = band.bottom() + 1 -
                 static_cast<double>(lines.size()) * metrics.height();
    for (const QString& line : lines) {
      p.drawText(QRectF(from, top, to - from, metrics.height()),
                 Qt::AlignLeft | Qt::AlignVCenter, line);
      top += metrics.height();
    }
  }
  p.restore();
}

bool IsShown(const Panel& panel, const Curve& curve) {
  return panel.hidden.count(EntryOf(curve)) == 0 &&
         (curve.style_entry.isEmpty() ||
          panel.hidden_styles.count(curve.style_entry) == 0);
}

PanelGeometry PanelRanges(const QRect& area, const Panel& panel) {
  return FitRanges(area, panel).geometry;
}

PanelGeometry DrawPanel(QPainter& p, const QRect& area, const Panel& panel,
                        PanelParts parts, const PanelFrame& frame) {
  const FittedRanges ranges = FitRanges(area, panel);
  PanelGeometry g = ranges.geometry;
  const bool backdrop = parts != PanelParts::kLiveCurves;
  const bool live = parts != PanelParts::kBackdrop;
  if (!backdrop) {
    DrawBands(p, area, g, panel);
    DrawCurves(p, area, g, panel, false, true);
    return g;
  }
  QFont font = p.font();
  font.setPixelSize(kLayout.text_pixels);
  font.setBold(false);
  p.setFont(font);
  const QFontMetrics metrics(font);
  AxisTicks ticks = TicksOf(g, ranges.y_step, metrics);
  ticks.y_labelled = panel.y_tick_labels;
  ticks.axis_width = frame.axis_width;

  DrawGrid(p, area, g, ticks);
  DrawTickLabels(p, area, g, ticks);
  DrawAxisLabels(p, area, panel, frame);
  DrawDividers(p, area, g, panel, metrics);
  if (panel.bands.empty()) {
    DrawCurves(p, area, g, panel, true, live);
  } else {
    // The bands go with the live curves, below them.
    DrawCurves(p, area, g, panel, true, false);
    if (live) {
      DrawBands(p, area, g, panel);
      DrawCurves(p, area, g, panel, false, true);
    }
  }
  if (panel.draw_legend) {
    g.legend = DrawLegend(p, area, panel, frame, metrics);
  }
  return g;
}

QColor PaletteColour(int index) {
  return kColours[Wrapped(index, kColours.size())];
}

}  // namespace pkhsim::plot
