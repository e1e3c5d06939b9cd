#include "model/floating_point_contract.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "model/built_in_design.h"
#include "model/number_conversion.h"
#include "pkhsim/design.h"
#include "pkhsim/parameters.h"

namespace pkhsim {
namespace {

// The first fault found. Thrown only inside this file: ReadDesign catches
// it, so that the scanner can stop at any depth without threading a status
// through every step.
struct Fault {
  TextPosition position;
  std::string message;
};

// Being noreturn, it may end a function that returns a value, as the refusals in ReadTrialType do
// through Unexpected.
[[noreturn]] void FailAt(TextPosition at, std::string message) {
  throw Fault{at, std::move(message)};
}

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsCueNameChar(char c) { return IsLetter(c) || IsDigit(c) || c == '_'; }
bool IsNameChar(char c) { return IsCueNameChar(c) || c == '-'; }
bool IsSpace(char c) { return c == ' ' || c == '\t'; }
bool IsCueStart(char c) { return IsLetter(c) || c == '('; }
// Before a trial type's cues: its trials are probes, which do not learn.
// Not '#', which starts a comment; a question put to the subject.
constexpr char kProbeMark = '?';
// Every character a design may hold outside comments.
bool IsNotation(char c) {
  return IsNameChar(c) || IsSpace(c) || c == '+' || c == '/' || c == '|' ||
         c == '(' || c == ')' || c == ':' || c == kProbeMark;
}

std::string Quoted(std::string_view text) {
  // Longer text is cut to 40 bytes plus "...", so that an overlong name does not swamp the message
  // that refuses it.
  constexpr std::size_t kLongest = 40;
  std::string shown(text.substr(0, kLongest));
  if (text.size() > kLongest) shown += "...";
  return "\"" + shown + "\"";
}

std::string HexByte(char c) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  // Where char is signed, a byte from 0x80 up is negative and would index before kDigits; as
  // unsigned char, 0xC3 splits into 12 and 3 and gives "0xC3".
  const auto byte = static_cast<unsigned char>(c);
  return std::string("0x") + kDigits[byte >> 4] + kDigits[byte & 0xF];
}

char LowerCase(char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

bool SameButForCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return LowerCase(x) == LowerCase(y);
         });
}

constexpr std::string_view kKeywords[] = {"design", "cues", "report",
                                          "parameters"};

bool IsKeyword(std::string_view word) {
  return std::find(std::begin(kKeywords), std::end(kKeywords), word) !=
         std::end(kKeywords);
}

// What the scanner reads, before cue names become indices.
struct WrittenCue {
  std::string name;
  TextPosition position;
  bool bare = false;  // a letter, not a name in parentheses
};

struct WrittenTrialType {
  std::int32_t count = 1;
  std::vector<WrittenCue> cues;
  bool reinforced = false;
  TextPosition position;
  bool probe = false;
};

struct WrittenPhase {
  bool fixed = false;
  std::vector<WrittenTrialType> trial_types;
  TextPosition position;
};

struct WrittenGroup {
  std::string name;
  std::vector<WrittenPhase> phases;
  TextPosition position;
};

struct WrittenCompound {
  std::vector<WrittenCue> cues;
  char sign = 0;  // '+', '-', or 0 when none is written
  TextPosition position;
};

struct WrittenDesign {
  std::optional<std::string> name;
  std::int32_t name_line = 0;
  TextPosition name_position;
  std::optional<std::vector<WrittenCue>> cues;
  std::int32_t cues_line = 0;
  std::optional<std::vector<WrittenCompound>> report;
  std::int32_t report_line = 0;
  std::vector<DesignParameter> parameters;
  std::int32_t parameters_line = 0;
  std::vector<WrittenGroup> groups;
};

// One line of a design, without its line end; stops at a comment.
class LineScanner {
 public:
  // Without a '#', find returns npos and substr keeps the whole line. Cutting at the front leaves
  // columns unchanged, so positions still match the text as written.
  LineScanner(std::string_view text, std::int32_t line)
      : text_(text.substr(0, text.find('#'))), line_(line) {}

