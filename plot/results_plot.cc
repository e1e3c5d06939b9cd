#include "plot/results_plot.h"

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QString>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string_view>
#include <vector>

#include "model/experiment_design.h"
#include "output/file_writer.h"

namespace pkhsim::plot {
namespace {

// Dark, distinct colours that stay readable on white (after Okabe and Ito).
const std::array<QColor, 8> kColours = {
    QColor(0x00, 0x00, 0x00), QColor(0xE6, 0x9F, 0x00),
    QColor(0x00, 0x72, 0xB2), QColor(0x00, 0x9E, 0x73),
    QColor(0xD5, 0x5E, 0x00), QColor(0x56, 0xB4, 0xE9),
    QColor(0xCC, 0x79, 0xA7), QColor(0x80, 0x80, 0x20)};

// Dash patterns in pen widths, one per series: solid first.
const std::array<QList<qreal>, 8> kDashes = {
    QList<qreal>{},         {6, 3},  {1.5, 2.5},
    {8, 3, 1.5, 3},         {3, 3},  {12, 4},
    {8, 3, 1.5, 3, 1.5, 3}, {1.5, 5}};

constexpr int kMarginLeft = 130;
constexpr int kMarginRight = 190;
constexpr int kTitleHeight = 90;
constexpr int kPanelGap = 70;
constexpr int kMarginBottom = 80;

// Values beyond this are not drawn.
constexpr double kLargest = 1e300;

// A series: a name and its value in each row.
struct Series {
  QString name;
  std::function<double(std::int32_t row)> value;
};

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

// The curve of `s` over rows 1 to `rows`, in pieces broken wherever a
// value is beyond kLargest. With more rows than half the panel's pixel columns
// it is drawn as a column of ink per pixel, from its lowest to its highest
// value (and on to where the curve comes from the column before): the same
// ink as every segment, in time linear in the rows, where stroking thousands
// of crossing wide segments costs the painter seconds.
struct CurveShape {
  std::vector<QPolygonF> pieces;  // of lines
  std::vector<QRectF> columns;    // of dense curves
};

template <typename XOf, typename YOf>
CurveShape ShapeOf(const Series& s, std::int32_t rows, int pixel_columns,
                   double pen_width, const XOf& x_of, const YOf& y_of) {
  CurveShape shape;
  if (2 * rows <= pixel_columns) {
    bool drawing = false;
    for (std::int32_t r = 1; r <= rows; ++r) {
      const double v = s.value(r);
      if (!(std::fabs(v) <= kLargest)) {
        drawing = false;
        continue;
      }
      if (!drawing) shape.pieces.emplace_back();
      shape.pieces.back().append(QPointF(x_of(r), y_of(v)));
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
  for (std::int32_t r = 1; r <= rows; ++r) {
    const double v = s.value(r);
    if (!(std::fabs(v) <= kLargest)) {
      close();
      joined = false;
      continue;
    }
    const double x = std::floor(x_of(r));
    const double y = y_of(v);
    if (open && x != column) {
      close();
      joined = true;
    }
    if (!open) {
      open = true;
      column = x;
      top = bottom = joined ? last : y;
    }
    top = std::min(top, y);
    bottom = std::max(bottom, y);
    last = y;
  }
  close();
  return shape;
}

// Lines go in short runs of points, for the same reason as the columns of
// ink; the dash pattern carries on from run to run.
void DrawCurve(QPainter& p, QPen pen, const CurveShape& shape) {
  constexpr qsizetype kRun = 32;
  for (const QPolygonF& piece : shape.pieces) {
    if (piece.size() == 1) {
      p.setPen(pen);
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

void DrawPanel(QPainter& p, const QRect& area, const QString& y_label,
               const std::vector<Series>& series, std::int32_t rows,
               std::optional<std::int32_t> phase2_row, bool x_label) {
  // The value range, widened when flat, of the values that can be drawn:
  // beyond kLargest (say, on the way to an overflow) a curve leaves the
  // panel, and the range and its ticks stay finite.
  double low = INFINITY, high = -INFINITY;
  for (const Series& s : series) {
    for (std::int32_t r = 1; r <= rows; ++r) {
      const double v = s.value(r);
      if (std::fabs(v) <= kLargest) {
        low = std::min(low, v);
        high = std::max(high, v);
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
  low = std::floor(low / y_step) * y_step;
  high = std::ceil(high / y_step) * y_step;
  const double x_low = 1;
  const double x_high = std::max(2, rows);
  const auto x_of = [&](double x) {
    return area.left() + (x - x_low) / (x_high - x_low) * area.width();
  };
  const auto y_of = [&](double y) {
    return area.bottom() - (y - low) / (high - low) * area.height();
  };

  QFont font = p.font();
  font.setPixelSize(20);
  font.setBold(false);
  p.setFont(font);
  const QFontMetrics metrics(font);

  // Grid and ticks from `from` to `to`, at most a dozen.
  const auto ticks = [](double from, double to, double step) {
    std::vector<double> at;
    for (double t = from; t <= to + step * 1e-9 && at.size() < 12; t += step) {
      at.push_back(t);
    }
    return at;
  };
  p.setPen(QPen(QColor(0xDD, 0xDD, 0xDD), 1));
  const double x_step = std::max(1.0, NiceStep(x_high - x_low));
  const std::vector<double> y_ticks = ticks(low, high, y_step);
  const std::vector<double> x_ticks = ticks(x_step, x_high, x_step);
  for (const double y : y_ticks) {
    p.drawLine(QPointF(area.left(), y_of(y)), QPointF(area.right(), y_of(y)));
  }
  for (const double x : x_ticks) {
    p.drawLine(QPointF(x_of(x), area.top()), QPointF(x_of(x), area.bottom()));
  }
  p.setPen(Qt::black);
  for (const double y : y_ticks) {
    const QString text = TickText(y, y_step);
    p.drawText(QRectF(area.left() - 110, y_of(y) - 14, 100, 28),
               Qt::AlignRight | Qt::AlignVCenter, text);
  }
  for (const double x : x_ticks) {
    p.drawText(QRectF(x_of(x) - 50, area.bottom() + 6, 100, 26),
               Qt::AlignHCenter | Qt::AlignTop, TickText(x, 1));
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
             Qt::AlignCenter, y_label);
  p.restore();
  if (x_label) {
    p.setFont(font);
    p.drawText(QRectF(area.left(), area.bottom() + 34, area.width(), 30),
               Qt::AlignCenter, QStringLiteral("block"));
  }
  font.setBold(false);
  font.setPixelSize(20);
  p.setFont(font);

  // Where phase 2 begins: between its first block and the one before.
  if (phase2_row && *phase2_row > 1 && *phase2_row <= rows) {
    const double x = x_of(*phase2_row - 0.5);
    p.setPen(QPen(QColor(0x55, 0x55, 0x55), 2, Qt::DashLine));
    p.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    const QString label = QStringLiteral("phase 2");
    const QRectF box(x + 6, area.top() + 4,
                     metrics.horizontalAdvance(label) + 8, metrics.height());
    p.fillRect(box, QColor(255, 255, 255, 220));
    p.setPen(QColor(0x55, 0x55, 0x55));
    p.drawText(box, Qt::AlignCenter, label);
  }

  // Curves, broken wherever a value is not finite.
  p.save();
  p.setClipRect(area.adjusted(-2, -2, 2, 2));
  p.setRenderHint(QPainter::Antialiasing, true);
  for (std::size_t i = 0; i < series.size(); ++i) {
    const CurveShape shape =
        ShapeOf(series[i], rows, area.width(), 3, x_of, y_of);
    QPen pen(kColours[i % kColours.size()], 3);
    pen.setCapStyle(Qt::FlatCap);
    if (!kDashes[i % kDashes.size()].isEmpty()) {
      pen.setDashPattern(kDashes[i % kDashes.size()]);
    }
    DrawCurve(p, pen, shape);
  }
  p.restore();

  // Legend to the right of the panel.
  const int line_height = metrics.height() + 6;
  for (std::size_t i = 0; i < series.size(); ++i) {
    const double y = area.top() + 14 + static_cast<double>(i) * line_height;
    QPen pen(kColours[i % kColours.size()], 3);
    pen.setCapStyle(Qt::FlatCap);
    if (!kDashes[i % kDashes.size()].isEmpty()) {
      pen.setDashPattern(kDashes[i % kDashes.size()]);
    }
    p.setPen(pen);
    p.drawLine(QPointF(area.right() + 20, y), QPointF(area.right() + 80, y));
    p.setPen(Qt::black);
    p.drawText(
        QRectF(area.right() + 90, y - line_height / 2.0, 100, line_height),
        Qt::AlignLeft | Qt::AlignVCenter, series[i].name);
  }
}

}  // namespace

QImage RenderResultsPlot(const ResultsTable& table,
                         const PlotContext& context) {
  QImage image(kPlotWidth, kPlotHeight, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setRenderHint(QPainter::TextAntialiasing, true);

  QStringList title;
  if (context.model) {
    title << QString::fromUtf8(std::string(LearningModelName(*context.model)));
  }
  if (context.experiment) {
    title << QStringLiteral("experiment %1").arg(*context.experiment);
  }
  title << QStringLiteral("%1 subjects").arg(table.subjects)
        << QStringLiteral("seed %1").arg(table.seed);
  QFont font = p.font();
  font.setPixelSize(32);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::black);
  p.drawText(QRect(0, 0, kPlotWidth, kTitleHeight), Qt::AlignCenter,
             title.join(QStringLiteral("  \u00b7  ")));

  std::optional<std::int32_t> phase2_row;
  if (context.experiment && *context.experiment >= 1 &&
      *context.experiment <= kExperimentCount) {
    phase2_row = PhaseShapeOf(*context.experiment, 1).block_count + 1;
  }
  std::vector<Series> v_net, alpha, compounds;
  for (std::size_t c = 0; c < table.cue_names.size(); ++c) {
    const auto cue = static_cast<std::int32_t>(c);
    const QString name = QString::fromStdString(table.cue_names[c]);
    v_net.push_back(
        {name, [&table, cue](std::int32_t r) { return table.VNet(cue, r); }});
    alpha.push_back(
        {name, [&table, cue](std::int32_t r) { return table.Alpha(cue, r); }});
  }
  for (std::size_t i = 0; i < table.compound_titles.size(); ++i) {
    const auto index = static_cast<std::int32_t>(i);
    compounds.push_back(
        {QString::fromStdString(table.compound_titles[i]),
         [&table, index](std::int32_t r) { return table.Compound(index, r); }});
  }

  const int panel_height =
      (kPlotHeight - kTitleHeight - kMarginBottom - 2 * kPanelGap) / 3;
  const int panel_width = kPlotWidth - kMarginLeft - kMarginRight;
  const struct {
    QString label;
    const std::vector<Series>* series;
  } panels[] = {{QStringLiteral("v_net"), &v_net},
                {QStringLiteral("alpha"), &alpha},
                {QStringLiteral("compound v_net"), &compounds}};
  for (int i = 0; i < 3; ++i) {
    const QRect area(kMarginLeft, kTitleHeight + i * (panel_height + kPanelGap),
                     panel_width, panel_height);
    DrawPanel(p, area, panels[i].label, *panels[i].series, table.rows,
              phase2_row, i == 2);
  }
  p.end();
  return image;
}

std::filesystem::path PlotPathFor(const std::filesystem::path& results) {
  std::filesystem::path png = results;
  png.replace_extension(".png");
  return png;
}

void WritePng(const std::filesystem::path& path, const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) {
    throw FileWriteError(path, "the picture could not be encoded as PNG");
  }
  WriteFileAtomically(path,
                      std::string_view(bytes.constData(),
                                       static_cast<std::size_t>(bytes.size())));
}

}  // namespace pkhsim::plot
