/*
 * Writes an experiment's files as it is added, and the run's one tidy CSV at the end. Add draws
 * the picture and gathers tidy rows in memory from the same table, and Finish writes those rows
 * out, so it has to follow the last Add.
 */
#include "plot/run_files.h"

#include <stdexcept>
#include <utility>

#include "output/file_writer.h"
#include "output/tidy_csv.h"
#include "plot/results_plot.h"

namespace pkhsim::plot {

// The CSV text starts as its header, so Add only appends rows.
RunFiles::RunFiles(ResultsOutput output, RunFileKinds kinds)
    : output_(std::move(output)), kinds_(kinds), csv_(TidyCsvHeader()) {}

void RunFiles::Add(const ExperimentResults& results) {
  const std::filesystem::path file = WriteResultsFile(output_, results);
  // Listed before the picture is drawn, so that a throw from PlotBeside still leaves the results
  // file in written().
  written_.push_back(file);
  if (!kinds_.pictures && !kinds_.tidy) return;
  // From the run's own means: the file may already have been replaced by
  // another run in the same directory.
  const ResultsTable table = TableOfResults(results);
  if (kinds_.pictures) {
    written_.push_back(
        PlotBeside(file, table, {results.params.model, results.experiment}));
  }
  if (kinds_.tidy) {
    AppendTidyRows(csv_, LearningModelName(results.params.model),
                   results.experiment, table);
  }
}

void RunFiles::Finish(LearningModel model) {
  if (!kinds_.tidy) return;
  const std::filesystem::path file = output_.directory / TidyCsvName(model);
  WriteFileAtomically(file, csv_);
  written_.push_back(file);
}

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

}  // namespace pkhsim::plot