  TextPosition Here() const { return At(pos_); }
  TextPosition At(std::size_t pos) const {
    return {line_, static_cast<std::int32_t>(pos) + 1};
  }
  bool AtEnd() const { return pos_ >= text_.size(); }
  // The next character, or '\0' at the end of the line.
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  // Does not check for the end of the line; callers look at the character first.
  void Advance() { ++pos_; }
  // Searches from the cursor on, so characters already read do not count.
  bool Contains(char c) const {
    return text_.find(c, pos_) != std::string_view::npos;
  }
  // Whether the text from here starts with `word`.
  bool LooksAt(std::string_view word) const {
    // substr allows pos_ to equal the size and then yields an empty view, so at the end of the
    // line this is false for a non-empty word.
    return text_.substr(pos_, word.size()) == word;
  }
  void Skip(std::size_t bytes) { pos_ += bytes; }
  // The character `ahead` bytes past the next one, or '\0' past the end.
  char PeekAhead(std::size_t ahead) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
  }

  void SkipSpaces() {
    while (!AtEnd() && IsSpace(text_[pos_])) ++pos_;
  }

  // The longest run of characters from here that `accept`s, possibly empty.
  template <typename Accept>
  std::string_view TakeWhile(Accept accept) {
    const std::size_t start = pos_;
    while (!AtEnd() && accept(text_[pos_])) ++pos_;
    return text_.substr(start, pos_ - start);
  }

  // Fails at the next character, which is not what `expected` says.
  [[noreturn]] void Unexpected(std::string_view expected) const {
    const std::string wanted(expected);
    // The end is tested first because Peek returns '\0' there, which would otherwise be reported
    // as a character outside the notation.
    if (AtEnd()) {
      FailAt(Here(), "expected " + wanted + " before the end of the line");
    }
    const char c = Peek();
    // ')' belongs to the notation, so without this test it would get the general message below
    // instead of being called unbalanced.
    if (c == ')') FailAt(Here(), "unbalanced ')'");
    if (!IsNotation(c)) {
      FailAt(Here(), std::string("'") + c + "' is not part of the notation");
    }
    FailAt(Here(), "expected " + wanted + ", found '" + c + "'");
  }

 private:
  std::string_view text_;
  std::int32_t line_;
  std::size_t pos_ = 0;
};

void CheckNameLength(std::string_view name, TextPosition at,
                     std::string_view what) {
  if (name.size() > static_cast<std::size_t>(kMaxNameLength)) {
    FailAt(at, std::string(what) + " " + Quoted(name) + " is longer than " +
                   std::to_string(kMaxNameLength) + " bytes");
  }
}

// A cue at the scanner, which is at a letter or '('.
WrittenCue ReadCue(LineScanner& line) {
  const TextPosition at = line.Here();
  if (IsLetter(line.Peek())) {
    WrittenCue cue{std::string(1, line.Peek()), at, true};
    line.Advance();
    return cue;
  }
  line.Advance();  // '('
  line.SkipSpaces();
  const std::string_view name = line.TakeWhile(IsCueNameChar);
  line.SkipSpaces();
  if (line.Peek() != ')') {
    if (!line.Contains(')')) FailAt(at, "unbalanced '(': no ')' closes it");
    line.Unexpected(name.empty() ? "a cue name" : "')'");
  }
  if (name.empty()) FailAt(at, "empty cue name between '(' and ')'");
  CheckNameLength(name, at, "cue name");
  line.Advance();  // ')'
  return {std::string(name), at};
}

void CheckNotRepeated(const std::vector<WrittenCue>& cues,
                      const WrittenCue& cue, std::string_view where) {
  // Compares names, not spelling, so A(A) is a repeat too. A linear search is enough for lists
  // this short: at most 256 cues, on the cues: line.
  for (const WrittenCue& earlier : cues) {
    if (earlier.name == cue.name) {
      FailAt(cue.position,
             "cue " + cue.name + " appears twice in " + std::string(where));
    }
  }
}

// The cues from the scanner on, and the spaces after them, up to the first
// character that starts no cue. `after_last` is set to just past the last
// cue, where a missing sign is reported.
std::vector<WrittenCue> ReadCueRun(LineScanner& line, std::string_view where,
                                   std::int32_t most,
                                   TextPosition* after_last = nullptr) {
  std::vector<WrittenCue> cues;
  // Spaces between cues are skipped, so "A B+" is the same trial type as "AB+". The loop leaves
  // the scanner at the sign, a separator, a stray character or the end, and the caller decides
  // what is allowed there.
  while (IsCueStart(line.Peek())) {
    WrittenCue cue = ReadCue(line);
    CheckNotRepeated(cues, cue, where);
    // Tested before the cue is added, so exactly `most` cues are accepted and the position given
    // is that of the first cue too many.
    if (static_cast<std::int32_t>(cues.size()) == most) {
      FailAt(cue.position, "more than " + std::to_string(most) + " cues in " +
                               std::string(where));
    }
    cues.push_back(std::move(cue));
    // Taken before the spaces are skipped: a line that starts with "AB  / " in a trial type at
    // column 5 reports the missing sign at column 7, right after B.
    if (after_last != nullptr) *after_last = line.Here();
    line.SkipSpaces();
  }
  return cues;
}

// A compound of the report: cues written together, with no space between
// them (a space ends the compound), as the cues: line separates its cues.
std::vector<WrittenCue> ReadCompound(LineScanner& line) {
  std::vector<WrittenCue> cues;
  while (IsCueStart(line.Peek())) {
    WrittenCue cue = ReadCue(line);
    CheckNotRepeated(cues, cue, "one compound");
    // A reported cue must occur in every group, and a group has at most kMaxGroupCues distinct
    // cues, so a longer compound could not be resolved anyway.
    if (static_cast<std::int32_t>(cues.size()) == kMaxGroupCues) {
      FailAt(cue.position, "more than " + std::to_string(kMaxGroupCues) +
                               " cues in one compound");
    }
    cues.push_back(std::move(cue));
  }
  return cues;
}

