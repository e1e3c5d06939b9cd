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

#include "output/file_writer.h"
#include "output/results_file.h"
#include "output/results_table.h"
#include "pkhsim/parameters.h"
#include "pkhsim/run.h"

namespace pkhsim {

// Draws the picture of the results file at `results_file`, whose contents
// are `table` (with its source: the group and its phases), of group
// `group` (from 1) of a run with `model`, beside it as a file of
// `files`; returns the picture's path. Throws what writing it throws.
using PictureWriter = std::function<std::filesystem::path(
    FileSet& files, const std::filesystem::path& results_file,
    const ResultsTable& table, LearningModel model, std::int32_t group)>;

struct RunFileKinds {
  PictureWriter picture;  // a picture beside each results file; empty: none
  bool tidy = false;      // "PKH NAME.csv" (or PKH+) for the run's design
  // The tidy CSV's spread columns and the pictures' bands, for results
  // with the spread; without, the files leave the spread out.
  bool spread = false;
};

// Writes the files of `run` into `files`, which the caller puts in place
// (with others of the same command): each group's results file, in the
// design's order, with its picture beside it, then the tidy CSV named
// after the design, as `kinds` asks. Returns their paths in that order.
// Throws FileWriteError, or what the picture writer throws.
std::vector<std::filesystem::path> WriteRunFiles(FileSet& files,
                                                 const ResultsOutput& output,
                                                 const RunFileKinds& kinds,
                                                 const RuleResults& run);

}  // namespace pkhsim

#endif  // PKHSIM_OUTPUT_RUN_FILES_H_
