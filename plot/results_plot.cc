#include "plot/results_plot.h"

#include <QFont>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>

#include "model/built_in_design.h"
#include "output/number_text.h"

namespace pkhsim::plot {
namespace {

// From the top: the title, the phases' labels (three lines), the panels one
// under another, each with its axes and legend around it, the last one's x
// axis, and the caption (two lines).
constexpr int kMarginLeft = kAxisWidth;
constexpr int kTitleHeight = 64;
constexpr int kTitlePixels = 32;
constexpr int kPhaseBandHeight = 80;
constexpr int kPanelGap = 70;
constexpr int kCaptionHeight = 56;
constexpr int kCaptionPixels = 20;
constexpr int kMarginBottom = kAxisHeight + kCaptionHeight;

// The height of each of the three panels in a figure `height` pixels high.
int PanelHeightFor(int height) {
  return std::max(30, (height - kTitleHeight - kPhaseBandHeight -
                       kMarginBottom - 2 * kPanelGap) /
                          3);
}

QString SeparatedBy() { return QStringLiteral("  \u00b7  "); }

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

}  // namespace

void AddSpreadBands(ResultsFigure& figure, const FigureLayer& layer,
                    bool two_rules, Spread spread) {
  const ResultsTable& table = *layer.table;
  if (spread == Spread::kNone || layer.reference || !table.has_spread() ||
      table.subjects < 2) {
    return;
  }
  // The standard error of a mean: the deviation over the root of n.
  const double scale =
      spread == Spread::kStandardError
          ? 1.0 / std::sqrt(static_cast<double>(table.subjects))
          : 1.0;
  const auto add = [&](Panel& panel, int index, const std::string& name,
                       auto mean, auto deviation) {
    Band band;
    band.name = QString::fromStdString(name);
    if (two_rules && layer.model) {
      band.name += QStringLiteral(" ") + ModelName(*layer.model);
    }
    band.colour = index % kPaletteColours;
    band.label = (spread == Spread::kStandardError
                      ? QStringLiteral("standard error, n = %1")
                      : QStringLiteral("standard deviation, n = %1"))
                     .arg(static_cast<qlonglong>(table.subjects));
    for (std::int32_t row = 1; row <= table.rows; ++row) {
      const double half = deviation(row) * scale;
      band.x.push_back(row);
      band.low.push_back(mean(row) - half);
      band.high.push_back(mean(row) + half);
    }
    panel.bands.push_back(std::move(band));
  };
  for (std::size_t c = 0; c < table.cue_names.size(); ++c) {
    const auto cue = static_cast<std::int32_t>(c);
    add(
        figure.panels[0], cue, table.cue_names[c],
        [&](std::int32_t r) { return table.VNet(cue, r); },
        [&](std::int32_t r) { return table.VNetSd(cue, r); });
    add(
        figure.panels[1], cue, table.cue_names[c],
        [&](std::int32_t r) { return table.Alpha(cue, r); },
        [&](std::int32_t r) { return table.AlphaSd(cue, r); });
  }
  for (std::size_t i = 0; i < table.compound_titles.size(); ++i) {
    const auto index = static_cast<std::int32_t>(i);
    add(
        figure.panels[2], index, table.compound_titles[i],
        [&](std::int32_t r) { return table.Compound(index, r); },
        [&](std::int32_t r) { return table.CompoundSd(index, r); });
  }
}

namespace {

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
void FitLegends(ResultsFigure& figure, const std::vector<FigureLayer>& layers,
                int height) {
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
        LegendRowsFitting(PanelHeightFor(height), repeats));
    largest += panel.style_entries.size();
    if (largest > rows) {
      needed[i] = static_cast<int>(
          (names.size() + panel.style_entries.size() + rows - 1) / rows);
      columns = std::max(columns, needed[i]);
    }
  }
  // A panel whose notes do not fit under its entries puts its entries in
  // more columns, to make room for them; when no number of columns makes
  // room, the fewest in which the entries themselves fit, the notes cut
  // short.
  constexpr int kMostColumnsForNotes = 3;
  for (std::size_t i = 0; i < figure.panels.size(); ++i) {
    Panel& panel = figure.panels[i];
    if (panel.legend_notes.empty()) continue;
    const auto fits = [&](int panel_columns, bool with_notes) {
      Panel tried = panel;
      tried.legend_columns = panel_columns;
      tried.legend_width = std::min(
          kWidestLegend, kLegendWidth * std::max(columns, panel_columns));
      if (!with_notes) tried.legend_notes.clear();
      return LegendFits(tried, PanelHeightFor(height));
    };
    int chosen = 0;
    for (const bool with_notes : {true, false}) {
      for (int c = needed[i]; c <= kMostColumnsForNotes && chosen == 0; ++c) {
        if (fits(c, with_notes)) chosen = c;
      }
    }
    if (chosen != 0) needed[i] = chosen;
    columns = std::max(columns, needed[i]);
  }
  if (columns > 1) {
    for (std::size_t i = 0; i < figure.panels.size(); ++i) {
      figure.panels[i].legend_columns = needed[i];
      figure.panels[i].legend_width =
          std::min(kWidestLegend, kLegendWidth * columns);
    }
  }
}

