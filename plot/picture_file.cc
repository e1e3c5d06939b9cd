#include "plot/picture_file.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace pkhsim::plot {

std::filesystem::path PlotBeside(const std::filesystem::path& results,
                                 const ResultsTable& table,
                                 const PlotContext& context) {
  std::filesystem::path png = PlotPathFor(results);
  if (png == results) {
    throw std::runtime_error("\"" + results.string() +
                             "\" would be replaced by its own picture");
  }
  WritePng(png, RenderResultsPlot(table, context));
  return png;
}

PictureWriter PicturesBesideResults() {
  return [](const std::filesystem::path& results_file,
            const ResultsTable& table, LearningModel model,
            std::int32_t experiment) {
    if (table.source.group.empty()) {
      return PlotBeside(results_file, table, {model, experiment});
    }
    return PlotBeside(results_file, table,
                      {model, BuiltInExperimentOf(table.source), table.source});
  };
}

}  // namespace pkhsim::plot
