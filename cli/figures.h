#ifndef PKHSIM_CLI_FIGURES_H_
#define PKHSIM_CLI_FIGURES_H_

// What the runner checks and keeps for the figures of results before the
// picture module draws them: that the cues, compounds and panels asked for
// are there to draw, and the groups a figure across groups compares.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/design.h"
#include "output/results_table.h"
#include "output/run_files.h"
#include "pkhsim/parameters.h"
#include "plot/picture_options.h"

namespace pkhsim::cli {

// Why `choice` cannot be drawn for the groups of `design`, as a usage
// error's line ("--cues \"Q\" names \"Q\", which design Blocking has ...");
// empty when it can: each cue and compound named is a cue or a reported
// compound of a group, each panel asked for is one a group can draw, every
// group's picture draws something, and the figure across groups too.
std::string ChoiceProblem(const plot::FigureChoice& choice,
                          const Design& design);

// Why `choice` draws nothing of `table` ("--cues \"Q\" names none of its
// cues and compounds (A, X; AX)"); empty when it draws something.
std::string ChoiceProblem(const plot::FigureChoice& choice,
                          const ResultsTable& table);

// `table` with only the cues and compounds of `series` (and their spread,
// if it has one), in its own order.
ResultsTable OnlySeries(const ResultsTable& table,
                        const std::vector<std::string>& series);

// A results file read back for a figure across groups.
struct ComparedFile {
  std::filesystem::path path;
  ResultsTable table;                  // its source naming its group
  std::optional<LearningModel> model;  // as its name tells, if it does
};

// Throws std::runtime_error naming the files at fault unless `files` hold
// distinct groups of one design, run with one rule, seed and set of
// parameters, and each of `series` is a cue or compound of one of them.
void CheckOneRun(const std::vector<ComparedFile>& files,
                 const std::vector<std::string>& series);

// `files` in the order of their groups in `design` (those it does not
// name after them, as they were), so that a figure across groups lists
// them as the design does whatever order the command line gave.
void PutInDesignOrder(std::vector<ComparedFile>& files, const Design& design);

// Keeps, of each group a run's pictures are drawn for, the table of the
// series a figure across groups compares.
class ComparedGroups {
 public:
  explicit ComparedGroups(std::vector<std::string> series)
      : series_(std::move(series)) {}

  // `draw`, which keeps each table it is handed (once drawn) here; this
  // object must outlive it.
  PictureWriter Keeping(PictureWriter draw);

  const std::vector<ResultsTable>& tables() const { return tables_; }

 private:
  std::vector<std::string> series_;
  std::vector<ResultsTable> tables_;
};

}  // namespace pkhsim::cli

#endif  // PKHSIM_CLI_FIGURES_H_