// The experiment (or the design and group); whether a pinned run is drawn
// faint.
QString FigureTitle(const std::vector<FigureLayer>& layers,
                    const TableSource& source) {
  QStringList title;
  if (const std::optional<std::int32_t> experiment =
          BuiltInExperimentOf(source)) {
    title << QStringLiteral("Experiment %1").arg(*experiment);
  } else if (!source.group.empty()) {
    QString group =
        QStringLiteral("group ") + QString::fromStdString(source.group);
    if (!source.design.empty()) {
      group =
          QString::fromStdString(source.design) + QStringLiteral(", ") + group;
    }
    title << group;
  }
  const bool pinned =
      std::any_of(layers.begin(), layers.end(),
                  [](const FigureLayer& l) { return l.reference; });
  if (pinned) title << QStringLiteral("faint: pinned");
  return title.join(SeparatedBy());
}

QString SingleText(double value) {
  std::string text;
  AppendSingle(text, static_cast<float>(value), ".");
  return QString::fromStdString(text);
}

// The rule or rules, and the parameters and seed of the first layer drawn
// in full.
QString FigureCaption(const std::vector<FigureLayer>& layers,
                      const LayerRules& rules) {
  QStringList caption;
  if (rules.two) {
    caption << QStringLiteral("PKH (solid) and PKH+ (dashed)");
  } else if (rules.first) {
    caption << ModelName(*rules.first);
  }
  const auto titled =
      std::find_if(layers.begin(), layers.end(),
                   [](const FigureLayer& l) { return !l.reference; });
  if (titled != layers.end()) {
    const ResultsTable& t = *titled->table;
    caption << QStringLiteral("gamma ") + SingleText(t.gamma)
            << QStringLiteral("beta_e ") + SingleText(t.beta_e)
            << QStringLiteral("beta_i ") + SingleText(t.beta_i)
            << QStringLiteral("startalpha ") + SingleText(t.startalpha)
            << QStringLiteral("lambda ") + SingleText(t.lambda)
            << QStringLiteral("%1 subjects").arg(t.subjects)
            << QStringLiteral("seed %1").arg(t.seed);
  }
  return caption.join(SeparatedBy());
}

// The runs of points, each of at least `shortest`, where curves `a` and `b`
// both have a value and lie within `tolerance` of each other, as the first
// and last x of each.
std::vector<std::pair<double, double>> RunsTogether(const Curve& a,
                                                    const Curve& b,
                                                    double tolerance,
                                                    std::size_t shortest) {
  std::vector<std::pair<double, double>> runs;
  const std::size_t n = std::min({a.x.size(), a.y.size(), b.y.size()});
  std::size_t start = 0;
  for (std::size_t i = 0; i <= n; ++i) {
    const bool together = i < n && std::isfinite(a.y[i]) &&
                          std::isfinite(b.y[i]) &&
                          std::fabs(a.y[i] - b.y[i]) <= tolerance;
    if (together) continue;
    if (i - start >= shortest) runs.emplace_back(a.x[start], a.x[i - 1]);
    start = i + 1;
  }
  return runs;
}

