#ifndef PKHSIM_PLOT_RESULTS_PLOT_H_
#define PKHSIM_PLOT_RESULTS_PLOT_H_

#include <QImage>
#include <QPainter>
#include <QSize>
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "output/results_table.h"
#include "pkhsim/parameters.h"
#include "plot/chart.h"

namespace pkhsim::plot {

inline constexpr int kPlotWidth = 1600;
inline constexpr int kPlotHeight = 1200;
// The least logical size whose layout holds all of a figure's text: its
// panels as tall as their axis titles, its legends beside them, its
// phases' labels over them.
inline constexpr int kLeastPlotWidth = 1400;
inline constexpr int kLeastPlotHeight = 1000;

// What a plot says about its file beyond the table: the rule and the
// built-in experiment, or the group of another design, when known.
struct PlotContext {
  std::optional<LearningModel> model;
  std::optional<std::int32_t> experiment;  // 1 to 4
  // Used when `experiment` is empty.
  TableSource group = {};
};

// One table's curves in a figure. A reference is drawn faint behind the
// others, for comparison, and has no legend entries.
struct FigureLayer {
  const ResultsTable* table;
  std::optional<LearningModel> model;
  bool reference = false;
};

// A table's curves over blocks 1 to R in three panels (v_net of every cue,
// alpha of every cue, the compound sums), with a line where each phase
// after the first begins; a title naming the experiment (or the design and
// group), each phase's trial types over its blocks, and a caption with the
// rule, the six parameters and the seed, numbers as the results files
// write them (with '.'): "PKH+  ·  gamma 0.1  ·  beta_e 0.1  ·  beta_i 0.05
// ·  startalpha 0.5  ·  lambda 1  ·  20 subjects  ·  seed 4242".
struct ResultsFigure {
  QString title;
  QString caption;
  std::vector<SpanLabel> phases;  // over the first panel; "phase 1: A+"
  std::array<Panel, 3> panels;
  friend bool operator==(const ResultsFigure&, const ResultsFigure&) = default;
};

// How wide a band the spread across subjects draws around each mean curve.
enum class Spread { kNone, kStandardError, kStandardDeviation };

// Adds to the panels of `figure` a band of ±1 of `spread` around each curve
// of `layer` whose table has the spread (ResultsTable::has_spread) of at
// least two subjects; a reference layer gets none. The bands are named as
// the curves ResultsFigureOf makes with `two_rules`.
void AddSpreadBands(ResultsFigure& figure, const FigureLayer& layer,
                    bool two_rules, Spread spread);

// Lines differ in colour and in dash, so they stay apart in grey-scale
// print: the first kPaletteColours curves of a panel each in a colour and
// dash of their own, after which the styles repeat and the legend says so.
// Curves drawn on top of one another for a tenth of the blocks or more are
// named in a note under the legend ("X = Y, blocks 1–400"), so that the
// one hidden below is not taken for missing.
// With layers of both rules, a cue keeps its colour, PKH is solid and PKH+
// dashed, and each entry is named after the cue and the rule. A legend too
// long for one column beside a panel of the picture gets more columns.
ResultsFigure ResultsFigureOf(const std::vector<FigureLayer>& layers,
                              const TableSource& source);

// The figure of built-in experiment `experiment` (1 to 4), or of a table
// whose experiment is not known.
ResultsFigure ResultsFigureOf(const std::vector<FigureLayer>& layers,
                              std::optional<std::int32_t> experiment);

// The figure of one results table, its legends fitted to a picture of
// `size` logical pixels, with bands of ±1 standard error where it has the
// spread.
ResultsFigure ResultsFigureOf(const ResultsTable& table,
                              const PlotContext& context,
                              QSize size = {kPlotWidth, kPlotHeight});

// Draws `figure` on a white ground filling `size` logical pixels (its text
// at fixed pixel sizes, see chart.h), or one of its two layers (see
// PanelParts: the live curves are drawn without the ground and the title);
// returns where each panel went.
std::array<PanelGeometry, 3> DrawResultsFigure(
    QPainter& p, QSize size, const ResultsFigure& figure,
    PanelParts parts = PanelParts::kAll);

// Where DrawResultsFigure puts each panel and the ranges of its axes, with
// no legend boxes, without drawing.
std::array<PanelGeometry, 3> ResultsFigureRanges(QSize size,
                                                 const ResultsFigure& figure);

// The figure of a table as a kPlotWidth × kPlotHeight picture. Needs a
// QGuiApplication.
QImage RenderResultsPlot(const ResultsTable& table, const PlotContext& context);

}  // namespace pkhsim::plot

#endif  // PKHSIM_PLOT_RESULTS_PLOT_H_
