#ifndef PKHSIM_OUTPUT_RESULTS_FILE_H_
#define PKHSIM_OUTPUT_RESULTS_FILE_H_

#include "model/floating_point_contract.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "model/group_design.h"
#include "model/simulation.h"
#include "output/file_writer.h"
#include "output/results_table.h"
#include "pkhsim/parameters.h"

namespace pkhsim {

// Where and how a run's results files are written.
struct ResultsOutput {
  // Empty for the current working directory.
  std::filesystem::path directory;
  // The decimal separator of the user's number locale.
  std::string decimal_separator = ".";
};

// "PKH Kestrovane" or "PKH+ Kestrovane": the stem every file of a run with
// `model` is named from (its results files and its tidy CSV).
std::string RunFileStem(LearningModel model);

// "expt1.txt" ... "expt4.txt": how the name of experiment `experiment`'s
// results file ends.
std::string ResultsFileEnding(std::int32_t experiment);

// "PKH NAME GROUP.txt" or "PKH+ NAME GROUP.txt": the name of the results
// file of `group` (NAME its design's name, GROUP its own), which for the
// built-in design's groups is the name above.
std::string ResultsFileName(LearningModel model, const GroupDesign& group);
// The same for group `group` (an index into design.groups) of `design`,
// before it is run.
std::string ResultsFileName(LearningModel model, const Design& design,
                            std::size_t group);

// Appends the nine header lines (seed, the five parameters, subjects, two
// empty lines), each ended by CR LF.
void WriteParameterHeader(std::string& out, const RunParameters& params,
                          std::string_view decimal_separator);

// The compound sums of block `row` (from 1) of a group's means, in the
// order of its reported compounds: each the sum of its cues' net strengths
// in its written order, as the results file writes them.
std::vector<double> CompoundSums(const GroupResults& results, std::int32_t row);

// The most bytes a results file of the built-in design can hold: its
// largest group's rows and columns with every cell as long as a number text
// can be in any locale, and room for the header and the titles.
std::size_t LargestResultsFileSize();

// The whole text of one group's results file (ResultsFileText): the
// header of `params` (with its seed), then `table`'s column titles (its
// cues' v_net, their alpha, its reported compounds) and one row per block;
// the title line and the rows end in a bare CR. Of a run's handed-over
// results, the same text through TableOfResults.
std::string FormatResultsFile(const RunParameters& params,
                              const ResultsTable& table,
                              std::string_view decimal_separator);
std::string FormatResultsFile(const GroupResults& results,
                              std::string_view decimal_separator);

// The table the experiment's results file holds, built from the run's own
// means: the header as the file writes it, the means and compound sums as
// the exact doubles the file's texts are rounded from. Pictures and tidy
// tables of a run come from this, never from the file read back.
ResultsTable TableOfResults(const GroupResults& results);

// Writes the results file of one group into output.directory and
// returns its path: as a file of `files`, or by itself all or nothing.
// Throws FileWriteError (file_writer.h); a file written by itself leaves
// any earlier file of that name untouched when it fails.
std::filesystem::path WriteResultsFile(FileSet& files,
                                       const ResultsOutput& output,
                                       const GroupResults& results);
std::filesystem::path WriteResultsFile(const ResultsOutput& output,
                                       const GroupResults& results);

}  // namespace pkhsim

#endif  // PKHSIM_OUTPUT_RESULTS_FILE_H_
