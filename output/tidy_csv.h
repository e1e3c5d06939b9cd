#ifndef PKHSIM_OUTPUT_TIDY_CSV_H_
#define PKHSIM_OUTPUT_TIDY_CSV_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "model/run_parameters.h"
#include "output/results_reader.h"

namespace pkhsim {

// Long-format results for R, pandas and the like (RFC 4180: CR LF line
// ends, fields quoted where needed, '.' as decimal point). One row per
// experiment, block and cue; values with 17 significant digits, so that
// they read back to the same doubles; Inf, -Inf and NaN as R and pandas
// spell them.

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

// "PKH Kestrovane.csv" or "PKH+ Kestrovane.csv".
std::string TidyCsvName(LearningModel model);

// "PKH NAME.csv" or "PKH+ NAME.csv": the tidy CSV of a run of the design
// named `design`.
std::string TidyCsvName(LearningModel model, std::string_view design);

// The header line: model,experiment,phase,block,cue,v_net,alpha; with
// `spread`, then v_net_sd,alpha_sd,n.
std::string TidyCsvHeader(bool spread = false);

// Appends ",V_NET_SD,ALPHA_SD,N": the standard deviations across the `n`
// subjects with 17 significant digits as the means, both empty with fewer
// than two.
void AppendSpreadCells(std::string& out, double v_net_sd, double alpha_sd,
                       std::int64_t n);

// Appends the rows of one group's table: `model` as given, the experiment
// column as ExperimentLabelOf(source) names it, the phase of each block
// from source.phase_blocks (a block past them all counts in the last
// phase). A table with the spread gets the spread's cells at the end of
// each row (AppendSpreadCells). Throws std::invalid_argument when the
// phases are not known.
void AppendTidyRows(std::string& out, std::string_view model,
                    const TableSource& source, const ResultsTable& table);

// The rows of built-in experiment `experiment` (1 to 4).
void AppendTidyRows(std::string& out, std::string_view model,
                    std::int32_t experiment, const ResultsTable& table);

}  // namespace pkhsim

#endif  // PKHSIM_OUTPUT_TIDY_CSV_H_
