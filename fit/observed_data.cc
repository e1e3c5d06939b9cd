/*
 * Turns the CSV text of observed means into rows checked against a design. ReadObservedData loads
 * the file and passes it to ParseObservedData, which takes the header from CsvRecords first, to
 * learn where the columns lie, and then one record at a time. Names of groups, cues and compounds
 * become numbers, groups counted from 1 and cues and compounds from 0, while the fields' text is
 * kept beside them. The first fault found in the text ends the parse with a DataError that names
 * file, line and column.
 */
#include "fit/observed_data.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <system_error>

#include "model/group_design.h"
#include "model/number_conversion.h"
#include "output/results_table.h"
#include "platform/regular_file.h"

namespace pkhsim::fit {
namespace {

// The text is without its enclosing quotes and with doubled quotes made single. Line and column
// count from 1, the column in bytes, so a two-byte UTF-8 letter moves it by 2.
struct Field {
  std::string text;
  std::int32_t line = 0;
  std::int32_t column = 0;
};

// Splits RFC 4180 text into records of fields, each with where it starts.
// Records end at CR LF or a lone LF; a quoted field may hold commas, line
// ends and doubled quotes. A UTF-8 byte order mark before the header is
// passed over; blank lines are not records.
class CsvRecords {
 public:
  // Only views are kept: the text and the file name must outlive the object.
  CsvRecords(std::string_view text, std::string_view file)
      : text_(text), file_(file) {
    if (text_.starts_with("\xEF\xBB\xBF")) Advance(3);
  }

  // The next record; empty at the end of the text.
  std::vector<Field> Next() {
    std::vector<Field> record;
    while (at_ < text_.size() && IsLineEnd()) SkipLineEnd();
    if (at_ >= text_.size()) return record;
    for (;;) {
      record.push_back(ReadField());
      if (at_ >= text_.size()) break;
      // A comma promises another field even where the text ends, so "a," is two fields, the second
      // empty.
      if (text_[at_] == ',') {
        Advance(1);
        continue;
      }
      SkipLineEnd();
      break;
    }
    return record;
  }

  // Callers rely on this throwing: what follows a failed check uses the value that was checked.
  [[noreturn]] void Fail(std::int32_t line, std::int32_t column,
                         const std::string& problem) const {
    throw DataError(std::string(file_) + ":" + std::to_string(line) + ":" +
                    std::to_string(column) + ": " + problem);
  }

 private:
  // Needs at_ within the text. A CR without an LF after it is ordinary text.
  bool IsLineEnd() const {
    return text_[at_] == '\n' ||
           (text_[at_] == '\r' && at_ + 1 < text_.size() &&
            text_[at_ + 1] == '\n');
  }

  void SkipLineEnd() {
    // Called only on a line end, so a CR here has its LF behind it.
    Advance(text_[at_] == '\r' ? 2 : 1);
    ++line_;
    column_ = 1;
  }

  void Advance(std::size_t bytes) {
    at_ += bytes;
    column_ += static_cast<std::int32_t>(bytes);
  }

  Field ReadField() {
    Field field{"", line_, column_};
    if (at_ < text_.size() && text_[at_] == '"') {
      Advance(1);
      for (;;) {
        if (at_ >= text_.size()) {
          Fail(field.line, field.column, "a quoted field is never closed");
        }
        const char c = text_[at_];
        if (c == '"') {
          // A doubled quote is one literal quote and the field goes on, so "a""b" reads as a"b; a
          // lone one closes the field.
          if (at_ + 1 < text_.size() && text_[at_ + 1] == '"') {
            field.text += '"';
            Advance(2);
            continue;
          }
          Advance(1);
          break;
        }
        field.text += c;
        // A line end inside quotes stays in the text, with its CR if it has one, and only moves
        // the position to the next line.
        if (c == '\n') {
          ++at_;
          ++line_;
          column_ = 1;
        } else {
          Advance(1);
        }
      }
      if (at_ < text_.size() && text_[at_] != ',' && !IsLineEnd()) {
        Fail(line_, column_, "text after a quoted field's closing quote");
      }
      return field;
    }
    while (at_ < text_.size() && text_[at_] != ',' && !IsLineEnd()) {
      if (text_[at_] == '"') {
        Fail(line_, column_, "a quote inside an unquoted field");
      }
      field.text += text_[at_];
      Advance(1);
    }
    return field;
  }

