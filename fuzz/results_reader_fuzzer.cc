// The results-file reader on arbitrary bytes: a ResultsFormatError or a
// consistent table, never a crash; a table converts to CSV.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "output/results_reader.h"
#include "output/tidy_csv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  pkhsim::ResultsTable table;
  try {
    table = pkhsim::ParseResultsFile(text);
  } catch (const pkhsim::ResultsFormatError&) {
    return 0;
  }
  const auto rows = static_cast<std::size_t>(table.rows);
  if (table.v_net.size() != rows * table.cue_names.size() ||
      table.alpha.size() != table.v_net.size() ||
      table.compounds.size() != rows * table.compound_titles.size()) {
    __builtin_trap();
  }
  std::string csv = pkhsim::TidyCsvHeader();
  pkhsim::AppendTidyRows(csv, "PKH", pkhsim::BuiltInSource(1), table);
  return 0;
}
