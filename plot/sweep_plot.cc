#include "plot/sweep_plot.h"

#include <QFont>
#include <QPainter>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <numeric>
#include <string>

#include "output/number_text.h"
#include "output/results_file.h"
#include "plot/chart.h"
#include "plot/picture_file.h"
#include "plot/results_plot.h"

namespace pkhsim::plot {
namespace {

constexpr int kTitleHeight = 100;
constexpr int kMarginLeft = kAxisWidth;
constexpr int kColumnWidth = 900;  // a panel, its labels and its legend
constexpr int kPanelHeight = 250;
constexpr int kRowGap = 90;
constexpr int kMarginBottom = 40;
// Wide enough for seven significant digits.
constexpr int kSweepLegendWidth = 240;

QString Text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A parameter's value as the table writes it.
QString ValueText(sweep::Parameter parameter, float value) {
  std::string text;
  if (parameter == sweep::Parameter::kSubjects) {
    AppendWholeNumber(text, static_cast<std::int64_t>(value));
  } else {
    AppendSingle(text, value, ".");
  }
  return QString::fromStdString(text);
}

// Indices of the x axis's values in ascending order, whatever order the
// list gave.
std::vector<std::size_t> AscendingOrder(const sweep::Axis& axis) {
  std::vector<std::size_t> order(axis.values.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) {
                     return axis.values[a] < axis.values[b];
                   });
  return order;
}

// The title across the picture's `width`, and under it the parameters
// swept beyond the first two, at the first value the pictures show.
void DrawSweepTitle(QPainter& p, int width, const sweep::PlotData& data,
                    std::int32_t group, std::int32_t seed) {
  const sweep::Grid& grid = data.grid();
  const sweep::PlotGroup& shown =
      data.groups()[static_cast<std::size_t>(group - 1)];
  QStringList title;
  if (shown.experiment) {
    title << QStringLiteral("experiment %1").arg(*shown.experiment)
          << QStringLiteral("compounds after the last block of phase 2");
  } else {
    title << QStringLiteral("group ") + Text(shown.name)
          << QStringLiteral("compounds after its last block");
  }
  title << QStringLiteral("seed %1").arg(seed);
  QStringList fixed;
  for (std::size_t i = 0; i < sweep::kParameterCount; ++i) {
    const auto parameter = static_cast<sweep::Parameter>(i);
    if (parameter == data.x() || parameter == data.lines()) continue;
    if (grid.axis(parameter).values.size() > 1) {
      fixed << Text(sweep::ParameterName(parameter)) + QStringLiteral(" ") +
                   ValueText(parameter, grid.axis(parameter).values[0]);
    }
  }
  QFont font = p.font();
  font.setPixelSize(30);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::black);
  p.drawText(QRect(0, 0, width, kTitleHeight * 6 / 10),
             Qt::AlignHCenter | Qt::AlignBottom,
             title.join(QStringLiteral("  \u00b7  ")));
  font.setPixelSize(20);
  font.setBold(false);
  p.setFont(font);
  if (!fixed.isEmpty()) {
    p.drawText(QRect(0, kTitleHeight * 6 / 10, width, kTitleHeight * 4 / 10),
               Qt::AlignCenter,
               QStringLiteral("at ") + fixed.join(QStringLiteral(", ")));
  }
}

// The panel of compound `compound` (its index in the group) under
// the rule of column `model`: a curve per line, its points in `order`.
Panel SweepPanel(const sweep::PlotData& data, std::int32_t group,
                 std::size_t model, std::size_t compound,
                 const QString& compound_title,
                 const std::vector<std::size_t>& order) {
  const sweep::Grid& grid = data.grid();
  const sweep::Axis& x_axis = grid.axis(data.x());
  Panel panel;
  panel.y_label = compound_title;
  panel.x_label = Text(sweep::ParameterName(data.x()));
  panel.log_x = x_axis.scale == sweep::Scale::kLog;
  panel.legend_width = kSweepLegendWidth;
  if (data.lines()) {
    panel.legend_title = Text(sweep::ParameterName(*data.lines()));
  }
  for (std::size_t line = 0; line < data.line_count(); ++line) {
    Curve curve;
    if (data.lines()) {
      curve.name =
          ValueText(*data.lines(), grid.axis(*data.lines()).values[line]);
    } else {
      curve.name = compound_title;
    }
    curve.style.colour = static_cast<int>(line);
    curve.style.dash = static_cast<int>(line);
    for (const std::size_t i : order) {
      curve.x.push_back(x_axis.values[i]);
      curve.y.push_back(data.Value(group, model, compound, line, i));
    }
    panel.curves.push_back(std::move(curve));
  }
  return panel;
}

