/*
 * Formats CSV fields and appends a results table as long-form rows. AppendTidyRows takes the label
 * and the phase lengths from the source and the numbers from the table, and passes them through
 * the field and value helpers. The header is written separately by TidyCsvHeader, whose `spread`
 * must agree with the table's has_spread() for the columns to line up. Text already in the string
 * is kept, so several groups can follow one another.
 */
#include "output/tidy_csv.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "output/number_text.h"
#include "output/results_file.h"

namespace pkhsim {

void AppendCsvField(std::string& out, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += field;
    return;
  }
  out += '"';
  // Each inner quote is written twice: a"b becomes "a""b".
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
    // WriteSeventeenDigits returns the end of its text, so just the characters written are
    // appended.
    out.append(text, WriteSeventeenDigits(text, value));
  }
}

char* PutCsvValue(char* out, double value) {
  // No terminating null is written; the returned end is where the next field goes.
  const auto put = [out](std::string_view text) {
    return std::copy(text.begin(), text.end(), out);
  };
  if (std::isnan(value)) return put("NaN");
  if (std::isinf(value)) return put(value > 0 ? "Inf" : "-Inf");
  return WriteSeventeenDigits(out, value);
}

std::string TidyCsvName(LearningModel model) {
  return RunFileStem(model) + ".csv";
}

std::string TidyCsvName(LearningModel model, std::string_view design) {
  return std::string(LearningModelName(model)) + " " + std::string(design) +
         ".csv";
}

std::string TidyCsvHeader(bool spread) {
  return spread ? "model,experiment,phase,block,cue,v_net,alpha,v_net_sd,"
                  "alpha_sd,n\r\n"
                : "model,experiment,phase,block,cue,v_net,alpha\r\n";
}

void AppendSpreadCells(std::string& out, double v_net_sd, double alpha_sd,
                       std::int64_t n) {
  out += ',';
  // The commas are written either way, so that the columns stay in place: one subject gives
  // ",,,1".
  if (n >= 2) AppendCsvValue(out, v_net_sd);
  out += ',';
  if (n >= 2) AppendCsvValue(out, alpha_sd);
  out += ',';
  out += std::to_string(n);
}

void AppendTidyRows(std::string& out, std::string_view model,
                    const TableSource& source, const ResultsTable& table) {
  // Checked before the first phase's length is read below.
  if (source.phase_blocks.empty()) {
    throw std::invalid_argument("the phases of the table are not known");
  }
  const std::string experiment = ExperimentLabelOf(source);
  const auto cues = static_cast<std::int32_t>(table.cue_names.size());
  std::size_t phase = 0;  // from 0
  // The last row of the current phase, counted across all phases.
  std::int64_t phase_end = source.phase_blocks[0];
  for (std::int32_t row = 1; row <= table.rows; ++row) {
    // A loop, so that a phase without blocks is passed over: with 4, 0 and 6 blocks, row 5 is in
    // phase 3. The second test keeps rows past the end in the last phase.
    while (row > phase_end && phase + 1 < source.phase_blocks.size()) {
      phase_end += source.phase_blocks[++phase];
    }
    const std::string phase_text = std::to_string(phase + 1);
    for (std::int32_t c = 0; c < cues; ++c) {
      AppendCsvField(out, model);
      out += ',';
      AppendCsvField(out, experiment);
      out += ',';
      out += phase_text;
      out += ',';
      out += std::to_string(row);
      out += ',';
      AppendCsvField(out, table.cue_names[static_cast<std::size_t>(c)]);
      out += ',';
      AppendCsvValue(out, table.VNet(c, row));
      out += ',';
      AppendCsvValue(out, table.Alpha(c, row));
      if (table.has_spread()) {
        AppendSpreadCells(out, table.VNetSd(c, row), table.AlphaSd(c, row),
                          table.subjects);
      }
      out += "\r\n";
    }
  }
}

void AppendTidyRows(std::string& out, std::string_view model,
                    std::int32_t experiment, const ResultsTable& table) {
  AppendTidyRows(out, model, BuiltInSource(experiment), table);
}

}  // namespace pkhsim
