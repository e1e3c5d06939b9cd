#ifndef PKHSIM_PLOT_PICTURE_FILE_H_
#define PKHSIM_PLOT_PICTURE_FILE_H_

#include <filesystem>

#include "output/results_table.h"
#include "output/run_files.h"
#include "plot/results_plot.h"

namespace pkhsim::plot {

// Draws `table`, the contents of the results file at `results`, beside it
// (PlotPathFor); returns the picture's path. Throws FileWriteError, or
// std::runtime_error when the picture's name would be the file's own.
std::filesystem::path PlotBeside(const std::filesystem::path& results,
                                 const ResultsTable& table,
                                 const PlotContext& context);

// PlotBeside as a run's files draw their pictures (RunFileKinds::picture).
PictureWriter PicturesBesideResults();

}  // namespace pkhsim::plot

#endif  // PKHSIM_PLOT_PICTURE_FILE_H_
