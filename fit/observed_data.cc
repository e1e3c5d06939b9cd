#include "model/floating_point_contract.h"

#include "fit/observed_data.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <numeric>
#include <set>
#include <system_error>
#include <tuple>

#include "model/group_design.h"
#include "model/number_conversion.h"
#include "output/results_table.h"
#include "platform/regular_file.h"

namespace pkhsim::fit {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A few small indices beside the numbers: millions of rows fit in memory.
static_assert(sizeof(Observation) <= 56);

struct Field {
  std::string text;  // unquoted, without the spaces around it
  std::int32_t line = 0;
  std::int32_t column = 0;  // of its first byte past the spaces before it
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// `text` as a message quotes it: in double quotes, at most 80 characters
// shown, every byte but printable ASCII escaped, so that neither a NUL nor a
// stray byte reaches the terminal or cuts the message.
std::string Shown(std::string_view text) {
  constexpr std::size_t kMostShown = 80;
  constexpr std::string_view kCut = "...";
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string shown;
  std::size_t fits = 0;  // the length up to the last piece that leaves room
  for (const char c : text) {
    if (c == '\\') {
      shown += "\\\\";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c >= ' ' && c <= '~') {
      shown += c;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      shown += {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 0xF]};
    }
    if (shown.size() > kMostShown) {
      shown.resize(fits);
      shown += kCut;
      break;
    }
    if (shown.size() <= kMostShown - kCut.size()) fits = shown.size();
  }
  return "\"" + shown + "\"";
}

// Splits RFC 4180 text into records of fields, each with where it starts.
// Records end at LF, before which CRs, spaces and tabs are not part of the
// last field (CR LF, and CR CR LF from a doubled conversion); a CR that
// ends no line is refused, as a file of CR line ends would otherwise read
// as one long record. A quoted field may hold commas, line ends and doubled
// quotes; spaces and tabs around a field, inside its quotes or out, are no
// part of it. Lines of nothing but spaces, tabs and CRs are not records.
class CsvRecords {
 public:
  // From `start`, the first byte of line `line`; a byte order mark at the
  // text's start is passed over and not counted in columns.
  CsvRecords(std::string_view text, std::string_view file,
             std::size_t start = 0, std::int32_t line = 1)
      : text_(text), file_(file), at_(start), line_(line) {
    if (at_ == 0 && text_.starts_with(kByteOrderMark)) {
      at_ = kByteOrderMark.size();
    }
  }

  // The next record into `record`, and where it starts; false at the end of
  // the text.
  bool Next(std::vector<Field>& record, std::size_t& start) {
    SkipBlankLines();
    if (at_ >= text_.size()) return false;
    start = at_;
    std::size_t fields = 0;
    for (;;) {
      if (fields == record.size()) record.emplace_back();
      ReadField(record[fields++]);
      if (at_ < text_.size() && text_[at_] == ',') {
        Advance(1);
        continue;
      }
      SkipLineEnd();
      break;
    }
    record.resize(fields);
    return true;
  }

  [[noreturn]] void Fail(std::int32_t line, std::int32_t column,
                         const std::string& problem) const {
    throw DataError(std::string(file_), line, column, problem);
  }

 private:
  bool IsLineEndSpace(char c) const { return IsBlank(c) || c == '\r'; }

  // Whether only CRs, spaces and tabs stand between here and the next LF or
  // the end of the text.
  bool AtLineEnd() const {
    std::size_t i = at_;
    while (i < text_.size() && IsLineEndSpace(text_[i])) ++i;
    return i >= text_.size() || text_[i] == '\n';
  }

  void SkipBlankLines() {
    while (at_ < text_.size() && AtLineEnd()) SkipLineEnd();
  }

  // Past the spaces and the LF that end a line, which must follow.
  void SkipLineEnd() {
    while (at_ < text_.size() && IsLineEndSpace(text_[at_])) ++at_;
    if (at_ < text_.size()) {
      ++at_;  // '\n'
      ++line_;
      column_ = 1;
    }
  }

  void Advance(std::size_t bytes) {
    at_ += bytes;
    column_ += static_cast<std::int32_t>(bytes);
  }

