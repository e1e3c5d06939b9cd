#include "output/tidy_csv.h"

#include <charconv>
#include <cmath>

#include "model/experiment_design.h"
#include "output/results_file.h"

namespace pkhsim {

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
    char text[32];
    out.append(text, std::to_chars(text, text + sizeof text, value,
                                   std::chars_format::general, 17)
                         .ptr);
  }
}

std::string TidyCsvName(LearningModel model) {
  return RunFileStem(model) + ".csv";
}

std::string TidyCsvHeader() {
  return "model,experiment,phase,block,cue,v_net,alpha\r\n";
}

void AppendTidyRows(std::string& out, std::string_view model,
                    std::int32_t experiment, const ResultsTable& table) {
  const std::int32_t phase1_blocks = PhaseShapeOf(experiment, 1).block_count;
  const auto cues = static_cast<std::int32_t>(table.cue_names.size());
  for (std::int32_t row = 1; row <= table.rows; ++row) {
    for (std::int32_t c = 0; c < cues; ++c) {
      AppendCsvField(out, model);
      out += ',';
      out += std::to_string(experiment);
      out += row <= phase1_blocks ? ",1," : ",2,";
      out += std::to_string(row);
      out += ',';
      AppendCsvField(out, table.cue_names[static_cast<std::size_t>(c)]);
      out += ',';
      AppendCsvValue(out, table.VNet(c, row));
      out += ',';
      AppendCsvValue(out, table.Alpha(c, row));
      out += "\r\n";
    }
  }
}

}  // namespace pkhsim