// Reads a decimal count from 1 to the largest int32. The scanner must be at a digit: an empty run
// would leave value at 0 and be refused as a zero count.
std::int32_t ReadCount(LineScanner& line) {
  const TextPosition at = line.Here();
  const std::string_view digits = line.TakeWhile(IsDigit);
  std::int64_t value = 0;
  for (const char digit : digits) {
    value = value * 10 + (digit - '0');
    // Checking after each digit keeps value within int32 before the next step, so value * 10 + 9
    // fits in 64 bits however many digits are written.
    if (value > std::numeric_limits<std::int32_t>::max()) {
      FailAt(at, "count " + std::string(digits.substr(0, 24)) +
                     (digits.size() > 24 ? "..." : "") +
                     " is too large: at most " +
                     std::to_string(std::numeric_limits<std::int32_t>::max()));
    }
  }
  if (value == 0) FailAt(at, "a count must be at least 1");
  return static_cast<std::int32_t>(value);
}

// The probe mark, if the scanner is at it, and the spaces after it.
bool ReadProbeMark(LineScanner& line) {
  if (line.Peek() != kProbeMark) return false;
  line.Advance();
  line.SkipSpaces();
  if (IsDigit(line.Peek())) {
    FailAt(line.Here(), "the count comes before '?', as in 5?X-");
  }
  return true;
}

// A probe mark after a trial type's cues, where it is not read.
void CheckNoLateProbeMark(const LineScanner& line) {
  if (line.Peek() == kProbeMark) {
    FailAt(line.Here(),
           "'?' marks a probe before the trial type's cues, as in 5?X-");
  }
}

// A label where a trial type should be ("test: 5X-"): a name and a ':'.
void CheckNotALabel(const LineScanner& line) {
  std::size_t ahead = 0;
  while (IsNameChar(line.PeekAhead(ahead))) ++ahead;
  if (ahead == 0) return;
  std::size_t colon = ahead;
  while (IsSpace(line.PeekAhead(colon))) ++colon;
  if (line.PeekAhead(colon) != ':') return;
  std::string label;
  for (std::size_t i = 0; i < ahead; ++i) label += line.PeekAhead(i);
  FailAt(line.Here(), Quoted(label + ":") +
                          " is not a cue list: a phase holds trial types "
                          "such as 5X-; phases have no labels");
}

WrittenTrialType ReadTrialType(LineScanner& line) {
  CheckNotALabel(line);
  WrittenTrialType trial;
  trial.position = line.Here();
  if (IsDigit(line.Peek())) {
    trial.count = ReadCount(line);
    line.SkipSpaces();
  }
  trial.probe = ReadProbeMark(line);
  TextPosition after_cues;
  trial.cues =
      ReadCueRun(line, "one trial type", kMaxTrialTypeCues, &after_cues);
  const char next = line.Peek();
  if (trial.cues.empty()) {
    if (next == '+' || next == '-') {
      FailAt(line.Here(), "trial type has no cue");
    }
    line.Unexpected("a cue");
  }
  if (next == '+' || next == '-') {
    trial.reinforced = next == '+';
    line.Advance();
    return trial;
  }
  if (line.AtEnd() || next == '/' || next == '|') {
    FailAt(after_cues, "trial type has no '+' or '-'");
  }
  if (IsDigit(next)) {
    FailAt(line.Here(), "a count must come before the trial type's cues");
  }
  CheckNoLateProbeMark(line);
  line.Unexpected("a cue, '+' or '-'");
}

// Reads trial types separated by '/' and returns with the scanner at the '|' or the end of the
// line. ReadGroupLine depends on that to tell whether another phase follows.
WrittenPhase ReadPhase(LineScanner& line) {
  WrittenPhase phase;
  line.SkipSpaces();
  phase.position = line.Here();
  // `fixed` is the word only when a space follows it; `fixedA+` is a trial
  // type of six cues.
  constexpr std::string_view kFixed = "fixed";
  if (line.LooksAt(kFixed) && IsSpace(line.PeekAhead(kFixed.size()))) {
    phase.fixed = true;
    line.Skip(kFixed.size());
    line.SkipSpaces();
  }
  // Covers a phase with nothing in it, and one with only the word `fixed`. A phase that starts
  // with '/' passes this test and is refused in the loop as an empty trial type.
  if (line.AtEnd() || line.Peek() == '|') FailAt(line.Here(), "empty phase");
  while (true) {
    // Reached again after each '/', so "A+ / / B-" and a trailing "A+ /" are refused here.
    if (line.AtEnd() || line.Peek() == '|' || line.Peek() == '/') {
      FailAt(line.Here(), "empty trial type");
    }
    // Each trial type puts at least one trial in every block, so a phase
    // past this many is refused before the rest of it is read.
    if (static_cast<std::int32_t>(phase.trial_types.size()) ==
        kMaxBlockTrials) {
      FailAt(line.Here(), "more than " + std::to_string(kMaxBlockTrials) +
                              " trial types in one phase");
    }
    phase.trial_types.push_back(ReadTrialType(line));
    line.SkipSpaces();
    if (line.AtEnd() || line.Peek() == '|') return phase;
    if (line.Peek() != '/') line.Unexpected("'/' or '|' after the trial type");
    line.Advance();
    line.SkipSpaces();
  }
}

