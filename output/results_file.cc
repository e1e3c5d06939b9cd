#include "model/floating_point_contract.h"

#include "output/results_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "model/built_in_design.h"
#include "model/parameter_table.h"
#include "model/real_chars.h"
#include "output/file_writer.h"
#include "output/number_text.h"

namespace pkhsim {
namespace {

constexpr std::string_view kHeaderEnd = "\r\n";
constexpr char kTab = '\t';
constexpr char kRowEnd = '\r';

// The name of cue column c (from 1).
const std::string& CueName(const ExperimentResults& results, std::int32_t c) {
  return results.design.cue_names[static_cast<std::size_t>(c - 1)];
}

// A compound's column: the sum of its cues' net strengths, left to right in
// its written order (one cue's is its v_net itself).
double CompoundSum(const BlockCurves& curves, const GroupCompound& compound,
                   std::int32_t row) {
  double sum = curves.v_net(compound.cues.front(), row);
  for (std::size_t i = 1; i < compound.cues.size(); ++i) {
    sum = sum + curves.v_net(compound.cues[i], row);
  }
  return sum;
}

void AppendTitleLine(std::string& out, const ExperimentResults& results) {
  const std::int32_t cue_count = results.curves.cue_count();
  for (std::int32_t c = 1; c <= cue_count; ++c) {
    out += kTab;
    out += CueName(results, c);
    out += " v_net";
  }
  out += kTab;
  for (std::int32_t c = 1; c <= cue_count; ++c) {
    out += kTab;
    out += CueName(results, c);
    out += " alpha";
  }
  out += kTab;
  for (const GroupCompound& compound : results.design.compounds) {
    out += kTab;
    out += compound.title;
  }
  out += kRowEnd;
}

void AppendRow(std::string& out, const ExperimentResults& results,
               std::int32_t row, std::string_view separator) {
  const BlockCurves& curves = results.curves;
  AppendWholeNumber(out, row);
  out += kTab;
  for (std::int32_t c = 1; c <= curves.cue_count(); ++c) {
    AppendDouble(out, curves.v_net(c, row), separator);
    out += kTab;
  }
  for (std::int32_t c = 1; c <= curves.cue_count(); ++c) {
    out += kTab;
    AppendDouble(out, curves.alpha(c, row), separator);
  }
  out += kTab;
  for (const GroupCompound& compound : results.design.compounds) {
    out += kTab;
    AppendDouble(out, CompoundSum(curves, compound, row), separator);
  }
  out += kRowEnd;
}

// The value of a single-precision parameter as its header text reads back.
double AsWritten(float value) {
  if (!std::isfinite(value)) return value;
  std::string text;
  AppendSingle(text, value, ".");
  double parsed = 0;
  FromChars(text.data(), text.data() + text.size(), parsed);
  return parsed;
}

}  // namespace

std::vector<double> CompoundSums(const ExperimentResults& results,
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
    const std::size_t cells = 1 + cues + 1 + cues + 1 + group.compounds.size();
    largest = std::max(largest, static_cast<std::size_t>(RowCountOf(group)) *
                                    cells * kLongestCell);
  }
  return largest + kHeaderAndTitles;
}

std::string RunFileStem(LearningModel model) {
  return std::string(LearningModelName(model)) + " Kestrovane";
}

std::string ResultsFileEnding(std::int32_t experiment) {
  return "expt" + std::to_string(experiment) + ".txt";
}

std::string ResultsFileName(LearningModel model, std::int32_t experiment) {
  return RunFileStem(model) + " " + ResultsFileEnding(experiment);
}

std::string ResultsFileName(LearningModel model, const GroupDesign& group) {
  return std::string(LearningModelName(model)) + " " + group.design_name + " " +
         group.group_name + ".txt";
}

std::string ResultsFileName(LearningModel model, const Design& design,
                            std::size_t group) {
  GroupDesign named;
  named.design_name = design.name;
  named.group_name = design.groups[group].name;
  return ResultsFileName(model, named);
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

std::string FormatResultsFile(const ExperimentResults& results,
                              std::string_view decimal_separator) {
  std::string out;
  WriteParameterHeader(out, results.params, decimal_separator);
  AppendTitleLine(out, results);
  for (std::int32_t row = 1; row <= results.curves.row_count(); ++row) {
    AppendRow(out, results, row, decimal_separator);
  }
  return out;
}

ResultsTable TableOfResults(const ExperimentResults& results) {
  const RunParameters& params = results.params;
  const BlockCurves& curves = results.curves;
  ResultsTable table;
  table.seed = params.seed;
  for (const ParameterDescriptor& parameter : kParameters) {
    if (parameter.is_whole()) {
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
      table.v_net.push_back(curves.v_net(c, row));
      table.alpha.push_back(curves.alpha(c, row));
    }
    for (const double sum : CompoundSums(results, row)) {
      table.compounds.push_back(sum);
    }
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
                                       const ExperimentResults& results) {
  std::filesystem::path path =
      output.directory / ResultsFileName(results.params.model, results.design);
  files.Write(path, FormatResultsFile(results, output.decimal_separator));
  return path;
}

std::filesystem::path WriteResultsFile(const ResultsOutput& output,
                                       const ExperimentResults& results) {
  FileSet files;
  std::filesystem::path path = WriteResultsFile(files, output, results);
  files.Commit();
  return path;
}

}  // namespace pkhsim
