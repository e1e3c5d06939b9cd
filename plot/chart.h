#ifndef PKHSIM_PLOT_CHART_H_
#define PKHSIM_PLOT_CHART_H_

// The one way this program draws curves: a panel of curves over x with its
// grid, ticks, axis labels, divider lines and a legend, drawn
// with Qt's painter into a picture file or a window alike. Coordinates are
// logical pixels; text has fixed pixel sizes (20 for ticks and legends, 22
// for axis labels, never less than 20), so a picture sets the size its text
// prints at by the logical pixels it lays itself out on, and a caller
// scales the painter to fit a smaller view.

#include <QColor>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <optional>
#include <set>
#include <vector>

namespace pkhsim::plot {

// A colour and a dash pattern of the palette (the colour index modulo
// kPaletteColours, the dash modulo kPaletteDashes); faint curves are drawn
// pale and thin, behind the others, and get no legend.
inline constexpr int kPaletteColours = 16;
inline constexpr int kPaletteDashes = 8;

struct CurveStyle {
  int colour = 0;
  int dash = 0;
  bool faint = false;
  // Drawn in this colour instead of the palette's (say, of a colour scale).
  std::optional<QColor> ink;
  friend bool operator==(const CurveStyle&, const CurveStyle&) = default;
};

// The palette's colour `index` (modulo kPaletteColours), as curves of that
// colour are drawn in full.
QColor PaletteColour(int index);

// The pen a curve of `style` is drawn with, for a legend drawn elsewhere.
QPen CurvePen(const CurveStyle& style);

// Points (x ascending) of one curve; a y beyond ±1e300 or not a number
// leaves a gap.
struct Curve {
  QString name;  // in the legend; curves of one name share an entry
  std::vector<double> x;
  std::vector<double> y;
  CurveStyle style;
  // The legend entry that shows, hides and names it in place of `name`
  // (which still tells it apart when read out); empty: `name`.
  QString entry;
  // The line-style entry (of Panel::style_entries) that shows and hides it
  // too; empty: none.
  QString style_entry;
  friend bool operator==(const Curve&, const Curve&) = default;
};

// A legend entry for a line style that several curves share (such as a
// rule): its dash drawn in grey after the colour entries.
struct StyleEntry {
  QString name;
  int dash = 0;
  friend bool operator==(const StyleEntry&, const StyleEntry&) = default;
};

// Width right of the plot area that a legend takes by default.
inline constexpr int kLegendWidth = 190;

// Room outside the plot area for the axes by default: the y ticks' labels
// and the y label to its left, the x ticks' labels and the x label below.
inline constexpr int kAxisWidth = 130;
inline constexpr int kAxisHeight = 68;
// Room below a plot area for its x ticks' labels alone.
inline constexpr int kXTickHeight = 32;

// A dashed vertical line at `x`, labelled at its top right (the label is
// left out where it would run into the label of the divider before, or
// out of the panel).
struct Divider {
  double x = 0;
  QString label;
  friend bool operator==(const Divider&, const Divider&) = default;
};

// A text over the stretch of x from `from` to `to`, such as a phase's
// trial types over its blocks.
struct SpanLabel {
  double from = 0;
  double to = 0;
  QString text;
  friend bool operator==(const SpanLabel&, const SpanLabel&) = default;
};

// A light band around a curve, from low to high at each x (x ascending; a
// bound beyond ±1e300 or not a number leaves a gap), in the colour of the
// palette's `colour`, translucent: drawn below every curve, so that the
// lines stay on top, and where bands overlap each still shows through.
struct Band {
  QString name;  // of its curve: hidden with it
  std::vector<double> x;
  std::vector<double> low;
  std::vector<double> high;
  int colour = 0;
  // What its half-width is, for a read-out: "standard error, n = 20".
  QString label;
  friend bool operator==(const Band&, const Band&) = default;
};

struct Panel {
  QString y_label;
  // Drawn instead where y_label does not fit along the panel ("V" for "net
  // strength V"); empty: y_label cut short.
  QString y_label_short;
  QString x_label;                // under the panel; empty for none
  bool log_x = false;             // x drawn on a logarithmic scale (x > 0)
  std::vector<Divider> dividers;  // in ascending x
  std::vector<Curve> curves;      // drawn in order
  // Drawn in order, with the curves that are not faint (PanelParts) and
  // below them.
  std::vector<Band> bands;
  // Curves of these entries (their `entry`, or else their name) are left
  // out; their legend entries are greyed.
  std::set<QString> hidden;
  // After the colour entries; a curve whose style_entry is in
  // hidden_styles is left out too.
  std::vector<StyleEntry> style_entries;
  std::set<QString> hidden_styles;
  // Above the legend's entries; empty for none.
  QString legend_title;
  // Under the legend's entries, each wrapped to the legend's width on the
  // lines left beside the panel (and below it, PanelFrame::note_room_below),
  // in order: the first ones are kept where the lines run out, the last
  // line then cut short with "…"; such as which curves lie on top of one
  // another ("X = Y, blocks 1-400").
  std::vector<QString> legend_notes;
  // False: no legend, for a picture that draws one for all its panels.
  bool draw_legend = true;
  // y values the y range takes in besides the curves' (say, the lowest and
  // highest of panels that share its y axis).
  std::vector<double> y_also;
  // False: grid lines without tick labels, for a panel whose y axis is the
  // one drawn beside it.
  bool y_tick_labels = true;
  friend bool operator==(const Panel&, const Panel&) = default;
};

// The room around a panel's plot area that its axes and legend take.
struct PanelFrame {
  // Left of the plot area: the y label at its left edge, the y ticks'
  // labels ending 10 pixels short of the area (AxisWidthOf: the least).
  int axis_width = kAxisWidth;
  int legend_width = kLegendWidth;  // right of the plot area
  // The legend's entries in this many columns, which share legend_width;
  // more, narrower ones where the panel is too short for them, so that the
  // legend never reaches beside the next panel.
  int legend_columns = 1;
  // How far below the plot area the legend's notes may run on, beside the
  // x ticks' labels under the panel, where nothing else is drawn.
  int note_room_below = 0;
  friend bool operator==(const PanelFrame&, const PanelFrame&) = default;
};

// Where a panel was drawn, for finding what is under a point of it.
struct PanelGeometry {
  QRectF area;  // the plot area
  double x_low = 0, x_high = 1, y_low = 0, y_high = 1;
  bool log_x = false;
  struct LegendEntry {
    QString name;
    QRectF box;
    bool style = false;  // one of Panel::style_entries
  };
  std::vector<LegendEntry> legend;

