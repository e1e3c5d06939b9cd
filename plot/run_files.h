#ifndef PKHSIM_PLOT_RUN_FILES_H_
#define PKHSIM_PLOT_RUN_FILES_H_

// The files of a run, as its results handler writes them: each experiment's
// results file, and on request its picture beside it and the run's tidy
// CSV. The runner and the explorer's Save both write through this, so the
// same run gives the same bytes from either.

#include <filesystem>
#include <string>
#include <vector>

#include "model/simulation.h"
#include "output/results_file.h"
#include "plot/results_plot.h"

namespace pkhsim::plot {

struct RunFileKinds {
  bool pictures = false;  // a PNG beside each results file
  bool tidy = false;      // "PKH Kestrovane.csv" (or PKH+) for the run
};

class RunFiles {
 public:
  RunFiles(ResultsOutput output, RunFileKinds kinds);

  // Writes experiment `results.experiment`'s files; call in experiment
  // order. Throws FileWriteError.
  void Add(const ExperimentResults& results);

  // Writes the tidy CSV of the experiments added, if asked for. Throws
  // FileWriteError.
  void Finish(LearningModel model);

  // Every file written so far, in order.
  const std::vector<std::filesystem::path>& written() const { return written_; }

 private:
  ResultsOutput output_;
  RunFileKinds kinds_;
  std::string csv_;
  std::vector<std::filesystem::path> written_;
};

// Draws `table`, the contents of the results file at `results`, beside it
// (PlotPathFor); returns the picture's path. Throws FileWriteError, or
// std::runtime_error when the picture's name would be the file's own.
std::filesystem::path PlotBeside(const std::filesystem::path& results,
                                 const ResultsTable& table,
                                 const PlotContext& context);

}  // namespace pkhsim::plot

#endif  // PKHSIM_PLOT_RUN_FILES_H_
