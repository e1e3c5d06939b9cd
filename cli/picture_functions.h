#ifndef PKHSIM_CLI_PICTURE_FUNCTIONS_H_
#define PKHSIM_CLI_PICTURE_FUNCTIONS_H_

// What the runner's picture module offers: the picture code, which needs
// Qt's painting, is built as a module of its own (pkhsim-pictures.so) and
// loaded only when a command draws, so that the runner starts without
// Qt's GUI libraries. The runner and the module are built together, so
// C++ types pass between them as they are.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "fit/objective.h"
#include "fit/observed_data.h"
#include "output/file_writer.h"
#include "output/results_table.h"
#include "output/run_files.h"
#include "pkhsim/parameters.h"
#include "plot/picture_options.h"
#include "sweep/plot_data.h"

namespace pkhsim::cli {

struct PictureFunctions {
  // Readies Qt's painting on the offscreen platform (only Qt's critical
  // messages reach stderr); the others draw while what it returns is held.
  std::shared_ptr<void> (*start_painting)();
  // plot::PicturesBesideResults.
  PictureWriter (*pictures_beside_results)(const plot::PictureOptions& options);
  // plot::PlotBeside with the PlotContext {model, experiment, group}: given
  // by its fields, as the runner does not see Qt's headers.
  std::filesystem::path (*plot_beside)(FileSet& files,
                                       const std::filesystem::path& results,
                                       const ResultsTable& table,
                                       std::optional<LearningModel> model,
                                       std::optional<std::int32_t> experiment,
                                       const TableSource& group,
                                       const plot::PictureOptions& options);
  // plot::WritePng of plot::RenderWithPoints: `table` (its source naming
  // the group) under `model`, with the observed means of `group` in `data`
  // mapped through `response` as `fitted` gives it, as the file `picture`
  // of `files`.
  void (*write_fit_picture)(FileSet& files,
                            const std::filesystem::path& picture,
                            const ResultsTable& table, LearningModel model,
                            const fit::ObservedData& data, std::int32_t group,
                            fit::Response response,
                            const fit::ResponseFit& fitted);
  // plot::DrawSweepPictures.
  void (*draw_sweep_pictures)(FileSet& files, const sweep::PlotData& data,
                              std::int32_t seed,
                              const std::filesystem::path& table,
                              const plot::PictureOptions& options);
};

// The module's one exported symbol: a function taking nothing and
// returning a const PictureFunctions*.
inline constexpr char kPictureFunctionsSymbol[] = "pkhsim_picture_functions";
using PictureFunctionsEntry = const PictureFunctions* (*)();

}  // namespace pkhsim::cli

#endif  // PKHSIM_CLI_PICTURE_FUNCTIONS_H_