  void SkipBlanks() {
    while (at_ < text_.size() && IsBlank(text_[at_])) Advance(1);
  }

  // At a CR: refused unless it ends the line.
  void CheckCarriageReturn() const {
    if (!AtLineEnd()) {
      Fail(line_, column_,
           "a line ends in CR alone: lines must end in LF or CR LF");
    }
  }

  void ReadField(Field& field) {
    SkipBlanks();
    field.text.clear();
    field.line = line_;
    field.column = column_;
    if (at_ < text_.size() && text_[at_] == '"') {
      ReadQuoted(field);
      const std::size_t first = field.text.find_first_not_of(" \t");
      field.text.erase(0, std::min(first, field.text.size()));
      while (!field.text.empty() && IsBlank(field.text.back())) {
        field.text.pop_back();
      }
      SkipBlanks();
      if (at_ < text_.size() && text_[at_] == '\r') CheckCarriageReturn();
      if (at_ < text_.size() && text_[at_] != ',' && !AtLineEnd()) {
        Fail(line_, column_, "text after a quoted field's closing quote");
      }
      return;
    }
    const std::size_t begin = at_;
    while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '\n') {
      const char c = text_[at_];
      if (c == '"') Fail(line_, column_, "a quote inside an unquoted field");
      if (c == '\r') {
        CheckCarriageReturn();
        break;
      }
      Advance(1);
    }
    std::string_view text = text_.substr(begin, at_ - begin);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    field.text.assign(text);
  }

  void ReadQuoted(Field& field) {
    Advance(1);
    for (;;) {
      if (at_ >= text_.size()) {
        Fail(field.line, field.column, "a quoted field is never closed");
      }
      const char c = text_[at_];
      if (c == '"') {
        if (at_ + 1 < text_.size() && text_[at_ + 1] == '"') {
          field.text += '"';
          Advance(2);
          continue;
        }
        Advance(1);
        return;
      }
      field.text += c;
      if (c == '\n') {
        ++at_;
        ++line_;
        column_ = 1;
      } else {
        Advance(1);
      }
    }
  }

  std::string_view text_;
  std::string_view file_;
  std::size_t at_ = 0;
  std::int32_t line_ = 1;
  std::int32_t column_ = 1;
};

// What the data may name of one group.
struct GroupNames {
  std::string label;  // as the experiment column names it
  std::int32_t rows = 0;
  std::vector<std::int32_t> phase_blocks;  // of each phase, in order
  std::vector<std::int32_t> phase_starts;  // the blocks before each phase
  // A cue's column (its index) or a compound's (the cues' count plus its
  // index), by title.
  std::map<std::string, std::int32_t, std::less<>> columns;
  std::int32_t cue_count = 0;
};

std::vector<GroupNames> NamesOf(const Design& design) {
  std::vector<GroupNames> names;
  for (std::size_t g = 0; g < design.groups.size(); ++g) {
    // The outcome does not change any name.
    const GroupDesign group = BuildGroupDesign(design, g, 0.0f);
    GroupNames& entry = names.emplace_back();
    entry.label = GroupLabelOf(SourceOfGroup(group));
    entry.rows = RowCountOf(group);
    std::int32_t before = 0;
    for (const DesignPhase& phase : design.groups[g].phases) {
      entry.phase_starts.push_back(before);
      entry.phase_blocks.push_back(BlockCountOf(phase));
      before += entry.phase_blocks.back();
    }
    entry.cue_count = static_cast<std::int32_t>(group.cue_names.size());
    for (std::size_t c = 0; c < group.cue_names.size(); ++c) {
      entry.columns.emplace(group.cue_names[c], static_cast<std::int32_t>(c));
    }
    for (std::size_t k = 0; k < group.compounds.size(); ++k) {
      // A compound titled as a cue is never reached: the cue comes first.
      entry.columns.emplace(group.compounds[k].title,
                            entry.cue_count + static_cast<std::int32_t>(k));
    }
  }
  return names;
}

// The columns a row is read through, and those that split the rows of a
// tidy CSV or a sweep table into sets, which may hold one value only.
enum class Role {
  kExperiment,
  kPhase,
  kBlock,
  kBlockInPhase,
  kCue,
  kValue,
  kSem,
  kOneValue,
  kIgnored,  // a known column of the tidy CSV, a sweep table or a fit's
             // predictions that says nothing about the observed means
};

