/*
 * Turns one group's simulation results into the text of its results file, names that file and
 * writes it. GroupResults passes through TableOfResults into a ResultsTable, and FormatResultsFile
 * then appends the parameter header, the title line and the rows to one string that goes to a
 * FileSet. The header is written from RunParameters and not from the table, so both must come from
 * the same run. Rows count from 1 throughout, but cues count from 1 in the curves and from 0 in
 * the table. The layout must stay in step with ParseResultsFile, which accepts no other.
 */
#include "model/floating_point_contract.h"

#include "output/results_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "model/built_in_design.h"
#include "model/real_chars.h"
#include "output/file_writer.h"
#include "output/number_text.h"
#include "pkhsim/parameters.h"
#include "pkhsim/texts.h"

namespace pkhsim {
namespace {

// Header lines end in CR LF but the title line and rows in a bare CR; ParseResultsFile checks for
// exactly these endings.
constexpr std::string_view kHeaderEnd = "\r\n";
constexpr char kTab = '\t';
constexpr char kRowEnd = '\r';

// The name of cue column c (from 1).
const std::string& CueName(const GroupResults& results, std::int32_t c) {
  return results.design.cue_names[static_cast<std::size_t>(c - 1)];
}

void AppendTitleLine(std::string& out, const ResultsTable& table) {
  for (const std::string& cue : table.cue_names) {
    out += kTab;
    out += cue;
    out += " v_net";
  }
  // With the TAB that starts the next title, this one leaves an empty column. Cues A and B with
  // compound AB give eight cells: empty, A v_net, B v_net, empty, A alpha, B alpha, empty, AB.
  out += kTab;
  for (const std::string& cue : table.cue_names) {
    out += kTab;
    out += cue;
    out += " alpha";
  }
  out += kTab;
  for (const std::string& title : table.compound_titles) {
    out += kTab;
    out += title;
  }
  out += kRowEnd;
}

void AppendRow(std::string& out, const ResultsTable& table, std::int32_t row,
               std::string_view separator) {
  const auto cues = static_cast<std::int32_t>(table.cue_names.size());
  const auto compounds =
      static_cast<std::int32_t>(table.compound_titles.size());
  AppendWholeNumber(out, row);
  out += kTab;
  for (std::int32_t c = 0; c < cues; ++c) {
    AppendDouble(out, table.VNet(c, row), separator);
    // Here the TAB follows the value, while in the alpha loop it comes first; the two meeting TABs
    // form the empty column that the title line also has.
    out += kTab;
  }
  for (std::int32_t c = 0; c < cues; ++c) {
    out += kTab;
    AppendDouble(out, table.Alpha(c, row), separator);
  }
  out += kTab;
  for (std::int32_t k = 0; k < compounds; ++k) {
    out += kTab;
    AppendDouble(out, table.Compound(k, row), separator);
  }
  out += kRowEnd;
}

// The value of a single-precision parameter as its header text reads back.
double AsWritten(float value) {
  if (!std::isfinite(value)) return value;
  std::string text;
  // The point is fixed because the text goes straight to FromChars. Widening 0.1f directly would
  // give about 0.10000000149, while a text of 0.1 reads back as the double nearest 0.1, which is
  // what a reader of the file gets.
  AppendSingle(text, value, ".");
  double parsed = 0;
  FromChars(text.data(), text.data() + text.size(), parsed);
  return parsed;
}

}  // namespace

std::vector<double> CompoundSums(const GroupResults& results,
                                 std::int32_t row) {
  std::vector<double> sums;
  for (const GroupCompound& compound : results.design.compounds) {
    sums.push_back(CompoundSum(results.curves, compound, row));
  }
  return sums;
}

std::size_t LargestResultsFileSize() {
  // The longest double text, "-1.23456789012345e-308", with a decimal
  // separator of up to four bytes (one UTF-8 character), and its TAB.
  constexpr std::size_t kLongestCell = 22 + 3 + 1;
  // Nine header lines and the title line need far less than this.
  constexpr std::size_t kHeaderAndTitles = 1024;
  std::size_t largest = 0;
  const Design design = BuiltInDesign();
  for (std::size_t g = 0; g < design.groups.size(); ++g) {
    const GroupDesign group = BuildGroupDesign(design, g, 1.0f);
    const auto cues = static_cast<std::size_t>(group.cue_count());
    // Row number, v_net cells, empty column, alpha cells, empty column, compounds. Two cues and
    // one compound make 8 cells, so 10 such rows count as 8 * 10 * 26 = 2080 bytes. The last cell
    // has no TAB, and its spare byte covers the row's CR.
    const std::size_t cells = 1 + cues + 1 + cues + 1 + group.compounds.size();
    largest = std::max(largest, static_cast<std::size_t>(RowCountOf(group)) *
                                    cells * kLongestCell);
  }
  return largest + kHeaderAndTitles;
}

std::string RunFileStem(LearningModel model) {
  // ResultsFileName builds its names from the design's own name instead, so the two agree only
  // while the built-in design is called by the word used here.
  return std::string(LearningModelName(model)) + " Kestrovane";
}

std::string ResultsFileEnding(std::int32_t experiment) {
  return "expt" + std::to_string(experiment) + ".txt";
}

// The other overloads end here and pass no phases, since the name needs just the design and group.
// NamingOfResultsFile splits at the first and last space, so a space inside a group name would
// move part of it into the design name.
std::string ResultsFileName(LearningModel rule, const TableSource& group) {
  return std::string(LearningModelName(rule)) + " " + group.design + " " +
         group.group + ".txt";
}

std::string ResultsFileName(LearningModel model, const GroupDesign& group) {
  return ResultsFileName(model,
                         TableSource{group.design_name, group.group_name, {}});
}

std::string ResultsFileName(LearningModel model, const Design& design,
                            std::size_t group) {
  // The index is used unchecked and must be below design.groups.size().
  return ResultsFileName(
      model, TableSource{design.name, design.groups[group].name, {}});
}

std::string ResultsFileText(const RuleResults& run, std::size_t group,
                            std::string_view decimal_separator) {
  return FormatResultsFile(run.params, run.groups.at(group), decimal_separator);
}

void WriteParameterHeader(std::string& out, const RunParameters& params,
                          std::string_view decimal_separator) {
  const auto line = [&out](std::string_view name) {
    out += name;
    out += kTab;
  };
  line("seed");
  AppendWholeNumber(out, params.seed);
  out += kHeaderEnd;
  // The order of kParameters is the order of the header lines; ParseResultsFile walks the same
  // array, so a reordering changes both sides together.
  for (const ParameterDescriptor& parameter : kParameters) {
    line(parameter.name);
    if (parameter.is_whole()) {
      AppendWholeNumber(out, params.*parameter.whole);
    } else {
      AppendSingle(out, params.*parameter.single, decimal_separator);
    }
    out += kHeaderEnd;
  }
  out += kHeaderEnd;
  out += kHeaderEnd;
}

std::string FormatResultsFile(const RunParameters& params,
                              const ResultsTable& table,
                              std::string_view decimal_separator) {
  std::string out;
  WriteParameterHeader(out, params, decimal_separator);
  AppendTitleLine(out, table);
  for (std::int32_t row = 1; row <= table.rows; ++row) {
    AppendRow(out, table, row, decimal_separator);
  }
  return out;
}

std::string FormatResultsFile(const GroupResults& results,
                              std::string_view decimal_separator) {
  // The header gets the original single-precision parameters; the AsWritten values in the table do
  // not reach this text.
  return FormatResultsFile(results.params, TableOfResults(results),
                           decimal_separator);
}

ResultsTable TableOfResults(const GroupResults& results) {
  const RunParameters& params = results.params;
  const BlockCurves& curves = results.curves;
  ResultsTable table;
  table.seed = params.seed;
  for (const ParameterDescriptor& parameter : kParameters) {
    if (parameter.is_whole()) {
      // Every whole-number parameter lands in this one field, so a second one in kParameters would
      // overwrite the first.
      table.subjects = params.*parameter.whole;
    } else {
      table.single(parameter.parameter) = AsWritten(params.*parameter.single);
    }
  }
  for (std::int32_t c = 1; c <= curves.cue_count(); ++c) {
    table.cue_names.push_back(CueName(results, c));
  }
  for (const GroupCompound& compound : results.design.compounds) {
    table.compound_titles.push_back(compound.title);
  }
  table.rows = curves.row_count();
  for (std::int32_t row = 1; row <= curves.row_count(); ++row) {
    for (std::int32_t c = 1; c <= curves.cue_count(); ++c) {
      // Values are appended row by row and, within a row, cue by cue, because the table's
      // accessors compute positions from that order.
      table.v_net.push_back(curves.v_net(c, row));
      table.alpha.push_back(curves.alpha(c, row));
    }
    for (const double sum : CompoundSums(results, row)) {
      table.compounds.push_back(sum);
    }
    // Without spread the three _sd vectors stay empty, and VNetSd, AlphaSd and CompoundSd then
    // have nothing to index.
    if (!curves.has_spread()) continue;
    for (std::int32_t c = 1; c <= curves.cue_count(); ++c) {
      table.v_net_sd.push_back(curves.v_net_sd(c, row));
      table.alpha_sd.push_back(curves.alpha_sd(c, row));
    }
    for (std::int32_t k = 1; k <= curves.compound_count(); ++k) {
      table.compounds_sd.push_back(curves.compound_sd(k, row));
    }
  }
  return table;
}

std::filesystem::path WriteResultsFile(FileSet& files,
                                       const ResultsOutput& output,
                                       const GroupResults& results) {
  std::filesystem::path path =
      output.directory / ResultsFileName(results.params.model, results.design);
  // The file joins the caller's set here; committing that set is left to the caller.
  files.Write(path, FormatResultsFile(results, output.decimal_separator));
  return path;
}

std::filesystem::path WriteResultsFile(const ResultsOutput& output,
                                       const GroupResults& results) {
  FileSet files;
  std::filesystem::path path = WriteResultsFile(files, output, results);
  // Commit comes last, so an exception while formatting or writing leaves the set uncommitted.
  files.Commit();
  return path;
}

}  // namespace pkhsim
