#ifndef PKHSIM_PLOT_OBSERVED_POINTS_H_
#define PKHSIM_PLOT_OBSERVED_POINTS_H_

// Observed means drawn over a results figure: a dot per mean in its
// curve's colour, with a bar of ± one sem, on the panel of its curve; on a
// small panel the dots are smaller, and a bar's ends reach beyond its dot.

#include <QPainter>
#include <array>
#include <optional>
#include <vector>

#include "fit/objective.h"
#include "fit/observed_data.h"
#include "model/design.h"
#include "output/results_table.h"
#include "plot/chart.h"
#include "plot/results_plot.h"

namespace pkhsim::plot {

struct ObservedPoint {
  int panel = 0;   // 0: a cue's v_net; 2: a compound's sum
  int colour = 0;  // its curve's: the cue's or compound's place in colour
  double block = 1;
  double value = 0;  // as observed
  // The ends of its bar; none without a sem.
  std::optional<double> low, high;
};

// The rows of `data` of group `group` (from 1) of `design`, each coloured
// as its curve (ColourOrderOf(design)), at its value as observed.
std::vector<ObservedPoint> ObservedPointsOf(const fit::ObservedData& data,
                                            const Design& design,
                                            std::int32_t group);

// Widens the y ranges of `figure`'s panels to take in the points and their
// bars (a faint curve of isolated values, which draws nothing of its own
// and has no legend entry), and titles the legend of a panel with points
// "dots: observed" unless it has a title already.
void MakeRoomForPoints(ResultsFigure& figure,
                       const std::vector<ObservedPoint>& points);

// Draws `points` over the panels that DrawResultsFigure placed at
// `geometry`; none over a panel not drawn.
void DrawObservedPoints(QPainter& p,
                        const std::array<PanelGeometry, 3>& geometry,
                        const std::vector<ObservedPoint>& points);

// The figure of a fit: `table` (ResultsFigureOf with `choice`) with
// `points` over it. Through a linear or logistic response the net
// strengths and the compounds' sums are drawn as the response (with
// `fitted`'s a and b) maps them, on the data's own scale, the axes saying
// so and the caption giving a and b.
ResultsFigure FitFigureOf(const ResultsTable& table, const PlotContext& context,
                          const std::vector<ObservedPoint>& points,
                          fit::Response response,
                          const fit::ResponseFit& fitted,
                          const FigureChoice& choice = {});

}  // namespace pkhsim::plot

#endif  // PKHSIM_PLOT_OBSERVED_POINTS_H_
