#ifndef PKHSIM_PLOT_CHART_H_
#define PKHSIM_PLOT_CHART_H_

// The one way this program draws curves: a panel of curves over x with its
// grid, ticks, axis labels, divider lines and a legend, drawn
// with Qt's painter into a picture file or a window alike. Coordinates are
// logical pixels; text has fixed pixel sizes (20 for ticks and legends, 22
// for axis labels), so a caller scales the painter to fit a smaller view.

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QRectF>
#include <QString>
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
};

// Width right of the plot area that a legend takes by default.
inline constexpr int kLegendWidth = 190;

// Room outside the plot area for the axes: the y ticks' labels and the y
// label to its left, the x ticks' labels and the x label below.
inline constexpr int kAxisWidth = 130;
inline constexpr int kAxisHeight = 80;

// A dashed vertical line at `x`, labelled at its top right (the label is
// left out where it would run into the label of the divider before, or
// out of the panel).
struct Divider {
  double x = 0;
  QString label;
};

struct Panel {
  QString y_label;
  QString x_label;                // under the panel; empty for none
  bool log_x = false;             // x drawn on a logarithmic scale (x > 0)
  std::vector<Divider> dividers;  // in ascending x
  std::vector<Curve> curves;      // drawn in order
  // Curves of these names are left out; their legend entries are greyed.
  std::set<QString> hidden;
  // Above the legend's entries; empty for none.
  QString legend_title;
  int legend_width = kLegendWidth;  // right of the plot area
  // The legend's entries in this many columns, which share legend_width.
  int legend_columns = 1;
  // False: no legend, for a picture that draws one for all its panels.
  bool draw_legend = true;
  // y values the y range takes in besides the curves' (say, the lowest and
  // highest of panels that share its y axis).
  std::vector<double> y_also;
  // False: grid lines without tick labels, for a panel whose y axis is the
  // one drawn beside it.
  bool y_tick_labels = true;
};

// Where a panel was drawn, for finding what is under a point of it.
struct PanelGeometry {
  QRectF area;  // the plot area
  double x_low = 0, x_high = 1, y_low = 0, y_high = 1;
  bool log_x = false;
  struct LegendEntry {
    QString name;
    QRectF box;
  };
  std::vector<LegendEntry> legend;

  // Where the point (x, y) of a curve is drawn; x as the curve has it,
  // also on a log axis.
  QPointF ToScreen(double x, double y) const;
  // The x of a curve drawn at `screen_x`.
  double XAt(double screen_x) const;
};

// Legend entries one column holds beside a panel `height` pixels high, in
// the legend's font; `titled` when a legend title stands above them.
int LegendRowsFitting(int height, bool titled);

// Draws `panel` with `area` as its plot area: ticks and the y label to its
// left (kAxisWidth), tick labels and the x label below (kAxisHeight), the
// legend to its right (panel.legend_width).
PanelGeometry DrawPanel(QPainter& p, const QRect& area, const Panel& panel);

}  // namespace pkhsim::plot

#endif  // PKHSIM_PLOT_CHART_H_