  // Where the point (x, y) of a curve is drawn; x as the curve has it,
  // also on a log axis.
  QPointF ToScreen(double x, double y) const;
  // The x of a curve drawn at `screen_x`.
  double XAt(double screen_x) const;
};

// The legend entry that shows, hides and names `curve`.
inline const QString& EntryOf(const Curve& curve) {
  return curve.entry.isEmpty() ? curve.name : curve.entry;
}

// Whether `curve` is drawn: neither its entry nor its style is hidden.
bool IsShown(const Panel& panel, const Curve& curve);

// Legend entries one column holds beside a panel `height` pixels high, in
// the legend's font; `titled` when a legend title stands above them.
int LegendRowsFitting(int height, bool titled);

// Whether the legend of `panel` (its title, its entries in the frame's
// columns and its notes) stays beside a panel `height` pixels high and the
// frame's note_room_below under it; with `notes` false, whether all but
// its notes does.
bool LegendFits(const Panel& panel, int height, const PanelFrame& frame,
                bool notes = true);

// The same with the notes on `note_lines` lines (NoteLineCount), or
// without them.
bool LegendFits(const Panel& panel, int height, const PanelFrame& frame,
                std::optional<int> note_lines);

// The lines the notes of `panel` take under a legend `legend_width` wide.
int NoteLineCount(const Panel& panel, int legend_width);

// The legend's entries of `panel`: one per entry name of its curves that
// are not faint, then its style entries.
std::size_t LegendEntryCount(const Panel& panel);

// The width a legend of `panel` in `columns` columns takes to show each
// entry's name and its title whole.
int LegendWidthOf(const Panel& panel, int columns);

// The least axis_width that holds the y label and the y ticks' labels of
// `panel` drawn in a plot area `height` pixels high, and labels as wide as
// "-0.00".
int AxisWidthOf(const Panel& panel, int height);

// What DrawPanel draws: all of a panel, or it in two layers, so that a
// view can keep the backdrop (grid, axes, dividers, faint curves, legend)
// as a picture and draw only the curves that are not faint (and the bands
// below them) over it anew.
// The backdrop and then the live curves are the same picture as all.
enum class PanelParts { kAll, kBackdrop, kLiveCurves };

// Draws `panel` with `area` as its plot area: ticks and the y label to its
// left (frame.axis_width), tick labels and the x label below
// (kAxisHeight), the legend to its right (frame.legend_width). The legend
// boxes are given only when it is drawn.
PanelGeometry DrawPanel(QPainter& p, const QRect& area, const Panel& panel,
                        PanelParts parts = PanelParts::kAll,
                        const PanelFrame& frame = {});

// The area and ranges DrawPanel gives `panel` in `area`, without drawing.
PanelGeometry PanelRanges(const QRect& area, const Panel& panel);

// Draws `labels` in `band` (above a panel drawn at `g`), each from its
// `from` to its `to` as `g` maps them (one from the panel's left edge on
// from the band's left, which may lie further left), left-aligned, wrapped
// into the lines the band holds and cut short with an ellipsis past them;
// a label whose stretch is too narrow for a few letters is left out, the
// one before it running on over its stretch, and the last label drawn
// runs on to the band's right end. Text as the dividers' labels.
void DrawSpanLabels(QPainter& p, const QRect& band, const PanelGeometry& g,
                    const std::vector<SpanLabel>& labels);

// The lines the longest of `labels` takes in `band` as DrawSpanLabels
// wraps it, at most `max_lines`; 0 when none is drawn.
int SpanLabelLines(const QRect& band, const PanelGeometry& g,
                   const std::vector<SpanLabel>& labels, int max_lines);

// Lines of `text` at `metrics` no wider than `width`, broken at spaces,
// at most `max_lines` (at least 1) of them, the last cut short after a
// whole word with " …" when the text does not fit (a single word wider
// than the line elided). No-break spaces keep what they join together.
QStringList WrappedLines(const QFontMetrics& metrics, const QString& text,
                         int width, int max_lines);

// Lines of `items` joined by `separator` ("  ·  ", ", ") at `metrics`, no
// wider than `width`, broken only between items: a line before the last
// ends in the separator's mark (" ·", ","), the next starts with an item;
// an item wider than a line by itself is broken at its spaces as
// WrappedLines breaks it. At most `max_lines` (at least 1) lines, the last
// cut short after a whole word with " …" when the items do not fit.
QStringList WrappedItems(const QFontMetrics& metrics, const QStringList& items,
                         const QString& separator, int width, int max_lines);

}  // namespace pkhsim::plot

#endif  // PKHSIM_PLOT_CHART_H_
