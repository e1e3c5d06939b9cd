#ifndef PKHSIM_OUTPUT_RUN_FILES_H_
#define PKHSIM_OUTPUT_RUN_FILES_H_

// The files of a run, as its results handler writes them: each experiment's
// results file, and on request a picture beside it and the run's tidy CSV,
// all one set of files (FileSet), put in place together.
// The runner and the explorer's Save both write through this, so the same
// run gives the same bytes from either. The pictures are drawn by a writer
// the caller hands in, so that plain files need no drawing library.

#include "model/floating_point_contract.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/run_parameters.h"
#include "model/simulation.h"
#include "output/file_writer.h"
#include "output/results_file.h"
#include "output/results_table.h"

namespace pkhsim {

// Draws the picture of the results file at `results_file`, whose contents
// are `table` (with its source: the group and its phases), of group
// `experiment` (from 1) of a run with `model`, beside it as a file of
// `files`; returns the picture's path. Throws what writing it throws.
using PictureWriter = std::function<std::filesystem::path(
    FileSet& files, const std::filesystem::path& results_file,
    const ResultsTable& table, LearningModel model, std::int32_t experiment)>;

struct RunFileKinds {
  PictureWriter picture;  // a picture beside each results file; empty: none
  bool tidy = false;      // "PKH NAME.csv" (or PKH+) for the run's design
  // The tidy CSV's spread columns and the pictures' bands, for results
  // with the spread; without, the files leave the spread out.
  bool spread = false;
};

class RunFiles {
 public:
  // The files join `files`, which the caller puts in place (with others of
  // the same command).
  RunFiles(ResultsOutput output, RunFileKinds kinds, FileSet& files);
  // The files are a set of their own, put in place by Finish.
  RunFiles(ResultsOutput output, RunFileKinds kinds);
  ~RunFiles();

  // Writes experiment `results.experiment`'s files, the results file first;
  // call in experiment order. Throws FileWriteError, or what the picture
  // writer throws.
  void Add(const ExperimentResults& results);

  // Writes the tidy CSV of the groups added, named after their design
  // ("PKH Kestrovane.csv" when none was added), if asked for; in a set of
  // their own, puts every file in place. Throws FileWriteError.
  void Finish(LearningModel model);

  // Every file of the run so far, in order; in place once the set is.
  const std::vector<std::filesystem::path>& written() const { return written_; }

 private:
  std::unique_ptr<FileSet> own_files_;
  FileSet& files_;
  ResultsOutput output_;
  RunFileKinds kinds_;
  std::string csv_;
  // Of the groups added: the tidy CSV is named after it.
  std::string design_name_{kBuiltInDesignName};
  std::vector<std::filesystem::path> written_;
};

}  // namespace pkhsim

#endif  // PKHSIM_OUTPUT_RUN_FILES_H_