// Where runs of blocks lie, in words: "" for all the blocks from `first`
// to `last`; "in phase 1" (or "in phases 1–2") for a run that covers whole
// phases, the few blocks it runs on past them, where the curves part,
// left out; "blocks 300–464" otherwise.
QString WhereText(const std::vector<std::pair<double, double>>& runs,
                  double first, double last,
                  const std::vector<std::int32_t>& phase_blocks) {
  if (runs.size() == 1 && runs[0].first == first && runs[0].second == last) {
    return {};
  }
  QStringList texts;
  for (const auto& [from, to] : runs) {
    // The phases the run covers whole: blocks start + 1 to end of each.
    int first_phase = 0, last_phase = 0;
    std::int64_t end = 0;
    for (std::size_t k = 0; k < phase_blocks.size(); ++k) {
      const std::int64_t start = end;
      end += phase_blocks[k];
      if (from <= static_cast<double>(start + 1) &&
          to >= static_cast<double>(end)) {
        if (first_phase == 0) first_phase = static_cast<int>(k) + 1;
        last_phase = static_cast<int>(k) + 1;
      }
    }
    if (first_phase == 0) {
      texts << QStringLiteral("blocks %1\u2013%2").arg(from).arg(to);
    } else if (first_phase == last_phase) {
      texts << QStringLiteral("phase %1").arg(first_phase);
    } else {
      texts << QStringLiteral("phases %1\u2013%2")
                   .arg(first_phase)
                   .arg(last_phase);
    }
  }
  texts.removeDuplicates();
  // "in phase 1 and blocks 199–312": a comma alone would read as one
  // stretch named twice.
  const QString last_text = texts.takeLast();
  return QStringLiteral("in ") +
         (texts.isEmpty() ? last_text
                          : texts.join(QStringLiteral(", ")) +
                                QStringLiteral(" and ") + last_text);
}