// The limits that concern one phase: the trials of its blocks.
void CheckPhase(const WrittenPhase& phase) {
  // blocks cannot stay 0 and break the division below: ReadPhase returns at least one trial type,
  // and ReadCount refuses a count of 0. The limit is on trials per block, not on the counts: 2000
  // A+ / 1000 B- makes 1000 blocks of 3 trials and passes, while 2000 A+ / 1 B- makes one block of
  // 2001 and is refused.
  std::int32_t blocks = 0;
  for (const WrittenTrialType& trial : phase.trial_types) {
    blocks = std::gcd(blocks, trial.count);
  }
  // Up to kMaxBlockTrials quotients, each as large as an int32 allows, are summed before the test,
  // so the sum needs 64 bits.
  std::int64_t block_trials = 0;
  for (const WrittenTrialType& trial : phase.trial_types) {
    block_trials += trial.count / blocks;
  }
  if (block_trials > kMaxBlockTrials) {
    FailAt(phase.position,
           "each block of this phase holds " + std::to_string(block_trials) +
               " trials: at most " + std::to_string(kMaxBlockTrials));
  }
}

// The limits that concern one group as a whole.
void CheckGroup(const WrittenGroup& group) {
  // Distinct cues are counted by name, since indices are not assigned until Resolve.
  std::set<std::string> cues;
  std::int64_t blocks = 0;
  for (const WrittenPhase& phase : group.phases) {
    std::int32_t phase_blocks = 0;
    for (const WrittenTrialType& trial : phase.trial_types) {
      phase_blocks = std::gcd(phase_blocks, trial.count);
      for (const WrittenCue& cue : trial.cues) {
        // insert reports true only for a name that is new to the group, so the position given is
        // that of the first use of the cue that exceeds the limit.
        if (cues.insert(cue.name).second &&
            static_cast<std::int32_t>(cues.size()) > kMaxGroupCues) {
          FailAt(cue.position, "group " + Quoted(group.name) +
                                   " has more than " +
                                   std::to_string(kMaxGroupCues) + " cues");
        }
      }
    }
    blocks += phase_blocks;
    // Tested after each phase, so the message points to the phase that crosses the limit.
    if (blocks > kMaxGroupBlocks) {
      FailAt(phase.position, "group " + Quoted(group.name) + " has more than " +
                                 std::to_string(kMaxGroupBlocks) + " blocks");
    }
  }
  // The two limits above do not imply this one: 1048576 blocks are allowed with 4 cues, which
  // makes exactly 4194304 cells, but not with 5.
  const std::int64_t cells = blocks * static_cast<std::int64_t>(cues.size());
  if (cells > kMaxGroupRecordCells) {
    FailAt(group.position, "group " + Quoted(group.name) + " records " +
                               std::to_string(blocks) + " blocks of " +
                               std::to_string(cues.size()) + " cues, " +
                               std::to_string(cells) + " values: at most " +
                               std::to_string(kMaxGroupRecordCells));
  }
}

void ReadGroupLine(LineScanner& line, std::string_view name,
                   TextPosition name_at, WrittenDesign& design) {
  for (const WrittenGroup& earlier : design.groups) {
    if (earlier.name == name) {
      FailAt(name_at, "group " + Quoted(name) + " is already defined on line " +
                          std::to_string(earlier.position.line));
    }
    // A group's files are named after it.
    if (SameButForCase(earlier.name, name)) {
      FailAt(name_at, "group " + Quoted(name) + " differs from group " +
                          Quoted(earlier.name) + " (line " +
                          std::to_string(earlier.position.line) +
                          ") only in case: their files would be one on a "
                          "disk that ignores case");
    }
  }
  if (static_cast<std::int32_t>(design.groups.size()) == kMaxGroups) {
    FailAt(name_at,
           "more than " + std::to_string(kMaxGroups) + " groups in the design");
  }
  WrittenGroup group{std::string(name), {}, name_at};
  while (true) {
    if (static_cast<std::int32_t>(group.phases.size()) == kMaxGroupPhases) {
      line.SkipSpaces();
      FailAt(line.Here(), "more than " + std::to_string(kMaxGroupPhases) +
                              " phases in one group");
    }
    group.phases.push_back(ReadPhase(line));
    CheckPhase(group.phases.back());
    if (line.AtEnd()) break;
    line.Advance();  // '|'
  }
  CheckGroup(group);
  design.groups.push_back(std::move(group));
}

// Refuses a second line of keyword `word`, whose first was on `first_line`
// (0 when there was none).
void CheckFirstOfItsKind(std::string_view word, std::int32_t first_line,
                         TextPosition at) {
  if (first_line != 0) {
    FailAt(at, "a second " + std::string(word) + ": line; the first is line " +
                   std::to_string(first_line));
  }
}

void ReadDesignLine(LineScanner& line, TextPosition at, WrittenDesign& design) {
  CheckFirstOfItsKind("design", design.name_line, at);
  line.SkipSpaces();
  const TextPosition name_at = line.Here();
  const std::string_view name = line.TakeWhile(IsNameChar);
  if (name.empty()) line.Unexpected("the design's name");
  CheckNameLength(name, name_at, "design name");
  line.SkipSpaces();
  if (!line.AtEnd()) {
    line.Unexpected("the end of the line after the design's name");
  }
  design.name = std::string(name);
  design.name_line = at.line;
  design.name_position = name_at;
}

