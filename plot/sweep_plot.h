#ifndef PKHSIM_PLOT_SWEEP_PLOT_H_
#define PKHSIM_PLOT_SWEEP_PLOT_H_

#include <QImage>
#include <QPainter>
#include <QSize>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "output/file_writer.h"
#include "plot/chart.h"
#include "plot/picture_options.h"
#include "sweep/plot_data.h"

namespace pkhsim::plot {

// The picture of one group (from 1) of a sweep: under a title (with the
// seed) and every other parameter at the value shown, a panel per compound
// (rows; of a group without compounds, per cue) and rule (columns), each
// compound's value (each cue's net strength) after the group's last block
// against the first swept parameter, one line per shown value of the
// second; a log axis for a log range. The panels of a row share their y
// axis; one legend names the lines' values, as a colour scale beyond ten
// of them. As wide as its title needs. Needs a QGuiApplication.
QImage RenderSweepPlot(const sweep::PlotData& data, std::int32_t group,
                       std::int32_t seed);

// The size of that picture, in pixels; with a `shape`, of the picture
// laid out to fill it (its title wrapped to its width, its panels wider or
// narrower, taller or lower), to a pixel or so, or larger where its panels
// would be too small to read.
QSize SweepPlotSize(const sweep::PlotData& data, std::int32_t group,
                    std::int32_t seed, QSize shape = {});

// Draws that picture with `p` onto a device of SweepPlotSize (of the same
// `shape`); returns where each panel went, row by row, a row's columns in
// the grid's order of rules.
std::vector<PanelGeometry> DrawSweepPlot(QPainter& p,
                                         const sweep::PlotData& data,
                                         std::int32_t group, std::int32_t seed,
                                         QSize shape = {});

// Draws the picture of every group beside the table, named after it and
// the group ("sweep.csv": "sweep-expt1.png" ... "sweep-expt4.png" for the
// built-in experiments, "sweep-Control.png" for a design's group Control),
// in options.format at options.size (the picture laid out to fill it, its
// text at 8 pt, or 7 where that does not fit, or scaled down where even
// that does not), as files of `files`. Throws FileWriteError.
void DrawSweepPictures(FileSet& files, const sweep::PlotData& data,
                       std::int32_t seed, const std::filesystem::path& table,
                       const PictureOptions& options = {});

}  // namespace pkhsim::plot

#endif  // PKHSIM_PLOT_SWEEP_PLOT_H_