// Notes under the legend naming the curves that lie on top of one another
// (within 1/200 of the panel's range of values, less than the pen's width)
// for a tenth of the points or more: "X = Y in phase 1", or "X = Y"
// throughout. Curves together over the same stretch share one note, "A =
// B = A2 in phase 1", in the legend's order, the spaces in a name no-break
// spaces; a note whose curves and blocks another note holds is left out.
void NoteCurvesOnTopOfOneAnother(Panel& panel,
                                 const std::vector<std::int32_t>& phases) {
  std::vector<const Curve*> shown;
  double low = INFINITY, high = -INFINITY;
  for (const Curve& c : panel.curves) {
    if (c.style.faint || c.x.empty()) continue;
    const bool known =
        std::any_of(shown.begin(), shown.end(),
                    [&c](const Curve* e) { return e->name == c.name; });
    if (known) continue;
    shown.push_back(&c);
    for (const double y : c.y) {
      if (!std::isfinite(y)) continue;
      low = std::min(low, y);
      high = std::max(high, y);
    }
  }
  if (shown.size() < 2 || !(low <= high)) return;
  const double tolerance = (high - low) / 200;
  // For each stretch, in the order first met: the curves together over it,
  // joined into sets (a curve in a set by its first member), as indices.
  struct Together {
    QString where;
    std::vector<std::size_t> set_of;  // per curve: its set's first, or npos
    std::vector<std::pair<double, double>> runs;  // of each pair in it
  };
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<Together> stretches;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    for (std::size_t j = i + 1; j < shown.size(); ++j) {
      const Curve& a = *shown[i];
      const Curve& b = *shown[j];
      if (a.x != b.x) continue;
      const auto runs = RunsTogether(a, b, tolerance,
                                     std::max<std::size_t>(3, a.x.size() / 10));
      if (runs.empty()) continue;
      const QString where = WhereText(runs, a.x.front(), a.x.back(), phases);
      auto stretch =
          std::find_if(stretches.begin(), stretches.end(),
                       [&](const Together& t) { return t.where == where; });
      if (stretch == stretches.end()) {
        stretches.push_back(
            {where, std::vector<std::size_t>(shown.size(), kNone), {}});
        stretch = stretches.end() - 1;
      }
      stretch->runs.insert(stretch->runs.end(), runs.begin(), runs.end());
      std::vector<std::size_t>& set_of = stretch->set_of;
      const std::size_t into = set_of[i] == kNone ? i : set_of[i];
      const std::size_t from = set_of[j] == kNone ? j : set_of[j];
      for (std::size_t& s : set_of) {
        if (s == from) s = into;
      }
      set_of[i] = set_of[i] == kNone ? into : set_of[i];
      set_of[j] = into;
    }
  }
  // Each set of each stretch, as a note to be: its curves and its runs.
  struct Note {
    std::vector<bool> has;  // per curve
    const Together* stretch;
  };
  std::vector<Note> notes;
  for (const Together& stretch : stretches) {
    for (std::size_t first = 0; first < shown.size(); ++first) {
      if (stretch.set_of[first] != first) continue;
      Note note{std::vector<bool>(shown.size(), false), &stretch};
      for (std::size_t k = 0; k < shown.size(); ++k) {
        note.has[k] = stretch.set_of[k] == first;
      }
      notes.push_back(std::move(note));
    }
  }
  // A note says nothing another does not when all its curves are in the
  // other and all its blocks in the other's: "X = Y in blocks 1–96" beside
  // "X = Y = Y2 in phase 1".
  const auto within = [](const Note& a, const Note& b) {
    for (std::size_t k = 0; k < a.has.size(); ++k) {
      if (a.has[k] && !b.has[k]) return false;
    }
    return std::all_of(
        a.stretch->runs.begin(), a.stretch->runs.end(), [&](const auto& run) {
          return std::any_of(b.stretch->runs.begin(), b.stretch->runs.end(),
                             [&](const auto& wider) {
                               return wider.first <= run.first &&
                                      run.second <= wider.second;
                             });
        });
  };
  for (std::size_t n = 0; n < notes.size(); ++n) {
    bool said = false;
    for (std::size_t m = 0; m < notes.size() && !said; ++m) {
      said = m != n && within(notes[n], notes[m]);
    }
    if (said) continue;
    // Each name whole on a line: "X PKH+" is never cut to "X".
    QStringList names;
    for (std::size_t k = 0; k < shown.size(); ++k) {
      if (notes[n].has[k]) {
        names
            << QString(shown[k]->name).replace(QLatin1Char(' '), QChar(0x00a0));
      }
    }
    QString note = names.join(QStringLiteral(" = "));
    const QString& where = notes[n].stretch->where;
    if (!where.isEmpty()) note += QLatin1Char(' ') + where;
    panel.legend_notes.push_back(note);
  }
}

