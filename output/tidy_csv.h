#ifndef PKHSIM_OUTPUT_TIDY_CSV_H_
#define PKHSIM_OUTPUT_TIDY_CSV_H_

#include "model/floating_point_contract.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "output/results_reader.h"
#include "pkhsim/parameters.h"
#include "pkhsim/texts.h"

namespace pkhsim {

// Long-format results for R, pandas and the like (RFC 4180: CR LF line
// ends, fields quoted where needed, '.' as decimal point); values with 17
// significant digits, so that they read back to the same doubles; Inf,
// -Inf and NaN as R and pandas spell them.

// One field, quoted (and its quotes doubled) when it holds a comma, a quote
// or a line end.
void AppendCsvField(std::string& out, std::string_view field);

// A value with 17 significant digits; Inf, -Inf or NaN.
void AppendCsvValue(std::string& out, double value);

// The longest text AppendCsvValue writes.
inline constexpr std::size_t kLongestCsvValue = 24;

// AppendCsvValue's text written at `out`, which has room for
// kLongestCsvValue characters; returns the end of the text.
char* PutCsvValue(char* out, double value);

// Long tables: one row per group, block and cue or reported compound. The
// tidy CSV of a run, a sweep's table and the rows the explorer saves all
// share these columns, in this order, each table with columns of its own
// before and after them:
//
//   experiment      the group: "1" to "4" for the built-in experiments,
//                   the group's name otherwise (GroupLabelOf)
//   phase           from 1
//   block           counted across all the group's phases, from 1
//   cue             a cue, or a reported compound titled as the results
//                   file titles it (AY+, a design's report: AX)
//   v_net           the mean net strength after the block; of a compound,
//                   the sum of its cues' means, as the results file has it
//   alpha           the mean associability; empty on a compound's row,
//                   which has none
//   v_net_sd, alpha_sd, n
//                   only with the spread: the standard deviations across
//                   the n subjects (empty with fewer than two, and alpha_sd
//                   on a compound's row)
//   block_in_phase  the block counted within its phase, from 1
//
// Each block's cues come first, in the results file's column order, then
// its compounds.

// The shared columns' names, comma-separated, without a line end.
std::string LongColumns(bool spread);

// The columns of a run's parameters and seed, as RunCells fills them:
// gamma,beta_e,beta_i,startalpha,lambda,subjects,seed.
std::string RunColumns();

// Appends the cells of RunColumns for the run whose results `table` holds:
// the parameters as its results file's header writes them, with '.' as
// decimal point, and the seed.
void AppendRunCells(std::string& out, const ResultsTable& table);

// What one table writes around the shared columns in each row.
struct LongRowFrame {
  std::string_view before;  // cells before `experiment`, each with its ','
  std::string_view after;   // cells after `block_in_phase`, each after a ','
  bool last_blocks_only = false;  // only the last block of each phase
};

// Appends the rows of one group's table within `frame`: the phase of each
// block from source.phase_blocks (a block past them all counts in the last
// phase), the spread's cells when the table has the spread. Throws
// std::invalid_argument when the phases are not known.
void AppendLongRows(std::string& out, const LongRowFrame& frame,
                    const TableSource& source, const ResultsTable& table);

// The tidy CSV's header line: model, the shared columns, then RunColumns;
// CR LF.
std::string TidyCsvHeader(bool spread = false);

// Appends the tidy CSV's rows of one group's table: `model` as given
// before the shared columns, the run's cells (AppendRunCells) after them.
// Throws std::invalid_argument when the phases are not known.
void AppendTidyRows(std::string& out, std::string_view model,
                    const TableSource& source, const ResultsTable& table);

}  // namespace pkhsim

#endif  // PKHSIM_OUTPUT_TIDY_CSV_H_
