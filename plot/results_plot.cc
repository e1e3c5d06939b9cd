#include "plot/results_plot.h"

#include <QFont>
#include <QFontMetrics>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "model/built_in_design.h"
#include "plot/readable_number.h"

namespace pkhsim::plot {
namespace {

// From the top: the title (up to two lines), the phases' labels (up to
// three), the panels one under another, each with its axes and legend
// around it and the x ticks' labels under it, the last one's x axis, and
// the caption (up to six lines). In logical pixels.
constexpr int kTopMargin = 6;
constexpr int kSideMargin = 20;  // of the title and the caption
constexpr int kTitleGap = 8;     // under the title
constexpr int kLargestTitlePixels = 32;
constexpr int kSmallestTitlePixels = 22;
constexpr int kTitleLines = 2;
constexpr int kPhaseLines = 5;
constexpr int kPhaseGap = 12;  // between the phases' labels and the panel
constexpr int kPanelGap = kXTickHeight + 12;
constexpr int kTextPixels = 20;  // of the caption and the phases' labels
constexpr int kCaptionGap = 6;   // between the x axis and the caption
constexpr int kCaptionLines = 6;
constexpr int kBottomMargin = 6;
// A panel less high than this holds too few ticks to read its values by;
// one less wide, too few blocks.
constexpr int kLeastPanelHeight = 56;
constexpr int kLeastAreaWidth = 120;
// Legends take at most this share of the width; notes under a legend at
// least kLegendWidth of it, where the share allows.
constexpr double kWidestLegendShare = 0.4;
constexpr int kMostColumnsForNotes = 3;
// Notes run on below their panel to this far above the next one.
constexpr int kNoteClearance = 4;

QString SeparatedBy() { return QStringLiteral("  \u00b7  "); }

QString ModelName(LearningModel model) {
  return QString::fromUtf8(std::string(LearningModelName(model)));
}

QString Text(const std::string& text) { return QString::fromStdString(text); }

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

// The place of `name` in `order`, or past the order at `in_table`.
int PlaceOf(const std::vector<std::string>& order, const std::string& name,
            std::size_t in_table) {
  const auto at = std::find(order.begin(), order.end(), name);
  return static_cast<int>(at != order.end() ? at - order.begin()
                                            : order.size() + in_table);
}

// The colour and dash of the series at `place` of the colour order: the
// second eight colours shift their dashes by one, so that no two of the
// first kPaletteColours places look alike in grey-scale.
CurveStyle StyleOf(int place) {
  CurveStyle style;
  style.colour = place % kPaletteColours;
  style.dash = (place + place / kPaletteDashes) % kPaletteDashes;
  return style;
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
  const auto add = [&](Panel& panel, const std::string& name, auto mean,
                       auto deviation) {
    Band band;
    band.name = Text(name);
    if (two_rules && layer.model) {
      band.name += QStringLiteral(" ") + ModelName(*layer.model);
    }
    // Around its curve, in its colour: none around a curve not drawn.
    const auto curve = std::find_if(
        panel.curves.begin(), panel.curves.end(),
        [&](const Curve& c) { return c.name == band.name && !c.style.faint; });
    if (curve == panel.curves.end()) return;
    band.colour = curve->style.colour;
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
        figure.panels[0], table.cue_names[c],
        [&](std::int32_t r) { return table.VNet(cue, r); },
        [&](std::int32_t r) { return table.VNetSd(cue, r); });
    add(
        figure.panels[1], table.cue_names[c],
        [&](std::int32_t r) { return table.Alpha(cue, r); },
        [&](std::int32_t r) { return table.AlphaSd(cue, r); });
  }
  for (std::size_t i = 0; i < table.compound_titles.size(); ++i) {
    const auto index = static_cast<std::int32_t>(i);
    add(
        figure.panels[2], table.compound_titles[i],
        [&](std::int32_t r) { return table.Compound(index, r); },
        [&](std::int32_t r) { return table.CompoundSd(index, r); });
  }
}

namespace {

// Whether `choice` draws the cue or compound `name`.
bool Chosen(const FigureChoice& choice, const std::string& name) {
  return choice.cues.empty() ||
         std::find(choice.cues.begin(), choice.cues.end(), name) !=
             choice.cues.end();
}

// Adds the curves of `layer` to the three panels: each chosen cue's v_net
// and alpha, each chosen compound's sum, over the table's rows.
void AddLayer(ResultsFigure& figure, const FigureLayer& layer, bool two_rules,
              const ColourOrder& colours, const FigureChoice& choice) {
  const ResultsTable& table = *layer.table;
  const auto add = [&](Panel& panel, int place, const std::string& name,
                       auto value) {
    Curve curve;
    curve.name = Text(name);
    if (two_rules && layer.model) {
      // One legend entry per cue in its colour, one per rule in its dash.
      curve.entry = curve.name;
      curve.style_entry = ModelName(*layer.model);
      curve.name += QStringLiteral(" ") + curve.style_entry;
    }
    curve.style = StyleOf(place);
    if (two_rules) {
      curve.style.dash = layer.model == LearningModel::PKHPlus ? 1 : 0;
    }
    curve.style.faint = layer.reference;
    for (std::int32_t row = 1; row <= table.rows; ++row) {
      curve.x.push_back(row);
      curve.y.push_back(value(row));
    }
    panel.curves.push_back(std::move(curve));
  };
  for (std::size_t c = 0; c < table.cue_names.size(); ++c) {
    const std::string& name = table.cue_names[c];
    if (!Chosen(choice, name)) continue;
    const auto cue = static_cast<std::int32_t>(c);
    const int place = PlaceOf(colours.cues, name, c);
    add(figure.panels[0], place, name,
        [&](std::int32_t r) { return table.VNet(cue, r); });
    add(figure.panels[1], place, name,
        [&](std::int32_t r) { return table.Alpha(cue, r); });
  }
  for (std::size_t i = 0; i < table.compound_titles.size(); ++i) {
    const std::string& name = table.compound_titles[i];
    if (!Chosen(choice, name)) continue;
    const auto index = static_cast<std::int32_t>(i);
    add(figure.panels[2], PlaceOf(colours.compounds, name, i), name,
        [&](std::int32_t r) { return table.Compound(index, r); });
  }
}

// The panels' axis titles, with the short forms drawn along a short panel.
void LabelPanels(ResultsFigure& figure) {
  figure.panels[0].y_label = QStringLiteral("net strength V");
  figure.panels[0].y_label_short = QStringLiteral("V");
  figure.panels[1].y_label = QStringLiteral("associability \u03b1");
  figure.panels[1].y_label_short = QStringLiteral("\u03b1");
  figure.panels[2].y_label = QStringLiteral("compound \u03a3V");
  figure.panels[2].y_label_short = QStringLiteral("\u03a3V");
}

// The panels `asked` for (all three when empty), top to bottom, those with
// a curve; the last of them labelled "block" (or `x_label`) under its x
// axis.
void ChooseDrawnPanels(ResultsFigure& figure,
                       const std::vector<FigurePanel>& asked,
                       const QString& x_label = QStringLiteral("block")) {
  std::vector<std::size_t> wanted;
  if (asked.empty()) {
    wanted = {0, 1, 2};
  } else {
    for (const FigurePanel panel : asked) {
      wanted.push_back(static_cast<std::size_t>(panel));
    }
  }
  figure.drawn.clear();
  for (const std::size_t i : wanted) {
    if (!figure.panels[i].curves.empty() &&
        std::find(figure.drawn.begin(), figure.drawn.end(), i) ==
            figure.drawn.end()) {
      figure.drawn.push_back(i);
    }
  }
  for (Panel& panel : figure.panels) panel.x_label.clear();
  if (!figure.drawn.empty()) {
    figure.panels[figure.drawn.back()].x_label = x_label;
  }
}

// Past kPaletteColours places of the colour order, two entries of a panel
// may share a colour: the legend says so.
void MarkRepeatedStyles(ResultsFigure& figure) {
  for (Panel& panel : figure.panels) {
    std::set<QString> entries;
    std::set<int> colours;
    for (const Curve& curve : panel.curves) {
      if (curve.style.faint || !entries.insert(EntryOf(curve)).second) {
        continue;
      }
      if (!colours.insert(curve.style.colour).second) {
        panel.legend_title =
            QStringLiteral("styles repeat after %1").arg(kPaletteColours);
        break;
      }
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
    QString group = QStringLiteral("group ") + Text(source.group);
    if (!source.design.empty()) {
      group = Text(source.design) + QStringLiteral(", ") + group;
    }
    title << group;
  }
  const bool pinned =
      std::any_of(layers.begin(), layers.end(),
                  [](const FigureLayer& l) { return l.reference; });
  if (pinned) title << QStringLiteral("faint: pinned");
  return title.join(SeparatedBy());
}

// A parameter to the seven significant digits the results files give it,
// without their exponent where the number is an ordinary one:
// "0.05000052", not "5.000052e-02".
QString SingleText(double value) {
  return ReadableNumber(static_cast<float>(value), 7);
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

// The values of `a` and `b` (x ascending) at the x both have, as two
// curves of one x; a point of no value between two of those x that are
// more than a block apart, so that no run of them together spans blocks
// one of them lacks.
std::pair<Curve, Curve> AtCommonX(const Curve& a, const Curve& b) {
  std::pair<Curve, Curve> common;
  const std::size_t na = std::min(a.x.size(), a.y.size());
  const std::size_t nb = std::min(b.x.size(), b.y.size());
  std::size_t i = 0, j = 0;
  while (i < na && j < nb) {
    if (a.x[i] < b.x[j]) {
      ++i;
    } else if (b.x[j] < a.x[i]) {
      ++j;
    } else {
      const double x = a.x[i];
      if (!common.first.x.empty() && x - common.first.x.back() > 1) {
        const double gap = (common.first.x.back() + x) / 2;
        common.first.x.push_back(gap);
        common.first.y.push_back(NAN);
        common.second.x.push_back(gap);
        common.second.y.push_back(NAN);
      }
      common.first.x.push_back(x);
      common.first.y.push_back(a.y[i++]);
      common.second.x.push_back(x);
      common.second.y.push_back(b.y[j++]);
    }
  }
  return common;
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
    double covered = 0;  // the blocks of its first pair's runs
  };
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<Together> stretches;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    for (std::size_t j = i + 1; j < shown.size(); ++j) {
      // Of groups whose phases are aligned, at the blocks both have.
      const bool same_x = shown[i]->x == shown[j]->x;
      const auto common =
          same_x ? std::pair<Curve, Curve>() : AtCommonX(*shown[i], *shown[j]);
      const Curve& a = same_x ? *shown[i] : common.first;
      const Curve& b = same_x ? *shown[j] : common.second;
      if (a.x.empty()) continue;
      const auto runs = RunsTogether(a, b, tolerance,
                                     std::max<std::size_t>(3, a.x.size() / 10));
      if (runs.empty()) continue;
      const QString where =
          WhereText(runs, std::min(shown[i]->x.front(), shown[j]->x.front()),
                    std::max(shown[i]->x.back(), shown[j]->x.back()), phases);
      auto stretch =
          std::find_if(stretches.begin(), stretches.end(),
                       [&](const Together& t) { return t.where == where; });
      if (stretch == stretches.end()) {
        double covered = 0;
        for (const auto& [from, to] : runs) covered += to - from + 1;
        stretches.push_back({where,
                             std::vector<std::size_t>(shown.size(), kNone),
                             {},
                             covered});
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
  // The notes kept, the most telling first, as the legend keeps the first
  // where its lines run out: of curves together over the most blocks (one
  // hidden throughout is the one taken for missing), then of the most
  // curves.
  struct Kept {
    QString text;
    double covered;
    std::size_t curves;
  };
  std::vector<Kept> kept;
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
    kept.push_back({note, notes[n].stretch->covered,
                    static_cast<std::size_t>(names.size())});
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
    return a.covered != b.covered ? a.covered > b.covered : a.curves > b.curves;
  });
  for (Kept& note : kept) panel.legend_notes.push_back(std::move(note.text));
}

// A line before each phase after the first, and each phase's label over
// its blocks: "phase 2" and, from `texts` where given, its trial types.
void AddPhases(ResultsFigure& figure, const std::vector<std::int32_t>& blocks,
               const std::vector<QString>& texts) {
  std::int64_t phase_end = 0;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const std::int64_t phase_start = phase_end;
    phase_end += blocks[i];
    const QString text = i < texts.size() ? texts[i] : QString();
    figure.phases.push_back(
        {static_cast<double>(phase_start) + 0.5,
         static_cast<double>(phase_end) + 0.5,
         QStringLiteral("phase %1").arg(static_cast<int>(i) + 1) +
             (text.isEmpty() ? QString() : QStringLiteral(": ") + text)});
    if (i + 1 == blocks.size()) break;
    for (Panel& panel : figure.panels) {
      panel.dividers.push_back({static_cast<double>(phase_end) + 0.5, {}});
    }
  }
}

ResultsFigure FigureOf(const std::vector<FigureLayer>& layers,
                       const TableSource& source, const ColourOrder& colours,
                       const FigureChoice& choice) {
  ResultsFigure figure;
  LabelPanels(figure);
  std::vector<QString> texts;
  for (const std::string& text : source.phase_texts)
    texts.push_back(Text(text));
  AddPhases(figure, source.phase_blocks, texts);
  const LayerRules rules = RulesOf(layers);
  if (rules.two) {
    for (Panel& panel : figure.panels) {
      panel.style_entries = {{ModelName(LearningModel::PKH), 0},
                             {ModelName(LearningModel::PKHPlus), 1}};
    }
  }
  for (const FigureLayer& layer : layers) {
    AddLayer(figure, layer, rules.two, colours, choice);
  }
  for (Panel& panel : figure.panels) {
    NoteCurvesOnTopOfOneAnother(panel, source.phase_blocks);
  }
  MarkRepeatedStyles(figure);
  ChooseDrawnPanels(figure, choice.panels);
  figure.title = FigureTitle(layers, source);
  figure.caption = FigureCaption(layers, rules);
  return figure;
}

// The colours of a table's figure: those given, else a built-in
// experiment's design's.
ColourOrder ColoursFor(const ColourOrder& given, const TableSource& source) {
  if (given != ColourOrder{} || !BuiltInExperimentOf(source)) return given;
  return ColourOrderOf(BuiltInDesign());
}

}  // namespace

ResultsFigure ResultsFigureOf(const std::vector<FigureLayer>& layers,
                              const TableSource& source,
                              const ColourOrder& colours,
                              const FigureChoice& choice) {
  return FigureOf(layers, source, ColoursFor(colours, source), choice);
}

ResultsFigure ResultsFigureOf(const std::vector<FigureLayer>& layers,
                              std::optional<std::int32_t> experiment) {
  return ResultsFigureOf(layers, experiment && *experiment >= 1 &&
                                         *experiment <= kBuiltInGroupCount
                                     ? BuiltInSource(*experiment)
                                     : TableSource{});
}

ResultsFigure ResultsFigureOf(const ResultsTable& table,
                              const PlotContext& context,
                              const FigureChoice& choice) {
  const std::vector<FigureLayer> layers = {
      FigureLayer{&table, context.model, false}};
  const std::optional<std::int32_t> experiment = context.experiment;
  const TableSource source =
      experiment && *experiment >= 1 && *experiment <= kBuiltInGroupCount
          ? BuiltInSource(*experiment)
      : experiment ? TableSource{}
                   : context.group;
  ResultsFigure figure =
      FigureOf(layers, source, ColoursFor(context.colours, source), choice);
  AddSpreadBands(figure, layers[0], false, Spread::kStandardError);
  const bool banded =
      std::any_of(figure.panels.begin(), figure.panels.end(),
                  [](const Panel& panel) { return !panel.bands.empty(); });
  if (banded) figure.title += QStringLiteral("  ·  bands ±1 standard error");
  return figure;
}

namespace {

// Where each group's rows go along x in a figure across groups. The
// groups' phases are laid out in slot_count, each as wide as the longest phase
// in it: with as many phases in every group, a group's k-th phase is in
// slot k (the phases aligned at their starts); with fewer phases than
// others, a group's last phase is in the last slot, the one before in the
// slot before, and so on (the phases aligned from the last: conditioning
// beside conditioning where one group had no preexposure), its first slot_count
// empty. A group whose phases are not known, or do not add up to its
// rows, leaves each row at its block.
struct AlignedPhases {
  enum class Rule { kBlocks, kStarts, kFromTheLast };
  Rule rule = Rule::kBlocks;
  std::vector<std::int32_t> widths;  // of each slot: its longest phase
  // Per group: the slot of its first phase, and the x of each row (from
  // 1), which leaps past the rest of a slot its phase leaves.
  std::vector<std::size_t> first_slot;
  std::vector<std::vector<double>> x;
};

AlignedPhases AlignPhases(const std::vector<GroupTable>& groups) {
  AlignedPhases phases;
  std::size_t slot_count = 0;
  bool known = !groups.empty();
  bool same_count = true;
  for (const GroupTable& g : groups) {
    const std::vector<std::int32_t>& blocks = g.source.phase_blocks;
    std::int64_t sum = 0;
    for (const std::int32_t b : blocks) sum += b;
    known = known && !blocks.empty() &&
            (g.table->rows == 0 || sum == g.table->rows);
    same_count = same_count &&
                 blocks.size() == groups.front().source.phase_blocks.size();
    slot_count = std::max(slot_count, blocks.size());
  }
  if (known) {
    phases.rule = same_count ? AlignedPhases::Rule::kStarts
                             : AlignedPhases::Rule::kFromTheLast;
    phases.widths.assign(slot_count, 0);
    for (const GroupTable& g : groups) {
      const std::vector<std::int32_t>& blocks = g.source.phase_blocks;
      const std::size_t first = slot_count - blocks.size();
      phases.first_slot.push_back(first);
      for (std::size_t k = 0; k < blocks.size(); ++k) {
        phases.widths[first + k] =
            std::max(phases.widths[first + k], blocks[k]);
      }
    }
  }
  for (std::size_t gi = 0; gi < groups.size(); ++gi) {
    const GroupTable& g = groups[gi];
    std::vector<double>& x = phases.x.emplace_back();
    if (!known) {
      for (std::int32_t row = 1; row <= g.table->rows; ++row) {
        x.push_back(row);
      }
      continue;
    }
    const std::size_t first = phases.first_slot[gi];
    double start = 0;
    for (std::size_t k = 0; k < first; ++k) start += phases.widths[k];
    for (std::size_t k = 0; k < g.source.phase_blocks.size(); ++k) {
      for (std::int32_t b = 1; b <= g.source.phase_blocks[k]; ++b) {
        x.push_back(start + b);
      }
      start += phases.widths[first + k];
    }
  }
  return phases;
}

}  // namespace

ResultsFigure CompareFigureOf(const std::vector<GroupTable>& groups,
                              std::optional<LearningModel> model,
                              const std::vector<std::string>& series,
                              const ColourOrder& colours,
                              const std::vector<FigurePanel>& panels) {
  ResultsFigure figure;
  LabelPanels(figure);
  const AlignedPhases phases = AlignPhases(groups);
  using Rule = AlignedPhases::Rule;
  bool same_phases = phases.rule == Rule::kStarts;
  if (phases.rule != Rule::kBlocks) {
    // A slot's trial types where every group with a phase in it has the
    // same.
    std::vector<std::optional<QString>> common(phases.widths.size());
    std::vector<bool> differ(phases.widths.size(), false);
    for (std::size_t gi = 0; gi < groups.size(); ++gi) {
      const TableSource& source = groups[gi].source;
      for (std::size_t k = 0; k < source.phase_blocks.size(); ++k) {
        const std::size_t slot = phases.first_slot[gi] + k;
        const QString own = k < source.phase_texts.size()
                                ? Text(source.phase_texts[k])
                                : QString();
        if (source.phase_blocks[k] != phases.widths[slot]) same_phases = false;
        if (!common[slot]) common[slot] = own;
        if (*common[slot] != own) differ[slot] = true;
      }
    }
    std::vector<QString> texts;
    for (std::size_t k = 0; k < common.size(); ++k) {
      texts.push_back(differ[k] || !common[k] ? QString() : *common[k]);
    }
    AddPhases(figure, phases.widths, texts);
  }
  bool spread = false;
  for (std::size_t s = 0; s < series.size(); ++s) {
    const std::string& name = series[s];
    QStringList lacking;
    std::size_t panel_of = 0;
    for (std::size_t gi = 0; gi < groups.size(); ++gi) {
      const ResultsTable& table = *groups[gi].table;
      const std::vector<double>& x = phases.x[gi];
      const QString group = Text(groups[gi].source.group);
      const auto cue =
          std::find(table.cue_names.begin(), table.cue_names.end(), name);
      const auto compound = std::find(table.compound_titles.begin(),
                                      table.compound_titles.end(), name);
      if (cue == table.cue_names.end() &&
          compound == table.compound_titles.end()) {
        lacking << group;
        continue;
      }
      const bool is_cue = cue != table.cue_names.end();
      const auto index = static_cast<std::int32_t>(
          is_cue ? cue - table.cue_names.begin()
                 : compound - table.compound_titles.begin());
      CurveStyle style =
          StyleOf(is_cue ? PlaceOf(colours.cues, name, colours.cues.size() + s)
                         : PlaceOf(colours.compounds, name,
                                   colours.compounds.size() + s));
      style.dash = static_cast<int>(gi % kPaletteDashes);
      const double root_n = std::sqrt(static_cast<double>(table.subjects));
      const bool banded = table.has_spread() && table.subjects >= 2;
      spread = spread || banded;
      const auto add = [&](std::size_t panel, auto mean, auto deviation) {
        Curve curve;
        curve.name = Text(name) + QLatin1Char(' ') + group;
        curve.style = style;
        Band band;
        band.name = curve.name;
        band.colour = style.colour;
        band.label = QStringLiteral("standard error, n = %1")
                         .arg(static_cast<qlonglong>(table.subjects));
        for (std::int32_t row = 1; row <= table.rows; ++row) {
          const double at = x[static_cast<std::size_t>(row - 1)];
          if (row > 1 && at - curve.x.back() > 1) {
            // Across blocks the group does not have, a gap: the curve
            // breaks at a point of no value.
            const double gap = (curve.x.back() + at) / 2;
            curve.x.push_back(gap);
            curve.y.push_back(NAN);
            if (banded) {
              band.x.push_back(gap);
              band.low.push_back(NAN);
              band.high.push_back(NAN);
            }
          }
          curve.x.push_back(at);
          curve.y.push_back(mean(row));
          if (!banded) continue;
          const double half = deviation(row) / root_n;
          band.x.push_back(at);
          band.low.push_back(mean(row) - half);
          band.high.push_back(mean(row) + half);
        }
        figure.panels[panel].curves.push_back(std::move(curve));
        if (banded) figure.panels[panel].bands.push_back(std::move(band));
      };
      if (is_cue) {
        panel_of = 0;
        add(
            0, [&](std::int32_t r) { return table.VNet(index, r); },
            [&](std::int32_t r) { return table.VNetSd(index, r); });
        add(
            1, [&](std::int32_t r) { return table.Alpha(index, r); },
            [&](std::int32_t r) { return table.AlphaSd(index, r); });
      } else {
        panel_of = 2;
        add(
            2, [&](std::int32_t r) { return table.Compound(index, r); },
            [&](std::int32_t r) { return table.CompoundSd(index, r); });
      }
    }
    // Said in the panels of the series, unless no group has it.
    if (!lacking.isEmpty() &&
        lacking.size() < static_cast<qsizetype>(groups.size())) {
      const QString note =
          QStringLiteral("no %1 in %2")
              .arg(Text(name), lacking.join(QStringLiteral(", ")));
      if (panel_of == 2) {
        figure.panels[2].legend_notes.push_back(note);
      } else {
        figure.panels[0].legend_notes.push_back(note);
        figure.panels[1].legend_notes.push_back(note);
      }
    }
  }
  for (Panel& panel : figure.panels) {
    NoteCurvesOnTopOfOneAnother(panel, phases.widths);
  }
  std::vector<FigurePanel> asked = panels;
  if (asked.empty()) asked = {FigurePanel::kVNet, FigurePanel::kCompounds};
  ChooseDrawnPanels(
      figure, asked,
      phases.rule == Rule::kBlocks || same_phases ? QStringLiteral("block")
      : phases.rule == Rule::kStarts
          ? QStringLiteral("block (phases aligned)")
          : QStringLiteral("block (phases aligned from the last)"));
  QStringList names;
  for (const std::string& name : series) names << Text(name);
  const std::string design =
      groups.empty() ? std::string() : groups.front().source.design;
  figure.title =
      (design.empty() ? QString() : Text(design) + QStringLiteral(": ")) +
      names.join(QStringLiteral(", ")) + QStringLiteral(" across groups");
  if (spread) figure.title += QStringLiteral("  ·  bands ±1 standard error");
  if (!groups.empty()) {
    figure.caption = FigureCaption({FigureLayer{groups.front().table, model}},
                                   LayerRules{model, false});
  }
  return figure;
}

namespace {

using FigureLayout = ResultsFigureLayout;

QFont FontOf(int pixels, bool bold) {
  QFont font;
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

// The legends' frames beside panels `height` pixels high in a picture
// `width` wide: as many columns as each panel's entries need beside it, and
// where its notes do not fit under them more, to make room (when no number
// of columns makes room, the fewest in which the entries themselves fit,
// the notes cut short); one width for all, so that the plot areas stay
// aligned, as the widest needs, but at most kWidestLegendShare of the
// picture. Sets `whole` false when that cuts entries short.
// The lines a panel's notes take under legends of each width tried, as
// NoteLineCount counts them: the same widths are tried again and again.
using NoteLinesByWidth = std::array<std::map<int, int>, 3>;

std::array<PanelFrame, 3> FitLegends(const ResultsFigure& figure, int height,
                                     int width, int axis_width, bool notes,
                                     NoteLinesByWidth& note_lines,
                                     bool& whole) {
  std::array<PanelFrame, 3> frames;
  const int widest = static_cast<int>(width * kWidestLegendShare);
  int legend_width = 0;
  for (const std::size_t i : figure.drawn) {
    const Panel& panel = figure.panels[i];
    PanelFrame& frame = frames[i];
    frame.axis_width = axis_width;
    // Beside the x ticks' labels, short of the next panel's legend, or of
    // the caption under the last panel.
    frame.note_room_below =
        i == figure.drawn.back() ? kAxisHeight : kPanelGap - kNoteClearance;
    const auto entries = static_cast<int>(LegendEntryCount(panel));
    const int rows = LegendRowsFitting(height, !panel.legend_title.isEmpty());
    frame.legend_columns = std::max(1, (entries + rows - 1) / rows);
    // In `columns` columns, whose entries need `needs`; with notes, as
    // wide as a one-column legend by default at least (or a quarter of a
    // narrow picture), so that a short note takes one line.
    const auto frame_of = [&](int columns, int needs) {
      PanelFrame tried = frame;
      tried.legend_columns = columns;
      tried.legend_width = needs;
      if (!panel.legend_notes.empty()) {
        tried.legend_width =
            std::max(tried.legend_width, std::min(kLegendWidth, width / 4));
      }
      tried.legend_width = std::min(tried.legend_width, widest);
      return tried;
    };
    if (notes && !panel.legend_notes.empty()) {
      // The fewest columns that hold the notes under the entries (each
      // column count's legend as wide as its entries need, or as a
      // legend with notes is by default), so that the legend changes its
      // width in steps, and seldom; when none does, the fewest that hold
      // the entries, the notes cut short.
      const int most = std::max(kMostColumnsForNotes, entries);
      int rows_before = 0;
      for (int c = frame.legend_columns; c <= most; ++c) {
        // More columns in as many rows leave the notes no more lines.
        const int rows_now = (entries + c - 1) / c;
        if (rows_now == rows_before) continue;
        rows_before = rows_now;
        const int needs = LegendWidthOf(panel, c);
        if (needs > widest) break;
        const PanelFrame tried = frame_of(c, needs);
        const auto known = note_lines[i].find(tried.legend_width);
        const int lines = known != note_lines[i].end()
                              ? known->second
                              : note_lines[i][tried.legend_width] =
                                    NoteLineCount(panel, tried.legend_width);
        if (LegendFits(panel, height, tried, std::optional<int>(lines))) {
          frame.legend_columns = c;
          break;
        }
      }
    }
    const int needs = LegendWidthOf(panel, frame.legend_columns);
    const PanelFrame fitted = frame_of(frame.legend_columns, needs);
    if (fitted.legend_width < needs) whole = false;
    legend_width = std::max(legend_width, fitted.legend_width);
  }
  for (PanelFrame& frame : frames) frame.legend_width = legend_width;
  return frames;
}

}  // namespace

ResultsFigureLayout LayoutResultsFigure(QSize size,
                                        const ResultsFigure& figure) {
  FigureLayout layout;
  layout.size = size;
  layout.title_top = kTopMargin;
  const int width = size.width();
  const int height = size.height();
  layout.title_font = FontOf(
      std::clamp(width / 40, kSmallestTitlePixels, kLargestTitlePixels), true);
  const int text_width = std::max(1, width - 2 * kSideMargin);
  // The title and the caption are items joined by SeparatedBy(), wrapped
  // only between them and drawn with narrower separators.
  const QString drawn_separator = QStringLiteral(" \u00b7 ");
  if (!figure.title.isEmpty()) {
    layout.title_lines = WrappedItems(QFontMetrics(layout.title_font),
                                      figure.title.split(SeparatedBy()),
                                      drawn_separator, text_width, kTitleLines);
  }
  const int title_height =
      layout.title_lines.isEmpty()
          ? 0
          : static_cast<int>(layout.title_lines.size()) *
                    QFontMetrics(layout.title_font).height() +
                kTitleGap;
  layout.caption_font = FontOf(kTextPixels, false);
  const QFontMetrics caption(layout.caption_font);
  if (!figure.caption.isEmpty()) {
    layout.caption_lines =
        WrappedItems(caption, figure.caption.split(SeparatedBy()),
                     drawn_separator, text_width, kCaptionLines);
  }
  const int caption_height =
      static_cast<int>(layout.caption_lines.size()) * caption.height() +
      kCaptionGap + kBottomMargin;
  const int line = QFontMetrics(FontOf(kTextPixels, false)).height();
  const auto n = static_cast<int>(figure.drawn.size());
  int axis_width = 0;
  const int top = kTopMargin + title_height;
  const auto panel_height_with = [&](int phase_lines) {
    const int band = phase_lines == 0 ? 0 : phase_lines * line + kPhaseGap;
    const int room = height - top - band - (n - 1) * kPanelGap - kAxisHeight -
                     caption_height;
    return std::max(30, n == 0 ? room : room / n);
  };
  // The phases' lines depend on the width the legends leave, the legends'
  // columns on the panels' height that the lines leave: one line first,
  // then as many as the labels take, until they take no more (the notes
  // from the second pass on, once the panels' height is close).
  int phase_lines = figure.phases.empty() ? 0 : 1;
  int area_width = 0;
  NoteLinesByWidth note_lines;
  for (int pass = 0; pass < 3 && n > 0; ++pass) {
    layout.panel_height = panel_height_with(phase_lines);
    axis_width = 0;
    for (const std::size_t i : figure.drawn) {
      axis_width = std::max(axis_width,
                            AxisWidthOf(figure.panels[i], layout.panel_height));
    }
    layout.legends_whole = true;
    layout.frames = FitLegends(figure, layout.panel_height, width, axis_width,
                               pass > 0, note_lines, layout.legends_whole);
    area_width = std::max(
        60, width - axis_width - layout.frames[figure.drawn[0]].legend_width);
    if (figure.phases.empty()) {
      if (pass > 0) break;
      continue;
    }
    // The first phase's label may start left of the panel, over its axis.
    const PanelGeometry g = PanelRanges(QRect(axis_width, 0, area_width, 100),
                                        figure.panels[figure.drawn[0]]);
    // Across the picture: the last label may run on over the legend.
    const QRect band(kSideMargin, 0, width - 2 * kSideMargin, 100);
    int lines =
        std::max(1, SpanLabelLines(band, g, figure.phases, kPhaseLines + 1));
    // Fewer, the labels cut short, where the panels would be too low.
    layout.labels_whole = true;
    while (lines > 1 && (lines > kPhaseLines ||
                         panel_height_with(lines) < kLeastPanelHeight)) {
      --lines;
      layout.labels_whole = false;
    }
    if (pass > 0 && lines == phase_lines) break;
    phase_lines = lines;
  }
  const int band = phase_lines == 0 ? 0 : phase_lines * line;
  layout.phase_band = QRect(kSideMargin, top, width - 2 * kSideMargin, band);
  const int panels_top = top + (band == 0 ? 0 : band + kPhaseGap);
  for (int k = 0; k < n; ++k) {
    layout.areas[figure.drawn[static_cast<std::size_t>(k)]] =
        QRect(axis_width, panels_top + k * (layout.panel_height + kPanelGap),
              area_width, layout.panel_height);
  }
  layout.caption_top = panels_top + n * layout.panel_height +
                       std::max(0, n - 1) * kPanelGap + kAxisHeight +
                       kCaptionGap;
  return layout;
}

bool ResultsFigureFits(const ResultsFigure& figure, QSize size, bool whole) {
  const FigureLayout layout = LayoutResultsFigure(size, figure);
  if (figure.drawn.empty()) return true;
  if (whole && !layout.labels_whole) return false;
  if (!layout.legends_whole) return false;
  const QRect& first = layout.areas[figure.drawn[0]];
  if (layout.panel_height < kLeastPanelHeight ||
      first.width() < kLeastAreaWidth) {
    return false;
  }
  for (const std::size_t i : figure.drawn) {
    // Readable, a legend with notes keeps a line for the first of them, or
    // for the "…" that says some are left out.
    const Panel& panel = figure.panels[i];
    const std::optional<int> note_lines =
        whole ? std::optional<int>(
                    NoteLineCount(panel, layout.frames[i].legend_width))
              : std::optional<int>(panel.legend_notes.empty() ? 0 : 1);
    if (!LegendFits(panel, layout.panel_height, layout.frames[i], note_lines)) {
      return false;
    }
  }
  return layout.caption_top + static_cast<double>(layout.caption_lines.size()) *
                                  QFontMetrics(layout.caption_font).height() <=
         size.height();
}

std::array<PanelGeometry, 3> ResultsFigureRanges(QSize size,
                                                 const ResultsFigure& figure) {
  return ResultsFigureRanges(LayoutResultsFigure(size, figure), figure);
}

std::array<PanelGeometry, 3> ResultsFigureRanges(
    const ResultsFigureLayout& layout, const ResultsFigure& figure) {
  std::array<PanelGeometry, 3> geometry;
  for (const std::size_t i : figure.drawn) {
    geometry[i] = PanelRanges(layout.areas[i], figure.panels[i]);
  }
  return geometry;
}

std::array<PanelGeometry, 3> DrawResultsFigure(QPainter& p, QSize size,
                                               const ResultsFigure& figure,
                                               PanelParts parts) {
  return DrawResultsFigure(p, LayoutResultsFigure(size, figure), figure, parts);
}

std::array<PanelGeometry, 3> DrawResultsFigure(
    QPainter& p, const ResultsFigureLayout& layout, const ResultsFigure& figure,
    PanelParts parts) {
  const QSize size = layout.size;
  std::array<PanelGeometry, 3> geometry;
  // A panel not drawn is nowhere.
  for (PanelGeometry& g : geometry) g.area = QRectF();
  if (parts == PanelParts::kLiveCurves) {
    for (const std::size_t i : figure.drawn) {
      geometry[i] = DrawPanel(p, layout.areas[i], figure.panels[i], parts,
                              layout.frames[i]);
    }
    return geometry;
  }
  p.fillRect(QRect(QPoint(0, 0), size), Qt::white);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  p.setPen(Qt::black);
  p.setFont(layout.title_font);
  const QFontMetrics title(layout.title_font);
  double top = layout.title_top;
  for (const QString& line : layout.title_lines) {
    p.drawText(QRectF(0, top, size.width(), title.height()), Qt::AlignCenter,
               line);
    top += title.height();
  }
  for (const std::size_t i : figure.drawn) {
    geometry[i] = DrawPanel(p, layout.areas[i], figure.panels[i], parts,
                            layout.frames[i]);
  }
  if (!figure.drawn.empty() && !layout.phase_band.isEmpty()) {
    DrawSpanLabels(p, layout.phase_band, geometry[figure.drawn[0]],
                   figure.phases);
  }
  // Under the last panel's axis, centred.
  p.setFont(layout.caption_font);
  p.setPen(Qt::black);
  const QFontMetrics caption(layout.caption_font);
  top = layout.caption_top;
  for (const QString& line : layout.caption_lines) {
    p.drawText(QRectF(kSideMargin, top, size.width() - 2 * kSideMargin,
                      caption.height()),
               Qt::AlignCenter, line);
    top += caption.height();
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