// The written order matters: CueIndex numbers the cues from 0 in this order, and the cue columns
// of the groups follow those numbers.
void ReadCuesLine(LineScanner& line, TextPosition at, WrittenDesign& design) {
  CheckFirstOfItsKind("cues", design.cues_line, at);
  line.SkipSpaces();
  std::vector<WrittenCue> cues =
      ReadCueRun(line, "the cues: line", kMaxDesignCues);
  // Comes before the test for an empty list, so a stray character is reported as itself and not as
  // a list without cues.
  if (!line.AtEnd()) line.Unexpected("a cue");
  if (cues.empty()) FailAt(line.Here(), "cues: lists no cue");
  design.cues = std::move(cues);
  design.cues_line = at.line;
}

void ReadReportLine(LineScanner& line, TextPosition at, WrittenDesign& design) {
  CheckFirstOfItsKind("report", design.report_line, at);
  std::vector<WrittenCompound> report;
  line.SkipSpaces();
  if (line.AtEnd()) FailAt(line.Here(), "report: lists no compound");
  while (true) {
    WrittenCompound compound;
    compound.position = line.Here();
    if (!IsCueStart(line.Peek())) {
      line.Unexpected("a cue");
    }
    // Tested once a further compound is known to start, so trailing spaces after the last allowed
    // one do no harm.
    if (static_cast<std::int32_t>(report.size()) == kMaxReportedCompounds) {
      FailAt(compound.position, "more than " +
                                    std::to_string(kMaxReportedCompounds) +
                                    " compounds in report:");
    }
    compound.cues = ReadCompound(line);
    if (line.Peek() == '+' || line.Peek() == '-') {
      // The sign ends up only in the column's title: AY+ and AY- are two columns over the same
      // cues.
      compound.sign = line.Peek();
      line.Advance();
    }
    report.push_back(std::move(compound));
    if (line.AtEnd()) break;
    // A sign does not separate compounds: "AB+CD" is refused at C, while "AB+ CD" lists two.
    if (!IsSpace(line.Peek())) line.Unexpected("a space between compounds");
    line.SkipSpaces();
    if (line.AtEnd()) break;
  }
  design.report = std::move(report);
  design.report_line = at.line;
}

// The parameters' names, for a message: "gamma, beta_e, ... and subjects".
std::string ParameterNames() {
  std::string names;
  for (std::size_t i = 0; i < kParameterCount; ++i) {
    if (i > 0) names += i + 1 == kParameterCount ? " and " : ", ";
    names += kParameters[i].name;
  }
  return names;
}

// One NAME=VALUE of the parameters: line, at the scanner.
DesignParameter ReadParameterSetting(LineScanner& line) {
  const TextPosition at = line.Here();
  const std::string name(line.TakeWhile(IsNameChar));
  if (name.empty() && line.Peek() == '=') {
    FailAt(at, "expected a parameter's name before '='");
  }
  if (name.empty()) line.Unexpected("a parameter's name");
  const ParameterDescriptor* named = nullptr;
  for (const ParameterDescriptor& parameter : kParameters) {
    if (parameter.name == name) named = &parameter;
  }
  if (named == nullptr) {
    std::string underscored = name;
    std::replace(underscored.begin(), underscored.end(), '-', '_');
    for (const ParameterDescriptor& parameter : kParameters) {
      if (parameter.name == underscored) {
        FailAt(at, "write the parameter " + underscored + ", not " + name);
      }
    }
    FailAt(at, Quoted(name) + " is not a parameter: parameters: gives " +
                   ParameterNames());
  }
  line.SkipSpaces();
  if (line.Peek() != '=') line.Unexpected("'=' after " + name);
  line.Advance();
  line.SkipSpaces();
  const TextPosition value_at = line.Here();
  const std::string_view text =
      line.TakeWhile([](char c) { return !IsSpace(c); });
  if (text.empty()) line.Unexpected(name + "'s value");
  const std::optional<double> value = ParseDecimal(text);
  if (!value) {
    FailAt(value_at, name + " " + Quoted(text) +
                         " is not a number (such as 0.2, with '.' as "
                         "decimal point)");
  }
  const std::optional<float> single = NarrowToSingle(*value);
  if (!single) {
    FailAt(value_at, name + " " + Quoted(text) + " is beyond single precision");
  }
  if (named->whole_valued && !RoundToInt32(*single)) {
    FailAt(value_at, name + " " + Quoted(text) +
                         " does not round to a whole number from -2147483648 "
                         "to 2147483647");
  }
  return {named->parameter, *single, at};
}

