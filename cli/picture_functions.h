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
#include "model/design.h"
#include "output/file_writer.h"
#include "output/results_table.h"
#include "output/run_files.h"
#include "pkhsim/parameters.h"
#include "plot/colour_order.h"
#include "plot/picture_options.h"
#include "sweep/plot_data.h"

namespace pkhsim::cli {

struct PictureFunctions {
  // Readies Qt's painting on the offscreen platform (only Qt's critical
  // messages reach stderr); the others draw while what it returns is held.
  std::shared_ptr<void> (*start_painting)();
  // plot::PicturesBesideResults.
  PictureWriter (*pictures_beside_results)(const plot::PictureOptions& options,
                                           const plot::ColourOrder& colours);
  // plot::PlotBeside with the PlotContext {model, experiment, group,
  // colours}: given by its fields, as the runner does not see Qt's
  // headers; the picture a file of `files`.
  std::filesystem::path (*plot_beside)(
      FileSet& files, const std::filesystem::path& results,
      const ResultsTable& table, std::optional<LearningModel> model,
      std::optional<std::int32_t> experiment, const TableSource& group,
      const plot::PictureOptions& options, const plot::ColourOrder& colours);
  // The figure of a fit (plot::FitFigureOf): `table` (its source naming
  // the group) under `model`, with the observed means of `group` of
  // `design` in `data` on their own scale and the curves mapped through
  // `response` as `fitted` gives it, written as the file `picture` of
  // `files` as `options` asks.
  void (*write_fit_picture)(FileSet& files,
                            const std::filesystem::path& picture,
                            const ResultsTable& table, LearningModel model,
                            const fit::ObservedData& data, std::int32_t group,
                            fit::Response response,
                            const fit::ResponseFit& fitted,
                            const Design& design,
                            const plot::PictureOptions& options);
  // plot::DrawSweepPictures.
  void (*draw_sweep_pictures)(FileSet& files, const sweep::PlotData& data,
                              std::int32_t seed,
                              const std::filesystem::path& table,
                              const plot::PictureOptions& options);
  // The figure of options.choice.compare across `groups` (each a group's
  // results, its source naming it and its phases) of one run under `model`
  // (plot::WriteComparePicture), named plot::ComparePicturePath in
  // `folder`, as a file of `files`; returns its path.
  std::filesystem::path (*write_compare_picture)(
      FileSet& files, const std::filesystem::path& folder,
      const std::vector<ResultsTable>& groups,
      std::optional<LearningModel> model, const plot::ColourOrder& colours,
      const plot::PictureOptions& options);
};

// The module's one exported symbol: a function taking nothing and
// returning a const PictureFunctions*.
inline constexpr char kPictureFunctionsSymbol[] = "pkhsim_picture_functions";
using PictureFunctionsEntry = const PictureFunctions* (*)();

}  // namespace pkhsim::cli

#endif  // PKHSIM_CLI_PICTURE_FUNCTIONS_H_
