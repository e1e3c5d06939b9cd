#include "plot/sweep_plot.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>

#include "model/number_conversion.h"
#include "output/number_text.h"
#include "plot/chart.h"
#include "plot/picture_file.h"
#include "plot/readable_number.h"
#include "plot/results_plot.h"

namespace pkhsim::plot {
namespace {

// The picture, top to bottom: the title, the fixed parameters under it,
// the rules' names over their columns, then a row of panels per compound;
// the legend right of the panels. In pixels.
constexpr int kMargin = 40;        // least room either side of the title
constexpr int kNarrowMargin = 20;  // of a title wrapped to the picture
constexpr int kTitleTop = 12;
constexpr int kTitleLine = 44;  // of the title, in 30-pixel bold
// A title wrapped to a narrow picture takes a smaller font, down to this.
constexpr int kSmallestTitlePixels = 22;
constexpr int kSubtitleLine = 30;   // of the fixed parameters, 20 pixels
constexpr int kTitleLines = 3;      // at most, of each, wrapped
constexpr int kHeadingHeight = 44;  // of the rules' names, 24-pixel bold
constexpr int kPanelWidth = 560;
constexpr int kPanelHeight = 250;
// Between columns: their panels share the y axis drawn left of the first.
constexpr int kColumnGap = 48;
// Between rows: the x ticks' labels; the x label only under the last row.
constexpr int kRowGap = 44;
constexpr int kLegendGap = 36;  // from the last column to the legend
constexpr int kMarginRight = 30;
constexpr int kMarginBottom = 20;
constexpr int kTitlePixels = 30;
constexpr int kSubtitlePixels = 20;
constexpr int kHeadingPixels = 24;
constexpr int kLegendPixels = 20;
// Beyond this many lines, a colour scale instead of the palette: more
// colours and dashes than this no one tells apart.
constexpr std::size_t kMostLegendEntries = 10;
// The legend's entries: the sample of the line, then the value.
constexpr int kSampleLength = 60;
constexpr int kSampleGap = 12;
// The colour scale: a bar of a band per line, labelled at some of them.
constexpr int kBarWidth = 26;
constexpr int kBarTick = 6;
constexpr int kBarLabelGap = 6;
constexpr int kShortestBar = 200;
constexpr int kLongestBar = 520;
// A panel smaller than this shows too few ticks and values to read.
constexpr int kLeastPanelWidth = 120;
constexpr int kLeastPanelHeight = 70;

static_assert(kRowGap >= 32, "an x tick's label ends 32 pixels below");

// Between the title's items, and between the fixed parameters.
const QString kTitleSeparator = QStringLiteral("  \u00b7  ");
const QString kParameterSeparator = QStringLiteral(", ");

QString Text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QFont FontOf(int pixels, bool bold) {
  QFont font;
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

// A whole-number parameter as the table writes it (rounded as the run
// uses it); any other with `digits` significant digits.
QString ValueText(sweep::Parameter parameter, float value, int digits) {
  if (DescriptorOf(parameter).is_whole()) {
    std::string text;
    AppendWholeNumber(text, RoundToInt32(value).value_or(0));
    return QString::fromStdString(text);
  }
  return ReadableNumber(value, digits);
}

// The shown lines' values, with the fewest significant digits (3 at
// least) that tell them apart.
QStringList LineTexts(const sweep::PlotData& data) {
  QStringList texts;
  if (!data.lines()) return texts;
  const sweep::Axis& axis = data.grid().axis(*data.lines());
  // Distinct single-precision numbers differ within 9 digits.
  for (int digits = 3; digits <= 9; ++digits) {
    texts.clear();
    std::set<QString> seen;
    for (const std::size_t i : data.shown_lines()) {
      texts << ValueText(*data.lines(), axis.values[i], digits);
      seen.insert(texts.back());
    }
    if (seen.size() == static_cast<std::size_t>(texts.size())) break;
  }
  return texts;
}

// The colour of line `k` of `n` on the colour scale: dark blue to green
// through teal (viridis up to 0.8, clear of its pale yellow on white).
QColor ScaleColour(std::size_t k, std::size_t n) {
  static constexpr std::array<std::array<int, 3>, 9> kStops = {{
      {0x44, 0x01, 0x54},
      {0x48, 0x24, 0x75},
      {0x41, 0x44, 0x87},
      {0x35, 0x5f, 0x8d},
      {0x2a, 0x78, 0x8e},
      {0x21, 0x91, 0x8c},
      {0x22, 0xa8, 0x84},
      {0x44, 0xbf, 0x70},
      {0x7a, 0xd1, 0x51},
  }};
  const double t =
      n > 1 ? static_cast<double>(k) / static_cast<double>(n - 1) : 0.0;
  const double at = t * static_cast<double>(kStops.size() - 1);
  const auto low = std::min(static_cast<std::size_t>(at), kStops.size() - 2);
  const double f = at - static_cast<double>(low);
  std::array<int, 3> rgb{};
  for (std::size_t c = 0; c < 3; ++c) {
    rgb[c] = static_cast<int>(
        std::lround(kStops[low][c] * (1 - f) + kStops[low + 1][c] * f));
  }
  return QColor(rgb[0], rgb[1], rgb[2]);
}

CurveStyle LineStyle(const sweep::PlotData& data, std::size_t line) {
  CurveStyle style;
  if (data.line_count() > kMostLegendEntries) {
    style.ink = ScaleColour(line, data.line_count());
  } else {
    style.colour = static_cast<int>(line);
    style.dash = static_cast<int>(line);
  }
  return style;
}

// The first line of the title, and the second: every parameter but the
// two the panels show, each at the one value the pictures show.
QString TitleOf(const sweep::PlotData& data, std::int32_t group,
                std::int32_t seed) {
  const sweep::PlotGroup& shown =
      data.groups()[static_cast<std::size_t>(group - 1)];
  QStringList title;
  if (shown.experiment) {
    title << QStringLiteral("Experiment %1").arg(*shown.experiment)
          << QStringLiteral("compounds after the last block of phase 2");
  } else {
    // As a run's picture names it: the design, then the group.
    title << Text(data.design_name()) + QStringLiteral(", group ") +
                 Text(shown.name)
          << (shown.compounds.empty()
                  ? QStringLiteral("net strength after its last block")
                  : QStringLiteral("compounds after its last block"));
  }
  title << QStringLiteral("seed %1").arg(seed);
  return title.join(kTitleSeparator);
}

QString FixedParametersOf(const sweep::PlotData& data) {
  const sweep::Grid& grid = data.grid();
  QStringList fixed;
  for (std::size_t i = 0; i < sweep::kParameterCount; ++i) {
    const auto parameter = static_cast<sweep::Parameter>(i);
    if (parameter == data.x() || parameter == data.lines()) continue;
    const sweep::Axis& axis = grid.axis(parameter);
    // As many digits as the table writes.
    QString text = Text(sweep::ParameterName(parameter)) + QStringLiteral(" ") +
                   ValueText(parameter, axis.values[0], 7);
    if (axis.values.size() > 1) {
      text += QStringLiteral(" (the first of its %1 values)")
                  .arg(axis.values.size());
    }
    fixed << text;
  }
  return QStringLiteral("at ") + fixed.join(kParameterSeparator);
}

// Where everything of one group's picture goes. The legend's texts are
// measured without a device, as wide as on the picture to a pixel or so:
// they are drawn unclipped.
struct SweepLayout {
  QStringList title;  // its lines
  int title_pixels = kTitlePixels;
  QStringList subtitle;  // its lines
  QString legend_title;  // empty for no legend
  QStringList entries;   // the shown lines' values
  bool colour_scale = false;
  int line_height = 0;  // of the legend
  int columns = 0;
  int rows = 0;
  int left = 0;  // of the first column's y axis room
  int panels_top = 0;
  int legend_left = 0;
  int legend_width = 0;  // from legend_left
  int bar_height = 0;
  int panel_width = kPanelWidth;
  int panel_height = kPanelHeight;
  QSize size;

  QRect Area(int row, int column) const {
    return {left + kAxisWidth + column * (panel_width + kColumnGap),
            panels_top + row * (panel_height + kRowGap), panel_width,
            panel_height};
  }
};

// A line of the title, in proportion to its font.
int TitleLine(const SweepLayout& layout) {
  return kTitleLine * layout.title_pixels / kTitlePixels;
}

// The colour scale's bar starts half a line below the legend's title, so
// that the first band's label, centred on it, stays clear of the title.
int BarTop(const SweepLayout& layout) {
  return layout.panels_top + layout.line_height + layout.line_height / 2;
}

// The layout with panels of `panel_width` × `panel_height` pixels, its
// title and the fixed parameters each on one line, or wrapped to
// `wrap_width` when it is given.
SweepLayout LayoutOf(const sweep::PlotData& data, std::int32_t group,
                     std::int32_t seed, int panel_width, int panel_height,
                     int wrap_width = 0) {
  SweepLayout layout;
  layout.panel_width = panel_width;
  layout.panel_height = panel_height;
  const QString title = TitleOf(data, group, seed);
  const QString subtitle = FixedParametersOf(data);
  if (wrap_width > 0) {
    const int width = std::max(1, wrap_width - 2 * kNarrowMargin);
    layout.title_pixels =
        std::clamp(wrap_width / 40, kSmallestTitlePixels, kTitlePixels);
    // Broken only between the title's items (drawn with narrower
    // separators) and between the parameters.
    layout.title = WrappedItems(QFontMetrics(FontOf(layout.title_pixels, true)),
                                title.split(kTitleSeparator),
                                QStringLiteral(" \u00b7 "), width, kTitleLines);
    layout.subtitle = WrappedItems(QFontMetrics(FontOf(kSubtitlePixels, false)),
                                   subtitle.split(kParameterSeparator),
                                   kParameterSeparator, width, kTitleLines);
  } else {
    layout.title = QStringList{title};
    layout.subtitle = QStringList{subtitle};
  }
  layout.panels_top =
      kTitleTop + static_cast<int>(layout.title.size()) * TitleLine(layout) +
      static_cast<int>(layout.subtitle.size()) * kSubtitleLine + kHeadingHeight;
  layout.columns = static_cast<int>(data.grid().models().size());
  layout.rows = static_cast<int>(
      data.groups()[static_cast<std::size_t>(group - 1)].series().size());
  const QFontMetrics legend(FontOf(kLegendPixels, false));
  layout.line_height = legend.height() + 6;
  int legend_width = 0;
  int legend_height = 0;
  if (data.lines()) {
    const sweep::Parameter lines = *data.lines();
    const std::size_t values = data.grid().axis(lines).values.size();
    layout.legend_title = Text(sweep::ParameterName(lines));
    if (data.line_count() < values) {
      layout.legend_title +=
          QStringLiteral(" (%1 of %2)").arg(data.line_count()).arg(values);
    }
    layout.entries = LineTexts(data);
    layout.colour_scale = data.line_count() > kMostLegendEntries;
    int widest = 0;
    for (const QString& entry : layout.entries) {
      widest = std::max(widest, legend.horizontalAdvance(entry));
    }
    const int span = layout.rows * panel_height + (layout.rows - 1) * kRowGap;
    if (layout.colour_scale) {
      layout.bar_height =
          std::clamp(span - layout.line_height, kShortestBar, kLongestBar);
      widest += kBarWidth + kBarTick + kBarLabelGap;
      legend_height = BarTop(layout) - layout.panels_top + layout.bar_height +
                      layout.line_height / 2;
    } else {
      widest += kSampleLength + kSampleGap;
      legend_height =
          layout.line_height * (1 + static_cast<int>(layout.entries.size()));
    }
    layout.legend_width =
        std::max(widest, QFontMetrics(FontOf(kLegendPixels, true))
                             .horizontalAdvance(layout.legend_title));
  }
  if (layout.legend_width > 0) legend_width = kLegendGap + layout.legend_width;
  const int content = kAxisWidth + layout.columns * panel_width +
                      (layout.columns - 1) * kColumnGap + legend_width +
                      kMarginRight;
  int title_width = 0;
  for (const QString& line : layout.title) {
    title_width =
        std::max(title_width, QFontMetrics(FontOf(layout.title_pixels, true))
                                  .horizontalAdvance(line));
  }
  for (const QString& line : layout.subtitle) {
    title_width = std::max(
        title_width,
        QFontMetrics(FontOf(kSubtitlePixels, false)).horizontalAdvance(line));
  }
  title_width += 2 * (wrap_width > 0 ? kNarrowMargin : kMargin);
  const int width = std::max(content, title_width);
  layout.left = (width - content) / 2;
  layout.legend_left =
      layout.Area(0, layout.columns - 1).right() + 1 + kLegendGap;
  const int panels_bottom = layout.panels_top + layout.rows * panel_height +
                            (layout.rows - 1) * kRowGap + kAxisHeight;
  layout.size =
      QSize(width, std::max(panels_bottom, layout.panels_top + legend_height) +
                       kMarginBottom);
  return layout;
}

// The layout at its own size, or filling `canvas` when it is given: its
// title wrapped to the canvas's width, its panels as wide and as high as
// the canvas leaves them (the legend's colour scale can grow with them),
// but never smaller than kLeastPanelWidth × kLeastPanelHeight, so that a
// canvas too small for them gets a larger picture, to be scaled down.
SweepLayout LayoutOf(const sweep::PlotData& data, std::int32_t group,
                     std::int32_t seed, QSize canvas = {}) {
  if (canvas.isEmpty()) {
    return LayoutOf(data, group, seed, kPanelWidth, kPanelHeight);
  }
  SweepLayout layout =
      LayoutOf(data, group, seed, kPanelWidth, kPanelHeight, canvas.width());
  if (layout.columns == 0 || layout.rows == 0) return layout;
  // The size is linear in the panels' sides but for the title's width and
  // the colour scale's clamped height: a second pass takes those in.
  for (int pass = 0; pass < 2; ++pass) {
    const int width =
        std::max(kLeastPanelWidth,
                 layout.panel_width +
                     (canvas.width() - layout.size.width()) / layout.columns);
    const int height =
        std::max(kLeastPanelHeight,
                 layout.panel_height +
                     (canvas.height() - layout.size.height()) / layout.rows);
    layout = LayoutOf(data, group, seed, width, height, canvas.width());
  }
  return layout;
}

void DrawTitle(QPainter& p, const SweepLayout& layout) {
  const int width = layout.size.width();
  p.setPen(Qt::black);
  int top = kTitleTop;
  p.setFont(FontOf(layout.title_pixels, true));
  for (const QString& line : layout.title) {
    p.drawText(QRect(0, top, width, TitleLine(layout)), Qt::AlignCenter, line);
    top += TitleLine(layout);
  }
  p.setFont(FontOf(kSubtitlePixels, false));
  for (const QString& line : layout.subtitle) {
    p.drawText(QRect(0, top, width, kSubtitleLine), Qt::AlignCenter, line);
    top += kSubtitleLine;
  }
}

// The rule's name over its column, whose first plot area is `area`.
void DrawColumnHeading(QPainter& p, const QRect& area, LearningModel model) {
  p.setFont(FontOf(kHeadingPixels, true));
  p.setPen(Qt::black);
  p.drawText(QRect(area.left(), area.top() - kHeadingHeight, area.width(),
                   kHeadingHeight),
             Qt::AlignCenter, Text(LearningModelName(model)));
}

// The panel of compound `compound` (its index in the group) under
// the rule of column `model`: a curve per shown line.
Panel SweepPanel(const sweep::PlotData& data, std::int32_t group,
                 std::size_t model, std::size_t compound) {
  const sweep::Axis& x_axis = data.grid().axis(data.x());
  Panel panel;
  panel.log_x = x_axis.scale == sweep::Scale::kLog;
  panel.draw_legend = false;
  for (std::size_t line = 0; line < data.line_count(); ++line) {
    Curve curve;
    curve.style = LineStyle(data, line);
    for (std::size_t i = 0; i < data.shown_x().size(); ++i) {
      curve.x.push_back(x_axis.values[data.shown_x()[i]]);
      curve.y.push_back(data.Value(group, model, compound, line, i));
    }
    panel.curves.push_back(std::move(curve));
  }
  return panel;
}

// The lowest and highest values the panels of `row` draw, for the y axis
// they share.
std::vector<double> RowRange(const std::vector<Panel>& row) {
  double low = INFINITY, high = -INFINITY;
  for (const Panel& panel : row) {
    for (const Curve& curve : panel.curves) {
      for (const double y : curve.y) {
        if (std::fabs(y) > 1e300 || std::isnan(y)) continue;
        low = std::min(low, y);
        high = std::max(high, y);
      }
    }
  }
  if (!(low <= high)) return {};
  return {low, high};
}

// A sample of each line and its value, under the swept parameter's name.
void DrawLegendEntries(QPainter& p, const SweepLayout& layout,
                       const sweep::PlotData& data) {
  const int left = layout.legend_left;
  double y = layout.panels_top + layout.line_height / 2.0;
  p.setFont(FontOf(kLegendPixels, false));
  for (qsizetype k = 0; k < layout.entries.size(); ++k) {
    y += layout.line_height;
    QPen pen = CurvePen(LineStyle(data, static_cast<std::size_t>(k)));
    p.setPen(pen);
    p.drawLine(QPointF(left, y), QPointF(left + kSampleLength, y));
    p.setPen(Qt::black);
    p.drawText(
        QRectF(left + kSampleLength + kSampleGap, y - layout.line_height / 2.0,
               layout.legend_width - kSampleLength - kSampleGap,
               layout.line_height),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, layout.entries[k]);
  }
}

// A bar of a band per line, lowest value at the top as the legend of
// entries has it, labelled at every band for which there is room: the
// first and the last always.
void DrawColourScale(QPainter& p, const SweepLayout& layout) {
  const auto n = static_cast<int>(layout.entries.size());
  const int left = layout.legend_left;
  const int top = BarTop(layout);
  const double band = static_cast<double>(layout.bar_height) / n;
  for (int k = 0; k < n; ++k) {
    p.fillRect(
        QRectF(left, top + k * band, kBarWidth, band + 0.5),
        ScaleColour(static_cast<std::size_t>(k), static_cast<std::size_t>(n)));
  }
  p.setPen(Qt::black);
  p.drawRect(QRectF(left, top, kBarWidth, layout.bar_height));
  const int every =
      std::max(1, static_cast<int>(std::ceil(layout.line_height / band)));
  std::vector<int> labelled;
  for (int k = 0; k < n; k += every) labelled.push_back(k);
  if (labelled.back() != n - 1) {
    // The last band's label replaces one too close before it.
    if (n - 1 - labelled.back() < every) labelled.pop_back();
    labelled.push_back(n - 1);
  }
  p.setFont(FontOf(kLegendPixels, false));
  for (const int k : labelled) {
    const double y = top + (k + 0.5) * band;
    p.drawLine(QPointF(left + kBarWidth, y),
               QPointF(left + kBarWidth + kBarTick, y));
    p.drawText(QRectF(left + kBarWidth + kBarTick + kBarLabelGap,
                      y - layout.line_height / 2.0,
                      layout.legend_width - kBarWidth - kBarTick - kBarLabelGap,
                      layout.line_height),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
               layout.entries[k]);
  }
}

void DrawLegend(QPainter& p, const SweepLayout& layout,
                const sweep::PlotData& data) {
  if (layout.legend_title.isEmpty()) return;
  p.setPen(Qt::black);
  p.setFont(FontOf(kLegendPixels, true));
  p.drawText(QRectF(layout.legend_left, layout.panels_top, layout.legend_width,
                    layout.line_height),
             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
             layout.legend_title);
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  if (layout.colour_scale) {
    DrawColourScale(p, layout);
  } else {
    DrawLegendEntries(p, layout, data);
  }
  p.restore();
}

}  // namespace

QSize SweepPlotSize(const sweep::PlotData& data, std::int32_t group,
                    std::int32_t seed, QSize shape) {
  return LayoutOf(data, group, seed, shape).size;
}

std::vector<PanelGeometry> DrawSweepPlot(QPainter& p,
                                         const sweep::PlotData& data,
                                         std::int32_t group, std::int32_t seed,
                                         QSize shape) {
  const SweepLayout layout = LayoutOf(data, group, seed, shape);
  const std::vector<std::string>& compounds =
      data.groups()[static_cast<std::size_t>(group - 1)].series();
  p.fillRect(QRect(QPoint(0, 0), layout.size), Qt::white);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  DrawTitle(p, layout);
  std::vector<PanelGeometry> drawn;
  for (int row = 0; row < layout.rows; ++row) {
    const auto compound = static_cast<std::size_t>(row);
    std::vector<Panel> panels;
    for (int column = 0; column < layout.columns; ++column) {
      panels.push_back(
          SweepPanel(data, group, static_cast<std::size_t>(column), compound));
    }
    const std::vector<double> shared = RowRange(panels);
    for (int column = 0; column < layout.columns; ++column) {
      Panel& panel = panels[static_cast<std::size_t>(column)];
      panel.y_also = shared;
      if (column == 0) {
        panel.y_label = Text(compounds[compound]);
      } else {
        panel.y_tick_labels = false;
      }
      if (row == layout.rows - 1) {
        panel.x_label = Text(sweep::ParameterName(data.x()));
      }
      const QRect area = layout.Area(row, column);
      if (row == 0) {
        DrawColumnHeading(
            p, area, data.grid().models()[static_cast<std::size_t>(column)]);
      }
      drawn.push_back(DrawPanel(p, area, panel));
    }
  }
  DrawLegend(p, layout, data);
  return drawn;
}

QImage RenderSweepPlot(const sweep::PlotData& data, std::int32_t group,
                       std::int32_t seed) {
  QImage image(SweepPlotSize(data, group, seed), QImage::Format_RGB32);
  QPainter p(&image);
  DrawSweepPlot(p, data, group, seed);
  p.end();
  return image;
}

void DrawSweepPictures(FileSet& files, const sweep::PlotData& data,
                       std::int32_t seed, const std::filesystem::path& table,
                       const PictureOptions& options) {
  for (std::size_t g = 0; g < data.groups().size(); ++g) {
    const sweep::PlotGroup& group = data.groups()[g];
    // A group without cues or compounds has nothing to show.
    if (group.series().empty()) continue;
    std::filesystem::path picture = table;
    picture.replace_filename(table.stem().string() + "-" +
                             (group.experiment
                                  ? "expt" + std::to_string(*group.experiment)
                                  : group.name) +
                             std::string(ExtensionOf(options.format)));
    const auto number = static_cast<std::int32_t>(g + 1);
    // Laid out at its own size, or filling a size asked for; scaled down
    // into it where it needs more room than the size has.
    const QSize natural = SweepPlotSize(data, number, seed);
    WritePicture(
        files, picture, options, natural,
        [&](QPainter& p, QSize logical) {
          const QSize shape = options.size ? logical : QSize();
          const QSize own = SweepPlotSize(data, number, seed, shape);
          const double scale =
              std::min(static_cast<double>(logical.width()) / own.width(),
                       static_cast<double>(logical.height()) / own.height());
          p.fillRect(QRect(QPoint(0, 0), logical), Qt::white);
          p.translate((logical.width() - own.width() * scale) / 2,
                      (logical.height() - own.height() * scale) / 2);
          p.scale(scale, scale);
          DrawSweepPlot(p, data, number, seed, shape);
        },
        QString::fromStdString(picture.stem().string()),
        [&](QSize logical, bool) {
          const QSize own = SweepPlotSize(data, number, seed, logical);
          // Filled to a pixel or so.
          return own.width() <= logical.width() + 2 &&
                 own.height() <= logical.height() + 2;
        });
  }
}

}  // namespace pkhsim::plot