// The parameters: line: settings NAME=VALUE separated by spaces, each
// parameter at most once.
void ReadParametersLine(LineScanner& line, TextPosition at,
                        WrittenDesign& design) {
  CheckFirstOfItsKind("parameters", design.parameters_line, at);
  line.SkipSpaces();
  if (line.AtEnd()) FailAt(line.Here(), "parameters: gives no parameter");
  std::vector<DesignParameter> settings;
  while (!line.AtEnd()) {
    DesignParameter setting = ReadParameterSetting(line);
    for (const DesignParameter& earlier : settings) {
      if (earlier.parameter == setting.parameter) {
        FailAt(setting.position,
               std::string(ParameterName(setting.parameter)) +
                   " is given twice in parameters: (first at column " +
                   std::to_string(earlier.position.column) + ")");
      }
    }
    settings.push_back(setting);
    line.SkipSpaces();
  }
  design.parameters = std::move(settings);
  design.parameters_line = at.line;
}

void ReadLine(std::string_view text, std::int32_t number,
              WrittenDesign& design) {
  LineScanner line(text, number);
  line.SkipSpaces();
  if (line.AtEnd()) return;
  const TextPosition name_at = line.Here();
  const std::string_view name = line.TakeWhile(IsNameChar);
  if (name.empty()) {
    line.Unexpected("a group's name or design:, cues:, report:, parameters:");
  }
  line.SkipSpaces();
  if (line.Peek() != ':') line.Unexpected("':' after " + Quoted(name));
  line.Advance();
  if (IsKeyword(name)) {
    // A group line has phases separated by '|'; a keyword line never has.
    if (line.Contains('|')) {
      FailAt(name_at, Quoted(name) + " is a keyword and cannot name a group");
    }
    if (name == "design") ReadDesignLine(line, name_at, design);
    if (name == "cues") ReadCuesLine(line, name_at, design);
    if (name == "report") ReadReportLine(line, name_at, design);
    if (name == "parameters") ReadParametersLine(line, name_at, design);
    return;
  }
  CheckNameLength(name, name_at, "group name");
  ReadGroupLine(line, name, name_at, design);
}

// A line's bytes: printable ASCII and tabs before its comment; a comment
// may hold any text (UTF-8 names, dashes) but no NUL byte.
void CheckBytes(std::string_view text, std::int32_t number) {
  // Without a '#' this is npos, which is larger than any index, so the exemption for comments
  // below never applies.
  const std::size_t comment = text.find('#');
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const TextPosition at{number, static_cast<std::int32_t>(i) + 1};
    // Comes before the exemption for comments, because a NUL is refused there too.
    if (c == '\0') FailAt(at, "NUL byte");
    if (i >= comment || c == '\t' || (c >= ' ' && c <= '~')) continue;
    // ReadLines has already removed the one '\r' that belongs to a line end, so a '\r' found here
    // stands elsewhere.
    if (c == '\r') FailAt(at, "carriage return without a line feed after it");
    if (static_cast<unsigned char>(c) >= 0x80) {
      FailAt(at, "byte " + HexByte(c) + " is not ASCII");
    }
    FailAt(at, "control character " + HexByte(c));
  }
}

WrittenDesign ReadLines(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(kMaxDesignBytes)) {
    const std::string_view allowed = text.substr(0, kMaxDesignBytes);
    const auto line = static_cast<std::int32_t>(
        std::count(allowed.begin(), allowed.end(), '\n'));
    const std::size_t last_lf = allowed.rfind('\n');
    const std::size_t column = last_lf == std::string_view::npos
                                   ? allowed.size() + 1
                                   : allowed.size() - last_lf;
    FailAt({line + 1, static_cast<std::int32_t>(column)},
           "the design is longer than " + std::to_string(kMaxDesignBytes) +
               " bytes");
  }
  WrittenDesign design;
  std::int32_t number = 1;
  // A UTF-8 byte order mark, which editors may write first, is no part of
  // the first line.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  std::size_t start =
      text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view line = text.substr(start, end - start);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    CheckBytes(line, number);
    ReadLine(line, number, design);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
    ++number;
  }
  return design;
}

// Turns cue names into indices into Design::cues.
class CueIndex {
 public:
  // Works in one of two ways. With a cues: line the names and their indices are fixed here, and a
  // cue outside the list is a fault. Without one the index starts empty, and cues are numbered in
  // order of first use as the groups are resolved.
  explicit CueIndex(const WrittenDesign& written) {
    if (!written.cues) return;
    listed_line_ = written.cues_line;
    for (const WrittenCue& cue : *written.cues) Add(cue);
  }

  // The index of a cue used in a trial type: listed, or new when the design
  // has no cues line.
  std::int32_t OfUsed(const WrittenCue& cue) {
    if (const auto found = indices_.find(cue.name); found != indices_.end()) {
      return found->second;
    }
    if (listed_line_ != 0) {
      FailAt(cue.position, "cue " + cue.name +
                               " is not listed in cues: (line " +
                               std::to_string(listed_line_) + ")");
    }
    // Only a design without a cues: line gets here, since ReadCueRun has already held a listed set
    // to the same limit.
    if (static_cast<std::int32_t>(names_.size()) == kMaxDesignCues) {
      FailAt(cue.position, "more than " + std::to_string(kMaxDesignCues) +
                               " cues in the design");
    }
    return Add(cue);
  }

