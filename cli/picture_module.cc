// The runner's picture module (pkhsim-pictures.so): the plot code behind
// PictureFunctions, loaded by the runner only when it draws.

#include <QGuiApplication>
#include <iostream>
#include <memory>

#include "cli/picture_functions.h"
#include "model/built_in_design.h"
#include "plot/observed_points.h"
#include "plot/picture_file.h"
#include "plot/results_plot.h"
#include "plot/sweep_plot.h"

namespace pkhsim::cli {
namespace {

// Qt's painting needs a QGuiApplication: made on the offscreen platform, as
// the runner never shows a window. Qt's own warnings (a missing runtime
// directory, say) are not the user's concern, so only its critical
// messages reach stderr.
class Painting {
 public:
  // The handler is installed before the application is made, so messages from its construction
  // pass through the filter too.
  Painting() {
    qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext&, const QString& message) {
          if (type == QtCriticalMsg || type == QtFatalMsg) {
            std::cerr << "pkhsim-cli: " << message.toStdString() << '\n';
          }
        });
    // QGuiApplication takes argc by reference and requires it and argv to stay valid for its whole
    // life, hence members rather than locals.
    app_ = std::make_unique<QGuiApplication>(argc_, argv_);
  }

 private:
  // Counts the three strings, not the null pointer that ends argv_.
  int argc_ = 3;
  char name_[11] = "pkhsim-cli";
  char option_[10] = "-platform";
  char platform_[10] = "offscreen";
  // These point into this very object, so a Painting must stay where it was constructed;
  // make_shared builds it in place.
  char* argv_[4] = {name_, option_, platform_, nullptr};
  // Declared last so that it is destroyed first, while the arguments it refers to still exist.
  std::unique_ptr<QGuiApplication> app_;
};

// The shared_ptr<void> still remembers how to delete a Painting, so releasing the last copy ends
// the application without the runner knowing the type.
std::shared_ptr<void> StartPainting() { return std::make_shared<Painting>(); }

std::filesystem::path PlotBeside(
    FileSet& files, const std::filesystem::path& results,
    const ResultsTable& table, std::optional<LearningModel> model,
    std::optional<std::int32_t> experiment, const TableSource& group,
    const plot::PictureOptions& options, const plot::ColourOrder& colours) {
  return plot::PlotBeside(files, results, table,
                          {model, experiment, group, colours}, options);
}

void WriteFitPicture(FileSet& files, const std::filesystem::path& picture,
                     const ResultsTable& table, LearningModel model,
                     const fit::ObservedData& data, std::int32_t group,
                     fit::Response response, const fit::ResponseFit& fitted,
                     const Design& design,
                     const plot::PictureOptions& options) {
  // Used twice: for laying out the figure and again when it is written.
  const std::vector<plot::ObservedPoint> points =
      plot::ObservedPointsOf(data, design, group);
  const plot::ResultsFigure figure =
      plot::FitFigureOf(table,
                        {model, BuiltInExperimentOf(table.source), table.source,
                         plot::ColourOrderOf(design)},
                        points, response, fitted, options.choice);
  plot::WriteFigure(files, picture, figure, options, points);
}

std::filesystem::path WriteComparePicture(
    FileSet& files, const std::filesystem::path& folder,
    const std::vector<ResultsTable>& groups, std::optional<LearningModel> model,
    const plot::ColourOrder& colours, const plot::PictureOptions& options) {
  // Each entry holds a pointer into `groups`, not a copy, so `groups` must outlive `tables`.
  std::vector<plot::GroupTable> tables;
  for (const ResultsTable& table : groups) {
    tables.push_back({&table, table.source});
  }
  // The first group's design stands for all in the name; with no groups it is an empty string,
  // which keeps groups[0] from being read.
  const std::filesystem::path path = plot::ComparePicturePath(
      folder, model, groups.empty() ? std::string() : groups[0].source.design,
      options.choice.compare, options.format);
  plot::WriteComparePicture(files, path, tables, model, colours, options);
  return path;
}

// Filled by position, so the order must follow the fields of PictureFunctions.
constexpr PictureFunctions kFunctions = {
    StartPainting,   plot::PicturesBesideResults, PlotBeside,
    WriteFitPicture, plot::DrawSweepPictures,     WriteComparePicture,
};

}  // namespace
}  // namespace pkhsim::cli

// C linkage keeps the name unmangled, so it must match kPictureFunctionsSymbol letter for letter.
extern "C" __attribute__((visibility("default")))
const pkhsim::cli::PictureFunctions*
pkhsim_picture_functions() {
  return &pkhsim::cli::kFunctions;
}