  std::string_view text_;
  std::string_view file_;
  std::size_t at_ = 0;
  std::int32_t line_ = 1;
  std::int32_t column_ = 1;
};

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// What the data may name of one group.
struct GroupNames {
  std::string label;  // as the experiment column names it
  std::int32_t rows = 0;
  std::vector<std::string> cues;
  std::vector<std::string> compounds;
};

std::vector<GroupNames> NamesOf(const Design& design) {
  std::vector<GroupNames> names;
  // Entries keep the design's order, so that entry g stands for group number g + 1.
  for (std::size_t g = 0; g < design.groups.size(); ++g) {
    // The outcome does not change any name.
    const GroupDesign group = BuildGroupDesign(design, g, 0.0f);
    GroupNames& entry = names.emplace_back();
    entry.label = ExperimentLabelOf(SourceOfGroup(group));
    entry.rows = RowCountOf(group);
    entry.cues = group.cue_names;
    for (const GroupCompound& compound : group.compounds) {
      entry.compounds.push_back(compound.title);
    }
  }
  return names;
}

}  // namespace

std::vector<std::int32_t> ObservedData::Groups() const {
  // The set gives each group once, in ascending order, however the rows are sorted.
  std::set<std::int32_t> groups;
  for (const Observation& row : rows) groups.insert(row.group);
  return {groups.begin(), groups.end()};
}

ObservedData ParseObservedData(std::string_view text, std::string_view file,
                               const Design& design) {
  CsvRecords records(text, file);
  ObservedData data;
  const std::vector<Field> header = records.Next();
  if (header.empty()) records.Fail(1, 1, "no header line");
  for (const Field& field : header) data.header.push_back(field.text);

  const auto column_of = [&](std::string_view name,
                             bool required) -> std::optional<std::size_t> {
    std::optional<std::size_t> found;
    // Goes through the whole header even after a match, to catch a column given twice. Columns
    // that are not asked for are let through and kept in the row's fields.
    for (std::size_t i = 0; i < header.size(); ++i) {
      if (header[i].text != name) continue;
      if (found) {
        records.Fail(header[i].line, header[i].column,
                     "column " + Quoted(name) + " is given twice");
      }
      found = i;
    }
    if (!found && required) {
      records.Fail(header.front().line, 1, "no column " + Quoted(name));
    }
    return found;
  };
  const std::size_t group_column = *column_of("experiment", true);
  const std::size_t block_column = *column_of("block", true);
  const std::size_t cue_column = *column_of("cue", true);
  const std::size_t value_column = *column_of("value", true);
  const std::optional<std::size_t> sem_column = column_of("sem", false);
  data.has_sem = sem_column.has_value();

  const std::vector<GroupNames> groups = NamesOf(design);
  // A record read from the text has at least one field, if only an empty one, so an empty record
  // means the end.
  for (std::vector<Field> record = records.Next(); !record.empty();
       record = records.Next()) {
    const Field& first = record.front();
    // Must come before a field is looked up by column, since the column numbers come from the
    // header.
    if (record.size() != header.size()) {
      records.Fail(first.line, first.column,
                   "the row has " + std::to_string(record.size()) +
                       " fields, the header " + std::to_string(header.size()));
    }
    // Throws through Fail each time, so group and value may be dereferenced after a check that
    // calls it.
    const auto fail = [&](std::size_t column, const std::string& problem) {
      records.Fail(record[column].line, record[column].column,
                   header[column].text + " " + Quoted(record[column].text) +
                       ": " + problem);
    };
    Observation row;
    row.line = first.line;
    for (const Field& field : record) row.fields.push_back(field.text);

    const std::string& label = record[group_column].text;
    const auto group =
        std::find_if(groups.begin(), groups.end(),
                     [&](const GroupNames& g) { return g.label == label; });
    if (group == groups.end()) {
      fail(group_column, "design " + design.name + " has no such group");
    }
    row.group = static_cast<std::int32_t>(group - groups.begin()) + 1;

    const std::string& block = record[block_column].text;
    std::int32_t number = 0;
    const auto [end, error] =
        std::from_chars(block.data(), block.data() + block.size(), number);
    // from_chars stops at the first character it cannot use, so the end test refuses "3x" and
    // "3.0", and a number too large for 32 bits comes back as an error.
    if (block.empty() || error != std::errc() ||
        end != block.data() + block.size() || number < 1 ||
        number > group->rows) {
      fail(block_column, "must be a block from 1 to " +
                             std::to_string(group->rows) + " of group " +
                             label);
    }
    row.block = number;

    const std::string& cue = record[cue_column].text;
    // Cues are looked up first, so a name that is both counts as the cue. Exactly one of cue and
    // compound gets set, which is how PredictNet tells them apart.
    if (const auto c = std::find(group->cues.begin(), group->cues.end(), cue);
        c != group->cues.end()) {
      row.cue = static_cast<std::int32_t>(c - group->cues.begin());
    } else if (const auto k = std::find(group->compounds.begin(),
                                        group->compounds.end(), cue);
               k != group->compounds.end()) {
      row.compound = static_cast<std::int32_t>(k - group->compounds.begin());
    } else {
      fail(cue_column,
           "group " + label + " has no such cue or reported compound");
    }

    const std::optional<double> value = ParseDecimal(record[value_column].text);
    if (!value || !std::isfinite(*value)) {
      fail(value_column, "is not a finite number");
    }
    row.value = *value;
    if (sem_column) {
      const std::optional<double> sem = ParseDecimal(record[*sem_column].text);
      // Its weight 1/sem² must be a positive finite number: past these
      // bounds the square overflows (the row would weigh nothing) or
      // underflows (the row would weigh infinitely).
      constexpr double kLeastSem = 1e-150, kMostSem = 1e150;
      if (!sem || !(*sem > 0)) fail(*sem_column, "must be a positive number");
      if (!(*sem >= kLeastSem && *sem <= kMostSem)) {
        fail(*sem_column, "must be from 1e-150 to 1e150");
      }
      row.sem = *sem;
      // A sem of 0.5 gives weight 4, one of 2 gives 0.25. Without a sem column the row keeps the
      // weight it was created with.
      row.weight = 1.0 / (*sem * *sem);
    }
    data.rows.push_back(std::move(row));
  }
  if (data.rows.empty()) {
    records.Fail(header.front().line + 1, 1, "the data has no rows");
  }
  return data;
}

ObservedData ReadObservedData(const std::filesystem::path& path,
                              const Design& design) {
  std::string text;
  try {
    text = platform::ReadRegularFile(path, kMaxDataBytes);
  } catch (const platform::ReadError& error) {
    // A read failure is passed on as DataError, the type the parser throws, with only the path in
    // front since there is no line to name.
    throw DataError(
        path.string() + ": " +
        (error.problem() == platform::ReadError::Problem::kTooLarge
             ? "larger than " + std::to_string(kMaxDataBytes) + " bytes"
             : std::string(error.what())));
  }
  return ParseObservedData(text, path.string(), design);
}

}  // namespace pkhsim::fit
