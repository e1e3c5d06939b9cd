#ifndef PKHSIM_PLOT_RESULTS_PLOT_H_
#define PKHSIM_PLOT_RESULTS_PLOT_H_

#include <QImage>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "model/run_parameters.h"
#include "output/results_reader.h"

namespace pkhsim::plot {

inline constexpr int kPlotWidth = 1600;
inline constexpr int kPlotHeight = 1200;

// What a plot says about its file beyond the table: the rule and the
// experiment, when known.
struct PlotContext {
  std::optional<LearningModel> model;
  std::optional<std::int32_t> experiment;
};

// Draws the table's curves over blocks 1 to R in three panels (v_net of
// every cue, alpha of every cue, the compound sums), with a line where
// phase 2 begins, a legend, labelled axes and a title naming the rule,
// experiment, subjects and seed. Lines differ in colour and in dash, so
// they stay apart in grey-scale print. Needs a QGuiApplication.
QImage RenderResultsPlot(const ResultsTable& table, const PlotContext& context);

// The picture's name beside a results file: the same name ending ".png".
std::filesystem::path PlotPathFor(const std::filesystem::path& results);

// Writes `image` as a PNG to `path`, all or nothing; throws FileWriteError.
void WritePng(const std::filesystem::path& path, const QImage& image);

}  // namespace pkhsim::plot

#endif  // PKHSIM_PLOT_RESULTS_PLOT_H_
