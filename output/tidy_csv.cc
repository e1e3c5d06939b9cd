/*
 * Builds the long CSV text of a run. TidyCsvText writes the header and passes each group's table
 * through AppendTidyRows, which prepares the cells around the shared columns, to AppendLongRows,
 * which walks the blocks. Header and rows are made separately and must match: the parameter
 * columns and cells both follow kParameters, while the spread columns follow a flag in the header
 * and the table's own has_spread() in the rows.
 */
#include "model/floating_point_contract.h"

#include "output/tidy_csv.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <vector>

#include "output/number_text.h"
#include "output/results_file.h"
#include "pkhsim/parameters.h"
#include "pkhsim/texts.h"

namespace pkhsim {

// A field such as a"b becomes "a""b"; one without special characters is appended as it is.
void AppendCsvField(std::string& out, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += field;
    return;
  }
  out += '"';
  for (const char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void AppendCsvValue(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
  } else if (std::isinf(value)) {
    out += value > 0 ? "Inf" : "-Inf";
  } else {
    char text[kSeventeenDigitsLength];
    out.append(text, WriteSeventeenDigits(text, value));
  }
}

// Writes no terminating null; the returned pointer is where the caller goes on writing.
char* PutCsvValue(char* out, double value) {
  const auto put = [out](std::string_view text) {
    return std::copy(text.begin(), text.end(), out);
  };
  if (std::isnan(value)) return put("NaN");
  if (std::isinf(value)) return put(value > 0 ? "Inf" : "-Inf");
  return WriteSeventeenDigits(out, value);
}

std::string TidyCsvName(LearningModel model, std::string_view design) {
  return std::string(LearningModelName(model)) + " " + std::string(design) +
         ".csv";
}

std::string LongColumns(bool spread) {
  return spread ? "experiment,phase,block,cue,v_net,alpha,v_net_sd,alpha_sd,n,"
                  "block_in_phase"
                : "experiment,phase,block,cue,v_net,alpha,block_in_phase";
}

// Each name brings its own comma, so the seed can close the list without one.
std::string RunColumns() {
  std::string columns;
  for (const ParameterDescriptor& parameter : kParameters) {
    columns += parameter.name;
    columns += ',';
  }
  return columns + "seed";
}

void AppendRunCells(std::string& out, const ResultsTable& table) {
  for (const ParameterDescriptor& parameter : kParameters) {
    if (parameter.is_whole()) {
      // Every whole-number parameter is given the table's subject count, so a second one in
      // kParameters would need a case of its own here.
      AppendWholeNumber(out, table.subjects);
    } else {
      // The table holds the value its header's text reads back to, which
      // is the single-precision value's text again.
      AppendSingle(out, static_cast<float>(table.single(parameter.parameter)),
                   ".");
    }
    out += ',';
  }
  AppendWholeNumber(out, table.seed);
}

namespace {

// The spread's three cells, each after its ','; `alpha_sd` empty when the
// row has none.
void AppendSpread(std::string& out, double v_net_sd,
                  std::optional<double> alpha_sd, std::int64_t n) {
  out += ',';
  // With fewer than two subjects the cells stay empty but their commas are still written, which
  // keeps `n` in its column.
  if (n >= 2) AppendCsvValue(out, v_net_sd);
  out += ',';
  if (n >= 2 && alpha_sd) AppendCsvValue(out, *alpha_sd);
  out += ',';
  AppendWholeNumber(out, n);
}

}  // namespace

void AppendLongRows(std::string& out, const LongRowFrame& frame,
                    const TableSource& source, const ResultsTable& table) {
  if (source.phase_blocks.empty()) {
    throw std::invalid_argument("the phases of the table are not known");
  }
  std::string experiment;
  AppendCsvField(experiment, GroupLabelOf(source));
  experiment += ',';
  // Names are quoted once here rather than in each row.
  std::vector<std::string> cues;
  for (const std::string& name : table.cue_names) {
    AppendCsvField(cues.emplace_back(), name);
  }
  std::vector<std::string> compounds;
  for (const std::string& title : table.compound_titles) {
    AppendCsvField(compounds.emplace_back(), title);
  }
  // Decided by the table, not the caller: a table with deviations gets three more cells per row,
  // so the header above it must have been made with the spread.
  const bool spread = table.has_spread();
  // One row: the frame's cells around the shared ones.
  std::string phase_cell;  // "PHASE,", formed once per phase
  std::string in_phase;    // ",BLOCK_IN_PHASE"
  const auto row_of = [&](std::int32_t row, const std::string& cue,
                          double v_net, std::optional<double> alpha,
                          double v_net_sd, std::optional<double> alpha_sd) {
    out += frame.before;
    out += experiment;
    out += phase_cell;
    AppendWholeNumber(out, row);
    out += ',';
    out += cue;
    out += ',';
    AppendCsvValue(out, v_net);
    out += ',';
    if (alpha) AppendCsvValue(out, *alpha);
    if (spread) AppendSpread(out, v_net_sd, alpha_sd, table.subjects);
    out += in_phase;
    out += frame.after;
    out += "\r\n";
  };
  std::size_t phase = 0;  // from 0
  std::int64_t phase_start = 1;
  std::int64_t phase_end = source.phase_blocks[0];
  phase_cell = "1,";
  for (std::int32_t row = 1; row <= table.rows; ++row) {
    // A loop, not a single step, so that phases without blocks are passed over. With phases of 10
    // and 5 blocks, row 11 moves the range to 11 to 15, and it becomes block 1 of phase 2. In the
    // last phase the range stays put, and later rows go on counting from its start.
    while (row > phase_end && phase + 1 < source.phase_blocks.size()) {
      phase_start = phase_end + 1;
      phase_end += source.phase_blocks[++phase];
      phase_cell = std::to_string(phase + 1) + ",";
    }
    // The table's final row counts as well, so a table that stops inside a phase still shows its
    // last block.
    const bool last_of_phase = row == phase_end || row == table.rows;
    if (frame.last_blocks_only && !last_of_phase) continue;
    in_phase = "," + std::to_string(row - phase_start + 1);
    const auto cue_count = static_cast<std::int32_t>(cues.size());
    for (std::int32_t c = 0; c < cue_count; ++c) {
      // Cues are counted from 0 here and rows from 1. The deviations are read only when the table
      // has them.
      row_of(row, cues[static_cast<std::size_t>(c)], table.VNet(c, row),
             table.Alpha(c, row), spread ? table.VNetSd(c, row) : 0,
             spread ? std::optional(table.AlphaSd(c, row)) : std::nullopt);
    }
    const auto compound_count = static_cast<std::int32_t>(compounds.size());
    for (std::int32_t k = 0; k < compound_count; ++k) {
      // A compound passes no alpha and no alpha deviation; both cells come out empty.
      row_of(row, compounds[static_cast<std::size_t>(k)],
             table.Compound(k, row), std::nullopt,
             spread ? table.CompoundSd(k, row) : 0, std::nullopt);
    }
  }
}

std::string TidyCsvHeader(bool spread) {
  return "model," + LongColumns(spread) + "," + RunColumns() + "\r\n";
}

void AppendTidyRows(std::string& out, std::string_view model,
                    const TableSource& source, const ResultsTable& table) {
  std::string before;
  AppendCsvField(before, model);
  before += ',';
  // Starts with a comma because the frame's closing cells follow block_in_phase directly.
  std::string after = ",";
  AppendRunCells(after, table);
  // The frame only views `before` and `after`, which must therefore outlive this call.
  AppendLongRows(out, {before, after}, source, table);
}

std::string TidyCsvText(const RuleResults& run, bool spread) {
  const std::string_view model = LearningModelName(run.params.model);
  std::string csv = TidyCsvHeader(spread);
  for (const ResultsTable& group : run.groups) {
    // A group without rows (no subjects) has no deviations to hold.
    if (spread && group.rows > 0 && !group.has_spread()) {
      throw std::invalid_argument(
          "the tidy CSV's spread asked of results without it");
    }
    if (spread || !group.has_spread()) {
      AppendTidyRows(csv, model, group.source, group);
      continue;
    }
    // The header has no spread columns here, so the deviations must go from a copy; otherwise
    // AppendLongRows would write cells that no column names.
    ResultsTable plain = group;
    plain.v_net_sd.clear();
    plain.alpha_sd.clear();
    plain.compounds_sd.clear();
    AppendTidyRows(csv, model, plain.source, plain);
  }
  return csv;
}

}  // namespace pkhsim