ResultsFigure FigureOf(const std::vector<FigureLayer>& layers,
                       const TableSource& source, int height) {
  ResultsFigure figure;
  figure.panels[0].y_label = QStringLiteral("net strength V");
  figure.panels[1].y_label = QStringLiteral("associability \u03b1");
  figure.panels[2].y_label = QStringLiteral("compound \u03a3V");
  figure.panels[2].x_label = QStringLiteral("block");
  // Between the first block of each later phase and the one before.
  std::int64_t phase_end = 0;
  for (std::size_t i = 0; i < source.phase_blocks.size(); ++i) {
    const std::int64_t phase_start = phase_end;
    phase_end += source.phase_blocks[i];
    const QString text =
        i < source.phase_texts.size() && !source.phase_texts[i].empty()
            ? QString::fromStdString(source.phase_texts[i])
            : QString();
    figure.phases.push_back(
        {static_cast<double>(phase_start) + 0.5,
         static_cast<double>(phase_end) + 0.5,
         QStringLiteral("phase %1").arg(static_cast<int>(i) + 1) +
             (text.isEmpty() ? QString() : QStringLiteral(": ") + text)});
    if (i + 1 == source.phase_blocks.size()) break;
    for (Panel& panel : figure.panels) {
      panel.dividers.push_back({static_cast<double>(phase_end) + 0.5, {}});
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
  for (Panel& panel : figure.panels) {
    NoteCurvesOnTopOfOneAnother(panel, source.phase_blocks);
  }
  MarkWithoutCompounds(figure, layers);
  FitLegends(figure, layers, height);
  figure.title = FigureTitle(layers, source);
  figure.caption = FigureCaption(layers, rules);
  return figure;
}

}  // namespace

ResultsFigure ResultsFigureOf(const std::vector<FigureLayer>& layers,
                              const TableSource& source) {
  return FigureOf(layers, source, kPlotHeight);
}

ResultsFigure ResultsFigureOf(const std::vector<FigureLayer>& layers,
                              std::optional<std::int32_t> experiment) {
  return ResultsFigureOf(layers, experiment && *experiment >= 1 &&
                                         *experiment <= kBuiltInGroupCount
                                     ? BuiltInSource(*experiment)
                                     : TableSource{});
}

ResultsFigure ResultsFigureOf(const ResultsTable& table,
                              const PlotContext& context, QSize size) {
  const std::vector<FigureLayer> layers = {
      FigureLayer{&table, context.model, false}};
  const std::optional<std::int32_t> experiment = context.experiment;
  ResultsFigure figure = FigureOf(
      layers,
      experiment && *experiment >= 1 && *experiment <= kBuiltInGroupCount
          ? BuiltInSource(*experiment)
      : experiment ? TableSource{}
                   : context.group,
      size.height());
  AddSpreadBands(figure, layers[0], false, Spread::kStandardError);
  if (!figure.panels[0].bands.empty()) {
    figure.title += QStringLiteral("  ·  bands ±1 standard error");
  }
  return figure;
}

namespace {

// Where the panel `i` of `figure` goes in a figure of `size`.
QRect PanelArea(QSize size, const ResultsFigure& figure, std::size_t i) {
  const int panel_height = PanelHeightFor(size.height());
  const int panel_width =
      std::max(60, size.width() - kMarginLeft - figure.panels[0].legend_width);
  return {kMarginLeft,
          kTitleHeight + kPhaseBandHeight +
              static_cast<int>(i) * (panel_height + kPanelGap),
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
  font.setPixelSize(kTitlePixels);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::black);
  p.drawText(QRect(0, 0, size.width(), kTitleHeight), Qt::AlignCenter,
             figure.title);

  const int panel_height = PanelHeightFor(size.height());
  const int panel_width =
      std::max(60, size.width() - kMarginLeft - figure.panels[0].legend_width);
  const int panels_top = kTitleHeight + kPhaseBandHeight;
  for (std::size_t i = 0; i < figure.panels.size(); ++i) {
    geometry[i] =
        DrawPanel(p, PanelArea(size, figure, i), figure.panels[i], parts);
  }
  DrawSpanLabels(
      p, QRect(kMarginLeft, kTitleHeight, panel_width, kPhaseBandHeight - 4),
      geometry[0], figure.phases);

  // Under the last panel's axis, centred, wrapped onto two lines if need be.
  font.setPixelSize(kCaptionPixels);
  font.setBold(false);
  p.setFont(font);
  p.setPen(Qt::black);
  const QFontMetrics metrics(font);
  const int caption_width = size.width() - 2 * kCaptionPixels;
  const QStringList lines =
      WrappedLines(metrics, figure.caption, caption_width, 2);
  double top = panels_top + 3 * panel_height + 2 * kPanelGap + kAxisHeight +
               (kCaptionHeight - lines.size() * metrics.height()) / 2.0;
  for (const QString& line : lines) {
    p.drawText(QRectF(kCaptionPixels, top, caption_width, metrics.height()),
               Qt::AlignCenter, line);
    top += metrics.height();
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

}  // namespace pkhsim::plot