struct KnownColumn {
  std::string_view name;
  Role role;
};

constexpr std::array kKnownColumns = {
    KnownColumn{"experiment", Role::kExperiment},
    KnownColumn{"phase", Role::kPhase},
    KnownColumn{"block", Role::kBlock},
    KnownColumn{"block_in_phase", Role::kBlockInPhase},
    KnownColumn{"cue", Role::kCue},
    KnownColumn{"value", Role::kValue},
    KnownColumn{"sem", Role::kSem},
    KnownColumn{"subject", Role::kOneValue},
    KnownColumn{"model", Role::kOneValue},
    KnownColumn{"rule", Role::kOneValue},
    KnownColumn{"point", Role::kOneValue},
    KnownColumn{"seed", Role::kOneValue},
    KnownColumn{"gamma", Role::kOneValue},
    KnownColumn{"beta_e", Role::kOneValue},
    KnownColumn{"beta_i", Role::kOneValue},
    KnownColumn{"startalpha", Role::kOneValue},
    KnownColumn{"lambda", Role::kOneValue},
    KnownColumn{"subjects", Role::kOneValue},
    KnownColumn{"v_net", Role::kIgnored},
    KnownColumn{"alpha", Role::kIgnored},
    KnownColumn{"v_net_sd", Role::kIgnored},
    KnownColumn{"alpha_sd", Role::kIgnored},
    KnownColumn{"n", Role::kIgnored},
    KnownColumn{"predicted", Role::kIgnored},
    KnownColumn{"residual", Role::kIgnored},
};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// The Levenshtein distance between `a` and `b`, letters compared without
// case.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] =
          std::min({row[j] + 1, row[j - 1] + 1,
                    diagonal + (Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The column the reader reads (or checks) that `name`, known to none, looks
// like a slip for: within one edit of a name of up to four letters, two of
// a longer one, or the same but for case.
std::optional<std::string_view> ResembledColumn(std::string_view name) {
  std::optional<std::string_view> nearest;
  std::size_t nearest_distance = 0;
  for (const KnownColumn& known : kKnownColumns) {
    if (known.role == Role::kIgnored) continue;
    const std::size_t most = known.name.size() <= 4 ? 1 : 2;
    const std::size_t distance = EditDistance(name, known.name);
    if (distance <= most && (!nearest || distance < nearest_distance)) {
      nearest = known.name;
      nearest_distance = distance;
    }
  }
  return nearest;
}

// Where each column the reader uses stands in the header.
struct Columns {
  std::optional<std::size_t> experiment, phase, block, block_in_phase, cue,
      value, sem;
  std::vector<std::size_t> one_value;  // columns of Role::kOneValue
};

Columns ColumnsOf(const std::vector<Field>& header, const CsvRecords& records) {
  Columns columns;
  std::set<std::string_view> seen;
  for (std::size_t i = 0; i < header.size(); ++i) {
    const Field& field = header[i];
    const auto known = std::find_if(
        kKnownColumns.begin(), kKnownColumns.end(),
        [&](const KnownColumn& k) { return k.name == field.text; });
    if (known == kKnownColumns.end()) {
      if (const auto resembled = ResembledColumn(field.text)) {
        records.Fail(field.line, field.column,
                     "column " + Shown(field.text) + " resembles \"" +
                         std::string(*resembled) +
                         "\", a column the fit reads: correct its name, or "
                         "rename it if it is another");
      }
      continue;
    }
    if (!seen.insert(known->name).second) {
      records.Fail(field.line, field.column,
                   "column " + Shown(field.text) + " is given twice");
    }
    switch (known->role) {
      case Role::kExperiment:
        columns.experiment = i;
        break;
      case Role::kPhase:
        columns.phase = i;
        break;
      case Role::kBlock:
        columns.block = i;
        break;
      case Role::kBlockInPhase:
        columns.block_in_phase = i;
        break;
      case Role::kCue:
        columns.cue = i;
        break;
      case Role::kValue:
        columns.value = i;
        break;
      case Role::kSem:
        columns.sem = i;
        break;
      case Role::kOneValue:
        columns.one_value.push_back(i);
        break;
      case Role::kIgnored:
        break;
    }
  }
  const Field& first = header.front();
  if (columns.block_in_phase && !columns.phase) {
    const Field& field = header[*columns.block_in_phase];
    records.Fail(field.line, field.column,
                 "column \"block_in_phase\" counts the blocks within a phase: "
                 "give a phase column beside it");
  }
  const auto require = [&](const std::optional<std::size_t>& column,
                           std::string_view name) {
    if (!column) {
      records.Fail(first.line, 1, "no column \"" + std::string(name) + "\"");
    }
  };
  require(columns.experiment, "experiment");
  if (!columns.block_in_phase) require(columns.block, "block");
  require(columns.cue, "cue");
  require(columns.value, "value");
  return columns;
}

// A whole number of `text`, or none.
std::optional<std::int32_t> WholeNumber(const std::string& text) {
  std::int32_t number = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc() ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  return number;
}

// Whether two fields of a one-valued column say the same: the same text,
// or the same number (0.1 and 0.10).
bool SameValue(const std::string& a, const std::string& b) {
  if (a == b) return true;
  const std::optional<double> x = ParseDecimal(a);
  return x && x == ParseDecimal(b);
}

// The largest |value| / sem read: the weighted squares of a million rows
// stay far from overflowing.
constexpr double kMostWeightedValue = 1e150;

std::string TooLarge() {
  return "larger than " + std::to_string(kMaxDataBytes >> 20) + " MiB (" +
         std::to_string(kMaxDataBytes) + " bytes), the largest data file read";
}

ObservedData Parse(std::string text, std::string_view file,
                   const Design& design) {
  if (text.size() > kMaxDataBytes) {
    throw DataError(std::string(file), TooLarge());
  }
  ObservedData data;
  data.text = std::make_shared<const std::string>(std::move(text));
  const std::string_view all = *data.text;
  CsvRecords records(all, file);
  std::vector<Field> header;
  std::size_t start = 0;
  if (!records.Next(header, start)) records.Fail(1, 1, "no header line");
  for (const Field& field : header) data.header.push_back(field.text);
  const Columns columns = ColumnsOf(header, records);
  data.has_sem = columns.sem.has_value();
  // The block column counts within the phase, unless block_in_phase does.
  const bool block_counts_within_phase =
      columns.phase && !columns.block_in_phase;

  const std::vector<GroupNames> groups = NamesOf(design);
  std::map<std::string, std::int16_t, std::less<>> group_of;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    group_of.emplace(groups[g].label, static_cast<std::int16_t>(g + 1));
  }
  // The first value of each one-valued column, and its line.
  std::vector<std::pair<std::string, std::int32_t>> one_values;
  // Blocks of a later phase that read within it but also as counted over
  // the run: where the first was, and whether every one does.
  std::optional<Field> first_later_block;
  bool every_later_block_reads_both_ways = true;

  data.rows.reserve(
      static_cast<std::size_t>(std::count(all.begin(), all.end(), '\n')));
  std::vector<Field> record;
  while (records.Next(record, start)) {
    const Field& first = record.front();
    if (record.size() != header.size()) {
      records.Fail(first.line, first.column,
                   "the row has " + std::to_string(record.size()) +
                       " fields, the header " + std::to_string(header.size()));
    }
    const auto fail = [&](std::size_t column, const std::string& problem) {
      records.Fail(record[column].line, record[column].column,
                   header[column].text + " " + Shown(record[column].text) +
                       ": " + problem);
    };
    Observation row;
    row.line = first.line;
    row.start = static_cast<std::uint32_t>(start);

    for (std::size_t k = 0; k < columns.one_value.size(); ++k) {
      const std::size_t column = columns.one_value[k];
      const std::string& text = record[column].text;
      if (k == one_values.size()) one_values.emplace_back(text, row.line);
      if (!SameValue(text, one_values[k].first)) {
        fail(column, "the rows name more than one " + header[column].text +
                         " (" + Shown(one_values[k].first) + " on line " +
                         std::to_string(one_values[k].second) +
                         "): the fit takes one set of means");
      }
    }

    const std::string& label = record[*columns.experiment].text;
    const auto found = group_of.find(label);
    if (found == group_of.end()) {
      // The built-in design is what a fit without a design of its own
      // runs: data of another's groups most likely wants its --design.
      fail(*columns.experiment,
           "design " + design.name + " has no such group" +
               (design.name == kBuiltInDesignName
                    ? " (its groups are 1 to 4; give --design FILE|NAME for "
                      "a design of your own)"
                    : ""));
    }
    row.group = found->second;
    const GroupNames& group = groups[static_cast<std::size_t>(row.group - 1)];

    if (columns.phase) {
      const std::optional<std::int32_t> phase =
          WholeNumber(record[*columns.phase].text);
      const auto phases = static_cast<std::int32_t>(group.phase_blocks.size());
      if (!phase || *phase < 1 || *phase > phases) {
        fail(*columns.phase, "group " + group.label + " has phases 1 to " +
                                 std::to_string(phases));
      }
      const auto p = static_cast<std::size_t>(*phase - 1);
      const std::int32_t blocks = group.phase_blocks[p];
      const std::int32_t before = group.phase_starts[p];
      const std::size_t within_column =
          block_counts_within_phase ? *columns.block : *columns.block_in_phase;
      const std::optional<std::int32_t> within =
          WholeNumber(record[within_column].text);
      if (!within || *within < 1 || *within > blocks) {
        const bool reads_over_the_run = block_counts_within_phase && within &&
                                        *within > before &&
                                        *within <= before + blocks;
        fail(within_column,
             "phase " + std::to_string(*phase) + " of group " + group.label +
                 " has blocks 1 to " + std::to_string(blocks) +
                 (reads_over_the_run
                      ? "; beside a phase column, block counts within the "
                        "phase (for blocks counted over the run, drop the "
                        "phase column or add block_in_phase)"
                      : ""));
      }
      row.block = before + *within;
      if (block_counts_within_phase && p > 0) {
        if (!first_later_block) first_later_block = record[within_column];
        every_later_block_reads_both_ways =
            every_later_block_reads_both_ways && *within > before;
      }
      if (!block_counts_within_phase && columns.block &&
          WholeNumber(record[*columns.block].text) != row.block) {
        fail(*columns.block, "block " + std::to_string(*within) + " of phase " +
                                 std::to_string(*phase) + " is block " +
                                 std::to_string(row.block) + " of group " +
                                 group.label + " counted over the run");
      }
    } else {
      const std::optional<std::int32_t> block =
          WholeNumber(record[*columns.block].text);
      if (!block || *block < 1 || *block > group.rows) {
        fail(*columns.block, "must be a block from 1 to " +
                                 std::to_string(group.rows) + " of group " +
                                 group.label);
      }
      row.block = *block;
    }

    const auto column = group.columns.find(record[*columns.cue].text);
    if (column == group.columns.end()) {
      fail(*columns.cue,
           "group " + group.label + " has no such cue or reported compound");
    }
    if (column->second < group.cue_count) {
      row.cue = static_cast<std::int16_t>(column->second);
    } else {
      row.compound =
          static_cast<std::int16_t>(column->second - group.cue_count);
    }

    const std::optional<double> value =
        ParseDecimal(record[*columns.value].text);
    if (!value || !std::isfinite(*value)) {
      fail(*columns.value, "is not a finite number");
    }
    row.value = *value;
    if (columns.sem) {
      const std::optional<double> sem = ParseDecimal(record[*columns.sem].text);
      // Its weight 1/sem² must be a positive finite number: past these
      // bounds the square overflows (the row would weigh nothing) or
      // underflows (the row would weigh infinitely).
      constexpr double kLeastSem = 1e-150, kMostSem = 1e150;
      if (!sem || !(*sem > 0)) fail(*columns.sem, "must be a positive number");
      if (!(*sem >= kLeastSem && *sem <= kMostSem)) {
        fail(*columns.sem, "must be from 1e-150 to 1e150");
      }
      if (!(std::fabs(row.value) / *sem <= kMostWeightedValue)) {
        fail(*columns.value, "with sem " + Shown(record[*columns.sem].text) +
                                 ", value/sem must be from -1e150 to 1e150");
      }
      row.sem = *sem;
      row.weight = 1.0 / (*sem * *sem);
    } else if (!(std::fabs(row.value) <= kMostWeightedValue)) {
      fail(*columns.value, "must be from -1e150 to 1e150");
    }
    data.rows.push_back(row);
  }
  if (data.rows.empty()) {
    records.Fail(header.front().line + 1, 1, "the data has no rows");
  }
  if (first_later_block && every_later_block_reads_both_ways) {
    records.Fail(first_later_block->line, first_later_block->column,
                 "block " + Shown(first_later_block->text) +
                     ": beside a phase column, block counts within the "
                     "phase, but every block of a later phase here also lies "
                     "in its phase counted over the run, as the tidy CSV "
                     "counts: name the column block_in_phase if it counts "
                     "within the phase, or drop the phase column");
  }

  // The same observation twice: the first row, in the file's order, that
  // repeats an earlier one.
  std::vector<std::uint32_t> order(data.rows.size());
  std::iota(order.begin(), order.end(), 0u);
  const auto key = [&](std::uint32_t i) {
    const Observation& row = data.rows[i];
    const std::int32_t column =
        row.cue ? *row.cue
                : groups[static_cast<std::size_t>(row.group - 1)].cue_count +
                      *row.compound;
    return std::tuple(row.group, row.block, column);
  };
  std::stable_sort(
      order.begin(), order.end(),
      [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
  std::optional<std::pair<std::uint32_t, std::uint32_t>> repeat;
  for (std::size_t i = 1; i < order.size(); ++i) {
    if (key(order[i - 1]) == key(order[i]) &&
        (!repeat || order[i] < repeat->second)) {
      repeat = {order[i - 1], order[i]};
    }
  }
  if (repeat) {
    records.Fail(data.rows[repeat->second].line, 1,
                 "the row names the same group, block and cue as line " +
                     std::to_string(data.rows[repeat->first].line));
  }
  return data;
}

}  // namespace

DataError::DataError(std::string file, std::string problem)
    : std::runtime_error(file + ": " + problem),
      file_(std::move(file)),
      problem_(std::move(problem)) {}

DataError::DataError(std::string file, std::int32_t line, std::int32_t column,
                     std::string problem)
    : std::runtime_error(file + ":" + std::to_string(line) + ":" +
                         std::to_string(column) + ": " + problem),
      file_(std::move(file)),
      line_(line),
      column_(column),
      problem_(std::move(problem)) {}

std::vector<std::int32_t> ObservedData::Groups() const {
  // Asked at every evaluation: one pass over the rows, no set.
  std::vector<bool> named(kMaxGroups + 1);
  for (const Observation& row : rows) {
    if (row.group >= 1 && row.group <= kMaxGroups) {
      named[static_cast<std::size_t>(row.group)] = true;
    }
  }
  std::vector<std::int32_t> groups;
  for (std::int32_t g = 1; g <= kMaxGroups; ++g) {
    if (named[static_cast<std::size_t>(g)]) groups.push_back(g);
  }
  return groups;
}

std::vector<std::string> ObservedData::FieldsOf(const Observation& row) const {
  if (text == nullptr) return {};
  CsvRecords records(*text, "", row.start, row.line);
  std::vector<Field> record;
  std::size_t start = 0;
  records.Next(record, start);
  std::vector<std::string> fields;
  fields.reserve(record.size());
  for (Field& field : record) fields.push_back(std::move(field.text));
  return fields;
}

ObservedData ParseObservedData(std::string_view text, std::string_view file,
                               const Design& design) {
  // Refused before it is copied.
  if (text.size() > kMaxDataBytes) {
    throw DataError(std::string(file), TooLarge());
  }
  return Parse(std::string(text), file, design);
}

ObservedData ReadObservedData(const std::filesystem::path& path,
                              const Design& design) {
  std::string text;
  try {
    text = platform::ReadRegularFile(path, kMaxDataBytes);
  } catch (const platform::ReadError& error) {
    throw DataError(path.string(),
                    (error.problem() == platform::ReadError::Problem::kTooLarge
                         ? TooLarge()
                         : std::string(error.what())));
  }
  return Parse(std::move(text), path.string(), design);
}

}  // namespace pkhsim::fit
