#ifndef PKHSIM_PLOT_RESULTS_PLOT_H_
#define PKHSIM_PLOT_RESULTS_PLOT_H_

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/design.h"
#include "output/results_table.h"
#include "pkhsim/parameters.h"
#include "plot/chart.h"
#include "plot/colour_order.h"
#include "plot/picture_options.h"

namespace pkhsim::plot {

inline constexpr int kPlotWidth = 1600;
inline constexpr int kPlotHeight = 1200;

// What a plot says about its file beyond the table: the rule and the
// built-in experiment, or the group of another design, when known; and
// how its design colours its cues.
struct PlotContext {
  std::optional<LearningModel> model;
  std::optional<std::int32_t> experiment;  // 1 to 4
  // Used when `experiment` is empty.
  TableSource group = {};
  // Empty: the built-in design's for a built-in experiment, else each cue
  // by its place in the table.
  ColourOrder colours = {};
};

// One table's curves in a figure. A reference is drawn faint behind the
// others, for comparison, and has no legend entries.
struct FigureLayer {
  const ResultsTable* table;
  std::optional<LearningModel> model;
  bool reference = false;
};

// A table's curves over blocks 1 to R in up to three panels (v_net of every
// cue, alpha of every cue, the compound sums), with a line where each
// phase after the first begins; a title naming the experiment (or the
// design and group), each phase's trial types over its blocks, and a
// caption with the rule, the six parameters and the seed, numbers to the
// results files' seven significant digits, as ReadableNumber writes them
// ("0.05000052", where a results file has "5.000052e-02"): "PKH+  ·
// gamma 0.1  ·  beta_e 0.1  ·  beta_i 0.05  ·  startalpha 0.5  ·  lambda 1
// ·  20 subjects  ·  seed 4242".
struct ResultsFigure {
  QString title;
  QString caption;
  std::vector<SpanLabel> phases;  // over the first panel; "phase 1: A+"
  // By their FigurePanel: v_net, alpha, compounds.
  std::array<Panel, 3> panels;
  // The panels drawn, top to bottom, by their index; a panel with no curve
  // to show is left out, so a figure may draw none.
  std::vector<std::size_t> drawn = {0, 1, 2};
  friend bool operator==(const ResultsFigure&, const ResultsFigure&) = default;
};

// How wide a band the spread across subjects draws around each mean curve.
enum class Spread { kNone, kStandardError, kStandardDeviation };

// Adds to the panels of `figure` a band of ±1 of `spread` around each curve
// of `layer` whose table has the spread (ResultsTable::has_spread) of at
// least two subjects; a reference layer gets none. The bands are named as
// the curves ResultsFigureOf makes with `two_rules`, and coloured as they
// are.
void AddSpreadBands(ResultsFigure& figure, const FigureLayer& layer,
                    bool two_rules, Spread spread);

// Lines differ in colour and in dash, so they stay apart in grey-scale
// print: the first kPaletteColours places of the colour order each in a
// colour and dash of their own, after which the styles repeat and the
// legend says so. Curves drawn on top of one another for a tenth of the
// blocks or more are named in a note under the legend ("X = Y, blocks
// 1–400"), so that the one hidden below is not taken for missing.
// With layers of both rules, a cue keeps its colour, PKH is solid and PKH+
// dashed, and each entry is named after the cue and the rule. `choice`
// picks the panels and the cues and compounds drawn (its `compare` is not
// this figure's).
ResultsFigure ResultsFigureOf(const std::vector<FigureLayer>& layers,
                              const TableSource& source,
                              const ColourOrder& colours = {},
                              const FigureChoice& choice = {});

// The figure of built-in experiment `experiment` (1 to 4), or of a table
// whose experiment is not known.
ResultsFigure ResultsFigureOf(const std::vector<FigureLayer>& layers,
                              std::optional<std::int32_t> experiment);

// The figure of one results table, with bands of ±1 standard error where
// it has the spread.
ResultsFigure ResultsFigureOf(const ResultsTable& table,
                              const PlotContext& context,
                              const FigureChoice& choice = {});

// One group's table in a figure across the groups of a run.
struct GroupTable {
  const ResultsTable* table;
  TableSource source;  // its group and its phases
};

// The figure of `series` (cues and compounds, by name) across `groups`,
// the results of one run of a design under `model`: each series in its
// colour (as `colours` gives it), each group in a dash of its own (in the
// order given), each line named after both ("X Preexposed"); the cues in
// the v_net panel (and in the alpha panel where `panels` asks for it), the
// compounds in the compound panel. Groups of as many phases have their
// phases aligned at their starts, the longest of each giving its width;
// beside groups of more phases, a group's phases are aligned with their
// last ones ("block (phases aligned from the last)"). A curve breaks
// across the blocks its group does not have. A series a group lacks is
// named in a note. The title names the design and
// the series, the caption the rule, the parameters and the seed of the
// first group's table (the others' are the same).
ResultsFigure CompareFigureOf(const std::vector<GroupTable>& groups,
                              std::optional<LearningModel> model,
                              const std::vector<std::string>& series,
                              const ColourOrder& colours = {},
                              const std::vector<FigurePanel>& panels = {});

// Where everything of a figure goes in a picture of `size` logical pixels,
// reckoned from its text and its curves' ranges: to draw the figure, or
// its layers in turn, from one reckoning.
struct ResultsFigureLayout {
  QSize size;
  QFont title_font;
  QStringList title_lines;
  int title_top = 0;
  QRect phase_band;            // its height holds whole lines of the labels
  std::array<QRect, 3> areas;  // by panel index; empty for one not drawn
  std::array<PanelFrame, 3> frames;
  QFont caption_font;
  QStringList caption_lines;
  double caption_top = 0;
  int panel_height = 0;
  // Whether every legend holds its entries whole at the width it has.
  bool legends_whole = true;
  // Whether the phases' labels are whole in their lines.
  bool labels_whole = true;
};

// The layout of `figure` in a picture of `size`, as DrawResultsFigure
// draws it.
ResultsFigureLayout LayoutResultsFigure(QSize size,
                                        const ResultsFigure& figure);

// Whether all of `figure` fits a picture of `size` logical pixels with its
// text at its own size: each panel at least a few lines of text high and
// wide enough to read, each legend's entries whole beside its panel; with
// `whole`, its notes and the phases' labels whole too.
bool ResultsFigureFits(const ResultsFigure& figure, QSize size,
                       bool whole = true);

// Draws `figure` on a white ground filling `size` logical pixels (its text
// at fixed pixel sizes, see chart.h; its layout, legends and axes fitted to
// the size), or one of its two layers (see PanelParts: the live curves are
// drawn without the ground and the title); returns where each panel went,
// by its index, an empty area for a panel not drawn.
std::array<PanelGeometry, 3> DrawResultsFigure(
    QPainter& p, QSize size, const ResultsFigure& figure,
    PanelParts parts = PanelParts::kAll);

// The same from `layout` (LayoutResultsFigure of this figure).
std::array<PanelGeometry, 3> DrawResultsFigure(
    QPainter& p, const ResultsFigureLayout& layout, const ResultsFigure& figure,
    PanelParts parts = PanelParts::kAll);

// Where DrawResultsFigure puts each panel and the ranges of its axes, with
// no legend boxes, without drawing.
std::array<PanelGeometry, 3> ResultsFigureRanges(QSize size,
                                                 const ResultsFigure& figure);
std::array<PanelGeometry, 3> ResultsFigureRanges(
    const ResultsFigureLayout& layout, const ResultsFigure& figure);

// The figure of a table as a kPlotWidth × kPlotHeight picture. Needs a
// QGuiApplication.
QImage RenderResultsPlot(const ResultsTable& table, const PlotContext& context);

}  // namespace pkhsim::plot

#endif  // PKHSIM_PLOT_RESULTS_PLOT_H_
