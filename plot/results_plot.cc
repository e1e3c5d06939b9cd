#include "plot/results_plot.h"

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <string>

#include "model/experiment_design.h"
#include "output/file_writer.h"

namespace pkhsim::plot {
namespace {

// Panels one under another, each with its axes and legend around it; the
// last one's x axis below it.
constexpr int kMarginLeft = kAxisWidth;
constexpr int kTitleHeight = 90;
constexpr int kPanelGap = 70;
constexpr int kMarginBottom = kAxisHeight;

QString ModelName(LearningModel model) {
  return QString::fromUtf8(std::string(LearningModelName(model)));
}

// The rule of the first layer drawn in full, and whether another such
// layer has the other rule: then both are drawn side by side, told apart
// by their dash and in the names.
struct LayerRules {
  std::optional<LearningModel> first;
  bool two = false;
};

LayerRules RulesOf(const std::vector<FigureLayer>& layers) {
  LayerRules rules;
  for (const FigureLayer& layer : layers) {
    if (layer.reference || !layer.model) continue;
    if (rules.first && *rules.first != *layer.model) rules.two = true;
    if (!rules.first) rules.first = layer.model;
  }
  return rules;
}

// Adds the curves of `layer` to the three panels: each cue's v_net and
// alpha, each compound's sum, over the table's rows.
void AddLayer(ResultsFigure& figure, const FigureLayer& layer, bool two_rules) {
  const ResultsTable& table = *layer.table;
  const auto add = [&](Panel& panel, int index, const std::string& name,
                       auto value) {
    Curve curve;
    curve.name = QString::fromStdString(name);
    if (two_rules && layer.model) {
      curve.name += QStringLiteral(" ") + ModelName(*layer.model);
    }
    curve.style.colour = index;
    curve.style.dash =
        two_rules ? (layer.model == LearningModel::PKHPlus ? 1 : 0) : index;
    curve.style.faint = layer.reference;
    for (std::int32_t row = 1; row <= table.rows; ++row) {
      curve.x.push_back(row);
      curve.y.push_back(value(row));
    }
    panel.curves.push_back(std::move(curve));
  };
  for (std::size_t c = 0; c < table.cue_names.size(); ++c) {
    const auto cue = static_cast<std::int32_t>(c);
    add(figure.panels[0], cue, table.cue_names[c],
        [&](std::int32_t r) { return table.VNet(cue, r); });
    add(figure.panels[1], cue, table.cue_names[c],
        [&](std::int32_t r) { return table.Alpha(cue, r); });
  }
  for (std::size_t i = 0; i < table.compound_titles.size(); ++i) {
    const auto index = static_cast<std::int32_t>(i);
    add(figure.panels[2], index, table.compound_titles[i],
        [&](std::int32_t r) { return table.Compound(index, r); });
  }
}

// The rule or rules, the experiment, and the subjects and seed of the first
// layer drawn in full; whether a pinned run is drawn faint.
QString FigureTitle(const std::vector<FigureLayer>& layers,
                    std::optional<std::int32_t> experiment,
                    const LayerRules& rules) {
  QStringList title;
  if (rules.two) {
    title << QStringLiteral("PKH and PKH+");
  } else if (rules.first) {
    title << ModelName(*rules.first);
  }
  if (experiment) title << QStringLiteral("experiment %1").arg(*experiment);
  const auto titled =
      std::find_if(layers.begin(), layers.end(),
                   [](const FigureLayer& l) { return !l.reference; });
  if (titled != layers.end()) {
    title << QStringLiteral("%1 subjects").arg(titled->table->subjects)
          << QStringLiteral("seed %1").arg(titled->table->seed);
  }
  const bool pinned =
      std::any_of(layers.begin(), layers.end(),
                  [](const FigureLayer& l) { return l.reference; });
  if (pinned) title << QStringLiteral("faint: pinned");
  return title.join(QStringLiteral("  \u00b7  "));
}

}  // namespace

ResultsFigure ResultsFigureOf(const std::vector<FigureLayer>& layers,
                              std::optional<std::int32_t> experiment) {
  ResultsFigure figure;
  figure.panels[0].y_label = QStringLiteral("v_net");
  figure.panels[1].y_label = QStringLiteral("alpha");
  figure.panels[2].y_label = QStringLiteral("compound v_net");
  figure.panels[2].x_label = QStringLiteral("block");
  if (experiment && *experiment >= 1 && *experiment <= kExperimentCount) {
    // Between the first block of phase 2 and the one before.
    const double at = PhaseShapeOf(*experiment, 1).block_count + 0.5;
    for (Panel& panel : figure.panels) {
      panel.divider = at;
      panel.divider_label = QStringLiteral("phase 2");
    }
  }
  const LayerRules rules = RulesOf(layers);
  for (const FigureLayer& layer : layers) AddLayer(figure, layer, rules.two);
  figure.title = FigureTitle(layers, experiment, rules);
  return figure;
}

ResultsFigure ResultsFigureOf(const ResultsTable& table,
                              const PlotContext& context) {
  return ResultsFigureOf({FigureLayer{&table, context.model, false}},
                         context.experiment);
}

std::array<PanelGeometry, 3> DrawResultsFigure(QPainter& p, QSize size,
                                               const ResultsFigure& figure) {
  p.fillRect(QRect(QPoint(0, 0), size), Qt::white);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  QFont font = p.font();
  font.setPixelSize(32);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::black);
  p.drawText(QRect(0, 0, size.width(), kTitleHeight), Qt::AlignCenter,
             figure.title);

  const int panel_height = std::max(
      30, (size.height() - kTitleHeight - kMarginBottom - 2 * kPanelGap) / 3);
  const int panel_width =
      std::max(60, size.width() - kMarginLeft - kLegendWidth);
  std::array<PanelGeometry, 3> geometry;
  for (std::size_t i = 0; i < figure.panels.size(); ++i) {
    const QRect area(
        kMarginLeft,
        kTitleHeight + static_cast<int>(i) * (panel_height + kPanelGap),
        panel_width, panel_height);
    geometry[i] = DrawPanel(p, area, figure.panels[i]);
  }
  return geometry;
}

QImage RenderResultsPlot(const ResultsTable& table,
                         const PlotContext& context) {
  QImage image(kPlotWidth, kPlotHeight, QImage::Format_RGB32);
  QPainter p(&image);
  DrawResultsFigure(p, image.size(), ResultsFigureOf(table, context));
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