  // The index of a cue of the report; empty when no group has it.
  std::optional<std::int32_t> OfReported(const WrittenCue& cue) const {
    if (const auto found = indices_.find(cue.name); found != indices_.end()) {
      return found->second;
    }
    if (listed_line_ != 0) {
      FailAt(cue.position, "cue " + cue.name +
                               " of the report is not listed in cues: (line " +
                               std::to_string(listed_line_) + ")");
    }
    // Without a cues: line the groups have filled the index by now, so a name not found is used by
    // none of them. ResolveReport turns the empty result into a fault.
    return std::nullopt;
  }

  // Leaves indices_ as it is, so OfReported still works afterwards. OfUsed must not add cues after
  // this, because Add takes the next index from the size of names_.
  std::vector<std::string> TakeNames() { return std::move(names_); }

 private:
  // The name must be new: a repeat would add a second entry to names_ while indices_ kept the
  // first index. The cues: line has been checked for repeats, and OfUsed looks a name up before
  // adding it.
  std::int32_t Add(const WrittenCue& cue) {
    const auto index = static_cast<std::int32_t>(names_.size());
    indices_.emplace(cue.name, index);
    names_.push_back(cue.name);
    return index;
  }

  std::int32_t listed_line_ = 0;
  std::map<std::string, std::int32_t, std::less<>> indices_;
  std::vector<std::string> names_;
};

std::string TitleOf(const WrittenCompound& compound) {
  std::string title;
  // Names are joined without parentheses: (A2)(Y2)+ is titled "A2Y2+".
  for (const WrittenCue& cue : compound.cues) title += cue.name;
  if (compound.sign != 0) title += compound.sign;
  return title;
}

DesignGroup Resolve(const WrittenGroup& written, CueIndex& cues) {
  DesignGroup group{written.name, {}, written.position};
  for (const WrittenPhase& written_phase : written.phases) {
    DesignPhase phase{written_phase.fixed, {}, written_phase.position};
    for (const WrittenTrialType& written_trial : written_phase.trial_types) {
      DesignTrialType trial{written_trial.count,
                            {},
                            written_trial.reinforced,
                            written_trial.position,
                            written_trial.probe};
      for (const WrittenCue& cue : written_trial.cues) {
        trial.cues.push_back(cues.OfUsed(cue));
      }
      phase.trial_types.push_back(std::move(trial));
    }
    group.phases.push_back(std::move(phase));
  }
  return group;
}

// The report's columns; every cue must be in every group.
std::vector<ReportedCompound> ResolveReport(
    const std::vector<WrittenCompound>& written, const CueIndex& cues,
    const Design& design) {
  // Worked out once per group, not for each reported cue. CueColumnsOf returns them in ascending
  // order, which binary_search below requires.
  std::vector<std::vector<std::int32_t>> group_columns;
  for (const DesignGroup& group : design.groups) {
    group_columns.push_back(CueColumnsOf(group));
  }
  std::vector<ReportedCompound> report;
  std::set<std::string> titles;
  for (const WrittenCompound& compound : written) {
    ReportedCompound column{TitleOf(compound), {}, compound.position};
    // Compares titles, not cues, so two different compounds that read alike, (AB)C and A(BC), are
    // refused as well.
    if (!titles.insert(column.title).second) {
      FailAt(compound.position,
             "report: lists column " + Quoted(column.title) + " twice");
    }
    for (const WrittenCue& cue : compound.cues) {
      const std::optional<std::int32_t> index = cues.OfReported(cue);
      for (std::size_t g = 0; g < design.groups.size(); ++g) {
        const std::vector<std::int32_t>& columns = group_columns[g];
        if (!index ||
            !std::binary_search(columns.begin(), columns.end(), *index)) {
          FailAt(cue.position, "group " + Quoted(design.groups[g].name) +
                                   " has no cue " + cue.name + " to report");
        }
      }
      // index holds a value here: an empty one fails at the first group in the loop above, and
      // Resolve has already refused a design without groups.
      column.cues.push_back(*index);
    }
    report.push_back(std::move(column));
  }
  return report;
}

// Without a report line, a group's compounds are titled from its trial
// types, and two different ones may come out alike: (AB)C+ and A(BC)+.
void CheckDefaultTitles(const Design& design) {
  for (const DesignGroup& group : design.groups) {
    // Starts afresh for each group, since titles need to differ only within one results file; two
    // groups may both report AY+.
    std::set<std::string> titles;
    for (const ReportedCompound& compound :
         ReportedCompoundsOf(design, group)) {
      if (!titles.insert(compound.title).second) {
        FailAt(compound.position,
               "group " + Quoted(group.name) + " would report column " +
                   Quoted(compound.title) +
                   " twice; list the columns in a report: line");
      }
    }
  }
}

bool IsLowercaseLetter(const WrittenCue& cue) {
  return cue.bare && cue.name[0] >= 'a' && cue.name[0] <= 'z';
}

// How a cue is written: a letter alone, any other name in parentheses.
std::string Written(const WrittenCue& cue) {
  return cue.bare ? cue.name : "(" + cue.name + ")";
}