// The rule's name over the first panel of its column, whose plot area is
// `area`.
void DrawColumnHeading(QPainter& p, const QRect& area, LearningModel model) {
  QFont font = p.font();
  font.setPixelSize(24);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::black);
  p.drawText(QRect(area.left(), area.top() - 36, area.width(), 32),
             Qt::AlignCenter, Text(LearningModelName(model)));
}

// The picture's own size: a column per rule, a row per compound.
QSize SweepPlotSize(const sweep::PlotData& data, std::int32_t group) {
  const auto columns = static_cast<int>(data.grid().models().size());
  const auto rows = static_cast<int>(
      data.groups()[static_cast<std::size_t>(group - 1)].compounds.size());
  return {columns * kColumnWidth,
          kTitleHeight + rows * (kPanelHeight + kRowGap) + kMarginBottom};
}

// Draws the picture at its own size, on white.
void DrawSweepPlot(QPainter& p, const sweep::PlotData& data, std::int32_t group,
                   std::int32_t seed) {
  const sweep::Grid& grid = data.grid();
  const std::vector<std::string>& compounds =
      data.groups()[static_cast<std::size_t>(group - 1)].compounds;
  const auto columns = static_cast<int>(grid.models().size());
  const auto rows = static_cast<int>(compounds.size());
  const QSize size = SweepPlotSize(data, group);
  p.fillRect(QRect(QPoint(0, 0), size), Qt::white);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  DrawSweepTitle(p, size.width(), data, group, seed);

  const std::vector<std::size_t> order = AscendingOrder(grid.axis(data.x()));
  for (int column = 0; column < columns; ++column) {
    const auto model = static_cast<std::size_t>(column);
    for (int row = 0; row < rows; ++row) {
      const auto compound = static_cast<std::size_t>(row);
      const QRect area(column * kColumnWidth + kMarginLeft,
                       kTitleHeight + row * (kPanelHeight + kRowGap),
                       kColumnWidth - kMarginLeft - kSweepLegendWidth,
                       kPanelHeight);
      if (row == 0) DrawColumnHeading(p, area, grid.models()[model]);
      DrawPanel(p, area,
                SweepPanel(data, group, model, compound,
                           Text(compounds[compound]), order));
    }
  }
}

}  // namespace

QImage RenderSweepPlot(const sweep::PlotData& data, std::int32_t group,
                       std::int32_t seed) {
  QImage image(SweepPlotSize(data, group), QImage::Format_RGB32);
  QPainter p(&image);
  DrawSweepPlot(p, data, group, seed);
  p.end();
  return image;
}

void DrawSweepPictures(const sweep::PlotData& data, std::int32_t seed,
                       const std::filesystem::path& table,
                       std::vector<std::filesystem::path>& written,
                       const PictureOptions& options) {
  for (std::size_t g = 0; g < data.groups().size(); ++g) {
    const sweep::PlotGroup& group = data.groups()[g];
    // A group without compounds has nothing to show.
    if (group.compounds.empty()) continue;
    std::filesystem::path picture = table;
    picture.replace_filename(table.stem().string() + "-" +
                             (group.experiment
                                  ? "expt" + std::to_string(*group.experiment)
                                  : group.name) +
                             std::string(ExtensionOf(options.format)));
    const auto number = static_cast<std::int32_t>(g + 1);
    // Laid out at its own size, and fitted whole into a size asked for.
    const QSize natural = SweepPlotSize(data, number);
    WritePicture(
        picture, options, natural,
        [&](QPainter& p, QSize logical) {
          const double scale = std::min(
              static_cast<double>(logical.width()) / natural.width(),
              static_cast<double>(logical.height()) / natural.height());
          p.fillRect(QRect(QPoint(0, 0), logical), Qt::white);
          p.translate((logical.width() - natural.width() * scale) / 2,
                      (logical.height() - natural.height() * scale) / 2);
          p.scale(scale, scale);
          DrawSweepPlot(p, data, number, seed);
        },
        QString::fromStdString(picture.stem().string()));
    written.push_back(picture);
  }
}

}  // namespace pkhsim::plot
