#include "plot/results_plot.h"

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "model/built_in_design.h"
#include "output/file_writer.h"

namespace pkhsim::plot {
namespace {

// Panels one under another, each with its axes and legend around it; the
// last one's x axis below it.
constexpr int kMarginLeft = kAxisWidth;
constexpr int kTitleHeight = 90;
constexpr int kPanelGap = 70;
constexpr int kMarginBottom = kAxisHeight;

// The height of each of the three panels in a figure `height` pixels high.
int PanelHeightFor(int height) {
  return std::max(30,
                  (height - kTitleHeight - kMarginBottom - 2 * kPanelGap) / 3);
}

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
      // One legend entry per cue in its colour, one per rule in its dash.
      curve.entry = curve.name;
      curve.style_entry = ModelName(*layer.model);
      curve.name += QStringLiteral(" ") + curve.style_entry;
    }
    curve.style.colour = index % kPaletteColours;
    // The second eight colours shift their dashes by one, so that no two
    // of the first kPaletteColours curves look alike in grey-scale.
    curve.style.dash = two_rules
                           ? (layer.model == LearningModel::PKHPlus ? 1 : 0)
                           : (index + index / kPaletteDashes) % kPaletteDashes;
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

// A group that reports no compounds still gets its compound panel over
// the same blocks as the others, saying that it has none: a faint curve of
// gaps spans the blocks, drawing nothing and taking no legend entry.
void MarkWithoutCompounds(ResultsFigure& figure,
                          const std::vector<FigureLayer>& layers) {
  Panel& panel = figure.panels[2];
  if (!panel.curves.empty()) return;
  for (const FigureLayer& layer : layers) {
    if (layer.table->rows == 0) continue;
    Curve span;
    span.style.faint = true;
    span.x = {1.0, static_cast<double>(layer.table->rows)};
    span.y = {NAN, NAN};
    panel.curves.push_back(std::move(span));
    panel.legend_title = QStringLiteral("no compounds");
    return;
  }
}

// More legend columns, as many as the longest legend needs beside a panel
// of the picture, when the cues (or compounds) of a panel do not fit one
// column: every panel gets the same width, so that their plot areas stay
// aligned, and no more than kWidestLegend, so that the curves keep most of
// the picture. Past kPaletteColours the legend says that styles repeat.
void FitLegends(ResultsFigure& figure, const std::vector<FigureLayer>& layers) {
  constexpr int kWidestLegend = 640;
  int columns = 1;
  std::array<int, 3> needed = {1, 1, 1};  // by each panel's own entries
  for (std::size_t i = 0; i < figure.panels.size(); ++i) {
    Panel& panel = figure.panels[i];
    std::set<QString> names;
    for (const Curve& curve : panel.curves) {
      if (!curve.style.faint) names.insert(EntryOf(curve));
    }
    std::size_t largest = 0;
    for (const FigureLayer& layer : layers) {
      largest = std::max(largest, &panel == &figure.panels[2]
                                      ? layer.table->compound_titles.size()
                                      : layer.table->cue_names.size());
    }
    const bool repeats = largest > static_cast<std::size_t>(kPaletteColours);
    if (repeats) {
      panel.legend_title =
          QStringLiteral("styles repeat after %1").arg(kPaletteColours);
    }
    const auto rows = static_cast<std::size_t>(
        LegendRowsFitting(PanelHeightFor(kPlotHeight), repeats));
    largest += panel.style_entries.size();
    if (largest > rows) {
      needed[i] = static_cast<int>(
          (names.size() + panel.style_entries.size() + rows - 1) / rows);
      columns = std::max(columns, needed[i]);
    }
  }
  if (columns > 1) {
    for (std::size_t i = 0; i < figure.panels.size(); ++i) {
      figure.panels[i].legend_columns = needed[i];
      figure.panels[i].legend_width =
          std::min(kWidestLegend, kLegendWidth * columns);
    }
  }
}

// The rule or rules, the experiment (or the design and group), and the
// subjects and seed of the first layer drawn in full; whether a pinned run
// is drawn faint.
QString FigureTitle(const std::vector<FigureLayer>& layers,
                    const TableSource& source, const LayerRules& rules) {
  QStringList title;
  if (rules.two) {
    title << QStringLiteral("PKH and PKH+");
  } else if (rules.first) {
    title << ModelName(*rules.first);
  }
  if (const std::optional<std::int32_t> experiment =
          BuiltInExperimentOf(source)) {
    title << QStringLiteral("experiment %1").arg(*experiment);
  } else if (!source.group.empty()) {
    QString group =
        QStringLiteral("group ") + QString::fromStdString(source.group);
    if (!source.design.empty()) {
      group =
          QString::fromStdString(source.design) + QStringLiteral(", ") + group;
    }
    title << group;
  }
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
                              const TableSource& source) {
  ResultsFigure figure;
  figure.panels[0].y_label = QStringLiteral("v_net");
  figure.panels[1].y_label = QStringLiteral("alpha");
  figure.panels[2].y_label = QStringLiteral("compound v_net");
  figure.panels[2].x_label = QStringLiteral("block");
  // Between the first block of each later phase and the one before.
  std::int64_t phase_end = 0;
  for (std::size_t i = 0; i + 1 < source.phase_blocks.size(); ++i) {
    phase_end += source.phase_blocks[i];
    for (Panel& panel : figure.panels) {
      panel.dividers.push_back(
          {static_cast<double>(phase_end) + 0.5,
           QStringLiteral("phase %1").arg(static_cast<int>(i) + 2)});
    }
  }
  const LayerRules rules = RulesOf(layers);
  if (rules.two) {
    for (Panel& panel : figure.panels) {
      panel.style_entries = {{ModelName(LearningModel::PKH), 0},
                             {ModelName(LearningModel::PKHPlus), 1}};
    }
  }
  for (const FigureLayer& layer : layers) AddLayer(figure, layer, rules.two);
  MarkWithoutCompounds(figure, layers);
  FitLegends(figure, layers);
  figure.title = FigureTitle(layers, source, rules);
  return figure;
}

ResultsFigure ResultsFigureOf(const std::vector<FigureLayer>& layers,
                              std::optional<std::int32_t> experiment) {
  return ResultsFigureOf(layers, experiment && *experiment >= 1 &&
                                         *experiment <= kBuiltInGroupCount
                                     ? BuiltInSource(*experiment)
                                     : TableSource{});
}

ResultsFigure ResultsFigureOf(const ResultsTable& table,
                              const PlotContext& context) {
  const std::vector<FigureLayer> layers = {
      FigureLayer{&table, context.model, false}};
  return context.experiment ? ResultsFigureOf(layers, context.experiment)
                            : ResultsFigureOf(layers, context.group);
}

namespace {

// Where the panel `i` of `figure` goes in a figure of `size`.
QRect PanelArea(QSize size, const ResultsFigure& figure, std::size_t i) {
  const int panel_height = PanelHeightFor(size.height());
  const int panel_width =
      std::max(60, size.width() - kMarginLeft - figure.panels[0].legend_width);
  return {kMarginLeft,
          kTitleHeight + static_cast<int>(i) * (panel_height + kPanelGap),
          panel_width, panel_height};
}

}  // namespace

std::array<PanelGeometry, 3> ResultsFigureRanges(QSize size,
                                                 const ResultsFigure& figure) {
  std::array<PanelGeometry, 3> geometry;
  for (std::size_t i = 0; i < figure.panels.size(); ++i) {
    geometry[i] = PanelRanges(PanelArea(size, figure, i), figure.panels[i]);
  }
  return geometry;
}

std::array<PanelGeometry, 3> DrawResultsFigure(QPainter& p, QSize size,
                                               const ResultsFigure& figure,
                                               PanelParts parts) {
  std::array<PanelGeometry, 3> geometry;
  if (parts == PanelParts::kLiveCurves) {
    for (std::size_t i = 0; i < figure.panels.size(); ++i) {
      geometry[i] =
          DrawPanel(p, PanelArea(size, figure, i), figure.panels[i], parts);
    }
    return geometry;
  }
  p.fillRect(QRect(QPoint(0, 0), size), Qt::white);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  QFont font = p.font();
  font.setPixelSize(32);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::black);
  p.drawText(QRect(0, 0, size.width(), kTitleHeight), Qt::AlignCenter,
             figure.title);

  for (std::size_t i = 0; i < figure.panels.size(); ++i) {
    geometry[i] =
        DrawPanel(p, PanelArea(size, figure, i), figure.panels[i], parts);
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
