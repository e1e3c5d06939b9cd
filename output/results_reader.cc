/*
 * Reads results files back into a ResultsTable and works out from file names which design, group
 * and learning model they belong to. ReadResultsFile picks a size limit from the name, loads the
 * bytes and hands them to ParseResultsFile, which makes one forward pass over header, titles and
 * rows. Lines cuts and counts the lines, SplitCells cuts them at TABs, and one NumberReader serves
 * the whole pass so that the first decimal separator met binds all later numbers. Lines, cells and
 * the stored separator are views into the text, which must outlive the parse. Format errors carry
 * a line number, to which ReadResultsFile adds the path.
 */
#include "model/floating_point_contract.h"

#include "output/results_reader.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "model/built_in_design.h"
#include "model/design.h"
#include "model/real_chars.h"
#include "model/simulation.h"
#include "output/results_file.h"
#include "pkhsim/parameters.h"
#include "platform/regular_file.h"

namespace pkhsim {
namespace {

// A decimal separator is at most this many bytes (one UTF-8 character).
constexpr std::size_t kMaxSeparatorBytes = 4;

// The most bytes the file of a design's group is read with: its cue cells
// (v_net and alpha, each at most kMaxGroupRecordCells), as many compound
// cells, and three cells a row for the row number and the empty columns,
// each as long as a number text can be with its TAB (26 bytes), and room for
// the header and the titles. A group with more compound cells than cue
// cells may write a file too large to be read back.
constexpr std::size_t kLargestGroupFile =
    (3 * static_cast<std::size_t>(kMaxGroupRecordCells) +
     3 * static_cast<std::size_t>(kMaxGroupBlocks)) *
        26 +
    (1 << 20);

// Being noreturn, it lets callers go on after a failed check without a return value, as Require
// does when it dereferences its optional.
[[noreturn]] void Fail(std::int32_t line, const std::string& problem) {
  throw ResultsFormatError(line, problem);
}

// Makes file content fit for an error message: bytes outside printable ASCII become question
// marks, so a two-byte UTF-8 character shows as two of them, and a 45-byte cell shows its first 40
// bytes and three dots.
std::string Shown(std::string_view text) {
  constexpr std::size_t kLongest = 40;
  std::string shown;
  for (const char c : text.substr(0, kLongest)) {
    const auto byte = static_cast<unsigned char>(c);
    shown += byte >= 0x20 && byte < 0x7f ? c : '?';
  }
  if (text.size() > kLongest) shown += "...";
  return "\"" + shown + "\"";
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Walks through the text line by line, counting lines from 1.
class Lines {
 public:
  explicit Lines(std::string_view text) : rest_(text) {}

  bool AtEnd() const { return rest_.empty(); }
  std::int32_t number() const { return number_; }

  // The next line, which must end in `ending` ("\r\n" or "\r").
  std::string_view Next(std::string_view ending, const char* what) {
    // Counted before the checks, so an error names the line being read and number() afterwards
    // gives the line just returned.
    ++number_;
    // Both endings begin with CR, so one search serves header lines and rows.
    const std::size_t cr = rest_.find('\r');
    if (cr == std::string_view::npos) {
      Fail(number_,
           std::string("the file ends inside ") + what + " (is it truncated?)");
    }
    const std::string_view line = rest_.substr(0, cr);
    // Catches rows saved with CR LF: the bare CR ends the first such row, and the LF left over
    // then starts the next line.
    if (line.find('\n') != std::string_view::npos) {
      Fail(number_, std::string(what) + " holds a line feed");
    }
    // At the end of the text substr returns fewer bytes, so a final CR does not pass for CR LF.
    if (rest_.substr(cr, ending.size()) != ending) {
      Fail(number_, std::string(what) + " does not end in " +
                        (ending.size() == 2 ? "CR LF" : "a bare CR"));
    }
    rest_.remove_prefix(cr + ending.size());
    return line;
  }

 private:
  std::string_view rest_;
  std::int32_t number_ = 0;
};

// A line with n TABs gives n + 1 cells, empty ones included. Even an empty line gives one empty
// cell, so the first element can be read without a size check.
std::vector<std::string_view> SplitCells(std::string_view line) {
  std::vector<std::string_view> cells;
  for (;;) {
    const std::size_t tab = line.find('\t');
    cells.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return cells;
    line.remove_prefix(tab + 1);
  }
}

// Numbers as the writer forms them: inf, -inf, nan, or an optional minus,
// digits, an optional separator and digits, an optional exponent. The
// first separator met becomes the file's; every later one must match it.
class NumberReader {
 public:
  // Copies the cell into plain with a point as separator, then converts that copy. With a comma as
  // the file's separator, "-1,5e-3" becomes "-1.5e-3". Whatever does not fit the form gives an
  // empty result, not an exception.
  std::optional<double> Parse(std::string_view cell) {
    if (cell == "inf") return std::numeric_limits<double>::infinity();
    if (cell == "-inf") return -std::numeric_limits<double>::infinity();
    if (cell == "nan") return std::numeric_limits<double>::quiet_NaN();
    std::string plain;
    std::size_t i = 0;
    if (i < cell.size() && cell[i] == '-') plain += cell[i++];
    const std::size_t integer_start = i;
    while (i < cell.size() && IsDigit(cell[i])) plain += cell[i++];
    // At least one digit must come before the separator, so ".5" is refused.
    if (i == integer_start) return std::nullopt;
    if (i < cell.size() && cell[i] != 'e') {
      // The separator is whatever stands between the integer digits and the next digit. The loop
      // may take one byte more than kMaxSeparatorBytes, which is how the size test below notices
      // one that is too long.
      std::size_t end = i;
      while (end < cell.size() && !IsDigit(cell[end]) &&
             end - i <= kMaxSeparatorBytes) {
        const char c = cell[end];
        // A sign or exponent letter cannot belong to a separator; otherwise "1-5" would read as
        // 1.5.
        if (c == 'e' || c == 'E' || c == '+' || c == '-') return std::nullopt;
        ++end;
      }
      const std::string_view separator = cell.substr(i, end - i);
      // Reaching the end of the cell means no digit followed the separator, as in "1.".
      if (separator.size() > kMaxSeparatorBytes || end == cell.size()) {
        return std::nullopt;
      }
      // Numbers without a fraction leave the separator open. Once "0,5" has set a comma, a later
      // "0.5" is refused.
      if (separator_.empty()) separator_ = separator;
      if (separator != separator_) return std::nullopt;
      plain += '.';
      i = end;
      while (i < cell.size() && IsDigit(cell[i])) plain += cell[i++];
    }
    if (i < cell.size() && cell[i] == 'e') {
      plain += cell[i++];
      if (i < cell.size() && (cell[i] == '+' || cell[i] == '-')) {
        plain += cell[i++];
      }
      const std::size_t exponent_start = i;
      while (i < cell.size() && IsDigit(cell[i])) plain += cell[i++];
      // An exponent needs digits, so "1e" and "1e-" are refused.
      if (i == exponent_start) return std::nullopt;
    }
    // Left-over characters, such as a trailing space, refuse the cell.
    if (i != cell.size()) return std::nullopt;
    double value = 0;
    const auto [end, error] =
        FromChars(plain.data(), plain.data() + plain.size(), value);
    if (error != std::errc() || end != plain.data() + plain.size()) {
      return std::nullopt;
    }
    return value;
  }

  double Require(std::string_view cell, std::int32_t line) {
    const std::optional<double> value = Parse(cell);
    if (!value) Fail(line, Shown(cell) + " is not a number");
    return *value;
  }

  std::string separator() const {
    // A file in which no number had a fraction shows no separator, and a point is reported.
    return separator_.empty() ? "." : std::string(separator_);
  }

 private:
  // Empty until the first fraction is met; afterwards a view into the parsed text.
  std::string_view separator_;
};

std::int64_t RequireWhole(std::string_view cell, std::int32_t line,
                          std::int64_t min, std::int64_t max) {
  std::int64_t value = 0;
  // from_chars stops at the first character that is not a digit, so "12x" yields 12 with an early
  // end, which the test below refuses. It takes no leading space or plus sign, and a value too
  // large for 64 bits comes back as an error.
  const auto [end, error] =
      std::from_chars(cell.data(), cell.data() + cell.size(), value);
  if (cell.empty() || error != std::errc() ||
      end != cell.data() + cell.size() || value < min || value > max) {
    Fail(line, Shown(cell) + " is not a whole number from " +
                   std::to_string(min) + " to " + std::to_string(max));
  }
  return value;
}

// The cue name of a title cell "NAME<suffix>".
std::string CueName(std::string_view cell, std::string_view suffix,
                    std::int32_t line) {
  // A cell holding just the suffix is refused too, so a returned name has at least one character.
  if (cell.size() <= suffix.size() || !cell.ends_with(suffix)) {
    Fail(line, "expected a title ending in \"" + std::string(suffix) +
                   "\", found " + Shown(cell));
  }
  return std::string(cell.substr(0, cell.size() - suffix.size()));
}

}  // namespace

ResultsFormatError::ResultsFormatError(std::int32_t line,
                                       const std::string& problem)
    : std::runtime_error("line " + std::to_string(line) + ": " + problem),
      line_(line) {}

ResultsTable ParseResultsFile(std::string_view text) {
  ResultsTable table;
  // Shared by header and rows: a separator set by a header parameter also binds the table's cells.
  NumberReader numbers;
  Lines lines(text);

  // The header: "NAME<TAB>VALUE" for the seed and each parameter, then two
  // empty lines.
  const auto value_of = [&lines](std::string_view name) {
    const std::string_view line = lines.Next("\r\n", "a header line");
    // The size test guards the index after it, and the TAB test refuses longer names that merely
    // start with the expected one.
    if (!line.starts_with(name) || line.size() == name.size() ||
        line[name.size()] != '\t') {
      Fail(lines.number(), "expected \"" + std::string(name) +
                               "\" and a TAB, found " + Shown(line));
    }
    return line.substr(name.size() + 1);
  };
  const std::string_view seed = value_of("seed");
  table.seed = static_cast<std::int32_t>(
      RequireWhole(seed, lines.number(), kMinSeed, kMaxSeed));
  for (const ParameterDescriptor& parameter : kParameters) {
    const std::string_view value = value_of(parameter.name);
    if (parameter.is_whole()) {
      // The bounds are those of a 32-bit integer, so zero or a negative count also parses.
      table.subjects = RequireWhole(value, lines.number(),
                                    std::numeric_limits<std::int32_t>::min(),
                                    std::numeric_limits<std::int32_t>::max());
    } else {
      table.single(parameter.parameter) =
          numbers.Require(value, lines.number());
    }
  }
  for (int i = 0; i < 2; ++i) {
    if (!lines.Next("\r\n", "a header line").empty()) {
      Fail(lines.number(), "expected an empty line");
    }
  }

  // Titles: "", K "NAME v_net", "", K "NAME alpha", "", then any number of
  // compounds (none for a group whose last phase has no compound).
  const std::vector<std::string_view> titles =
      SplitCells(lines.Next("\r", "the column titles"));
  const std::int32_t title_line = lines.number();
  // The first empty title after column 0 ends the v_net block and so gives the number of cues.
  // With titles for A, B and compound AB, cues is 2, the empty columns are 3 and 6, and compounds
  // start at 7.
  std::size_t cues = 0;
  while (1 + cues < titles.size() && !titles[1 + cues].empty()) ++cues;
  // The size must be tested before the code below indexes the alpha titles and the second empty
  // column. A table with no compounds has exactly 2 * cues + 3 titles.
  if (!titles[0].empty() || titles.size() < 2 * cues + 3) {
    Fail(title_line, "the column titles are not those of a results file");
  }
  for (std::size_t c = 0; c < cues; ++c) {
    table.cue_names.push_back(CueName(titles[1 + c], " v_net", title_line));
    // Alpha titles must repeat the cues in the same order, because the rows pair the two blocks by
    // position.
    if (CueName(titles[cues + 2 + c], " alpha", title_line) !=
        table.cue_names[c]) {
      Fail(title_line, "the alpha titles do not name the v_net titles' cues");
    }
  }
  if (!titles[cues + 1].empty() || !titles[2 * cues + 2].empty()) {
    Fail(title_line, "the column titles are not those of a results file");
  }
  for (std::size_t i = 2 * cues + 3; i < titles.size(); ++i) {
    // A TAB at the end of the title line would otherwise count as a nameless compound.
    if (titles[i].empty()) Fail(title_line, "a compound title is empty");
    table.compound_titles.emplace_back(titles[i]);
  }

  const std::size_t cells = titles.size();
  // A file may stop after the titles; the loop then does not run. The counter has 64 bits so that
  // it can step past the largest 32-bit row number, which RequireWhole then refuses.
  for (std::int64_t row = 1; !lines.AtEnd(); ++row) {
    const std::vector<std::string_view> values =
        SplitCells(lines.Next("\r", "a row"));
    const std::int32_t line = lines.number();
    if (values.size() != cells) {
      Fail(line, "expected " + std::to_string(cells) + " cells, found " +
                     std::to_string(values.size()));
    }
    // Row numbers must run 1, 2, 3 without gaps, so a lost or repeated row is noticed here.
    if (RequireWhole(values[0], line, 1,
                     std::numeric_limits<std::int32_t>::max()) != row) {
      Fail(line, "row " + Shown(values[0]) + " where row " +
                     std::to_string(row) + " was expected");
    }
    if (!values[cues + 1].empty() || !values[2 * cues + 2].empty()) {
      Fail(line, "the empty columns of the row are not empty");
    }
    for (std::size_t c = 0; c < cues; ++c) {
      // One cue's two values lie cues + 1 columns apart. Appending both per cue still leaves each
      // vector in row order, as the table's accessors expect.
      table.v_net.push_back(numbers.Require(values[1 + c], line));
      table.alpha.push_back(numbers.Require(values[cues + 2 + c], line));
    }
    for (std::size_t i = 2 * cues + 3; i < cells; ++i) {
      table.compounds.push_back(numbers.Require(values[i], line));
    }
    table.rows = static_cast<std::int32_t>(row);
  }
  // Taken after the rows, since the first fraction may appear as late as there.
  table.decimal_separator = numbers.separator();
  return table;
}

ResultsTable ReadResultsFile(const std::filesystem::path& path) {
  // Told by the name alone, before the text is read.
  const TableSource named = SourceOfResultsFile({}, path);
  // The larger limit needs a name that gives a group outside the built-in design. An unrecognised
  // name leaves the group empty and gets the smaller, built-in limit.
  const bool group_file = !named.group.empty() && !BuiltInExperimentOf(named);
  const std::size_t limit =
      group_file ? kLargestGroupFile : LargestResultsFileSize();
  std::string text;
  try {
    text = platform::ReadRegularFile(path, limit);
  } catch (const platform::ReadError& error) {
    // For a file that is too large the message states the limit; other read problems keep their
    // own text.
    const std::string problem =
        error.problem() == platform::ReadError::Problem::kTooLarge
            ? "larger than any results file can be (at most " +
                  std::to_string(limit) + " bytes)"
            : error.what();
    throw std::runtime_error("cannot read \"" + path.string() +
                             "\": " + problem);
  }
  try {
    return ParseResultsFile(text);
  } catch (const ResultsFormatError& error) {
    throw std::runtime_error("\"" + path.string() +
                             "\" is not a results file: " + error.what());
  }
}

std::optional<std::int32_t> BuiltInExperimentOfName(
    const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  constexpr std::string_view kEnding = ".txt";
  if (!name.ends_with(kEnding)) return std::nullopt;
  const std::string_view stem =
      std::string_view(name).substr(0, name.size() - kEnding.size());
  for (const LearningModel model :
       {LearningModel::PKH, LearningModel::PKHPlus}) {
    for (std::int32_t e = 1; e <= kBuiltInGroupCount; ++e) {
      std::string ending = ResultsFileEnding(e);
      // Cuts ".txt" off again, because a copy has its extra words between the experiment number
      // and the extension.
      ending.resize(ending.size() - kEnding.size());
      const std::string exact = RunFileStem(model) + " " + ending;
      if (stem == exact) return e;
      // A copy: the name goes on past it with a space ("... expt3 copy",
      // "... expt3 (2)"), never with a digit ("... expt31").
      if (stem.starts_with(exact + " ")) return e;
    }
  }
  return std::nullopt;
}

std::optional<ResultsFileNaming> NamingOfResultsFile(
    const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  constexpr std::string_view kEnding = ".txt";
  if (!name.ends_with(kEnding)) return std::nullopt;
  const std::string_view stem =
      std::string_view(name).substr(0, name.size() - kEnding.size());
  // The rule ends at the first space and the group starts after the last, so "PKH My Design A.txt"
  // gives design "My Design" and group "A".
  const std::size_t first = stem.find(' ');
  const std::size_t last = stem.rfind(' ');
  // Refuses a name with no space, with just one, or with a space right before the extension, which
  // would leave the group empty.
  if (first == std::string_view::npos || last == first ||
      last + 1 == stem.size()) {
    return std::nullopt;
  }
  ResultsFileNaming naming;
  const std::string_view rule = stem.substr(0, first);
  // The whole first word is compared, so the longer rule name is not mistaken for the shorter one
  // it begins with.
  if (rule == LearningModelName(LearningModel::PKH)) {
    naming.model = LearningModel::PKH;
  } else if (rule == LearningModelName(LearningModel::PKHPlus)) {
    naming.model = LearningModel::PKHPlus;
  } else {
    return std::nullopt;
  }
  naming.design = stem.substr(first + 1, last - first - 1);
  naming.group = stem.substr(last + 1);
  return naming;
}

TableSource SourceOfResultsFile(const ResultsTable& table,
                                const std::filesystem::path& path) {
  // This must come before the general form, which would read "PKH Kestrovane expt3 copy.txt" as
  // group "copy" of design "Kestrovane expt3".
  if (const std::optional<std::int32_t> experiment =
          BuiltInExperimentOfName(path)) {
    const std::int32_t rows =
        BuiltInRowCounts()[static_cast<std::size_t>(*experiment - 1)];
    // Zero rows means the table has not been read yet, as when ReadResultsFile asks with an empty
    // one to choose its limit.
    if (table.rows != 0 && table.rows != rows) {
      throw std::runtime_error(
          "\"" + path.string() + "\" is named as built-in experiment " +
          std::to_string(*experiment) + ", which has " + std::to_string(rows) +
          " rows, but it has " + std::to_string(table.rows));
    }
    return BuiltInSource(*experiment);
  }
  if (const std::optional<ResultsFileNaming> naming =
          NamingOfResultsFile(path)) {
    return {naming->design, naming->group, {}};
  }
  return {};
}

std::optional<LearningModel> ModelOfFileName(
    const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  for (const LearningModel model :
       {LearningModel::PKH, LearningModel::PKHPlus}) {
    // Neither the rest of the name nor its extension is looked at, so other files named from the
    // same stem match too.
    if (name.starts_with(RunFileStem(model))) return model;
  }
  return std::nullopt;
}

}  // namespace pkhsim