// Cues [first, last) of `cues` written together, each as Written writes it.
std::string Written(const std::vector<WrittenCue>& cues, std::size_t first,
                    std::size_t last) {
  std::string text;
  for (std::size_t i = first; i < last; ++i) text += Written(cues[i]);
  return text;
}

// Refuses a run of three or more lowercase letters written together in
// `cues` (a trial type's, or a compound's of the report, whose sign is
// `sign`), such as light in 10light+: far more often a cue's name without
// its parentheses than that many cues. A cues: line that lists each of its
// letters declares them cues. `phase_start`: the cues begin a phase, where
// fixedA+ stands for fixed A+.
void CheckLowercaseRun(const std::vector<WrittenCue>& cues,
                       std::string_view sign, bool phase_start,
                       const WrittenDesign& design) {
  constexpr std::size_t kLongestLetters = 3;
  std::size_t first = 0;
  while (first < cues.size()) {
    std::size_t last = first;
    while (
        last < cues.size() && IsLowercaseLetter(cues[last]) &&
        (last == first ||
         (cues[last].position.line == cues[last - 1].position.line &&
          cues[last].position.column == cues[last - 1].position.column + 1))) {
      ++last;
    }
    if (last == first) {
      ++first;
      continue;
    }
    const std::size_t run = last - first;
    const bool declared =
        design.cues &&
        std::all_of(cues.begin() + static_cast<std::ptrdiff_t>(first),
                    cues.begin() + static_cast<std::ptrdiff_t>(last),
                    [&](const WrittenCue& cue) {
                      return std::any_of(design.cues->begin(),
                                         design.cues->end(),
                                         [&](const WrittenCue& listed) {
                                           return listed.name == cue.name;
                                         });
                    });
    if (run >= kLongestLetters && !declared) {
      std::string letters;
      std::string listed;
      for (std::size_t i = first; i < last; ++i) {
        letters += cues[i].name;
        listed += (i == first ? "" : ", ") + cues[i].name;
      }
      const std::string before = Written(cues, 0, first);
      const std::string after = Written(cues, last, cues.size());
      std::string fix = before + "(" + letters + ")" + after +
                        std::string(sign) + " for a cue named " + letters;
      constexpr std::string_view kFixed = "fixed";
      if (phase_start && first == 0 && letters.starts_with(kFixed)) {
        fix = "fixed " + Written(cues, kFixed.size(), cues.size()) +
              std::string(sign) +
              ", with a space, for a phase in written order, or " + fix;
      }
      FailAt(cues[first].position,
             letters + " reads as the cues " + listed + ": write " + fix);
    }
    first = last;
  }
}

void CheckLowercaseRuns(const WrittenDesign& design) {
  for (const WrittenGroup& group : design.groups) {
    for (const WrittenPhase& phase : group.phases) {
      for (std::size_t t = 0; t < phase.trial_types.size(); ++t) {
        const WrittenTrialType& trial = phase.trial_types[t];
        CheckLowercaseRun(trial.cues, trial.reinforced ? "+" : "-",
                          t == 0 && !phase.fixed &&
                              trial.position == trial.cues.front().position,
                          design);
      }
    }
  }
  if (!design.report) return;
  for (const WrittenCompound& compound : *design.report) {
    CheckLowercaseRun(compound.cues,
                      compound.sign == 0 ? "" : std::string(1, compound.sign),
                      false, design);
  }
}

Design Resolve(const WrittenDesign& written, std::string_view default_name) {
  if (written.groups.empty()) FailAt({1, 1}, "the design has no group");
  CheckLowercaseRuns(written);
  Design design;
  design.name = written.name ? *written.name : std::string(default_name);
  CueIndex cues(written);
  for (const WrittenGroup& group : written.groups) {
    design.groups.push_back(Resolve(group, cues));
  }
  design.cues = cues.TakeNames();
  design.parameters = written.parameters;
  if (written.report) {
    design.report = ResolveReport(*written.report, cues, design);
  } else {
    CheckDefaultTitles(design);
  }
  return design;
}

// Results files are told apart by their names alone ("PKH NAME
// GROUP.txt"), so a design of one's own that takes the built-in design's
// name, in any case, would have its files taken for the built-in
// experiments' (and, on a disk blind to case, land on them). The built-in
// text itself passes without being compared, as the comparison reads it.
void CheckBuiltInName(std::string_view text, const WrittenDesign& written,
                      const Design& design) {
  if (!SameButForCase(design.name, kBuiltInDesignName)) return;
  if (text == BuiltInDesignText() || HasBuiltInExperiments(design)) return;
  FailAt(written.name ? written.name_position : TextPosition{1, 1},
         "the design is named " + design.name +
             (written.name ? "" : " after its file") +
             ", the name of the built-in design, but its experiments differ "
             "from the built-in ones; give it a name of its own (a line such "
             "as design: MyDesign)");
}

}  // namespace

DesignReadResult ReadDesign(std::string_view text,
                            std::string_view default_name) {
  try {
    const WrittenDesign written = ReadLines(text);
    Design design = Resolve(written, default_name);
    CheckBuiltInName(text, written, design);
    return design;
  } catch (const Fault& fault) {
    return DesignError{fault.position, fault.message};
  }
}

}  // namespace pkhsim
