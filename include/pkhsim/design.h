#ifndef PKHSIM_DESIGN_H_
#define PKHSIM_DESIGN_H_

// Experiment designs: what a run simulates. A design is read from its text
// in the field's notation (ReadDesign), or is one of the designs shipped
// with the program (ShippedDesigns), or the built-in design of the four
// two-phase experiments (BuiltInDesign).
//
// The text of an experiment design. Lines end in LF or CR LF; the last may
// lack its line end. A UTF-8 byte order mark before the first line is
// passed over (columns count from the byte after it). `#` starts a comment that
// runs to the end of the line and may hold any text but a NUL byte; before it
// every byte is printable ASCII or a tab. Spaces and tabs may stand between any
// two tokens (not inside a name or count, nor between the cues of a reported
// compound, where a space ends the compound); blank lines are ignored. Each
// non-blank line is one of
//
//   "design" ":" name                      the design's name
//   "cues" ":" cue { cue }                 the order of the cue columns
//   "report" ":" compound { SPACE compound } every group's extra columns
//   "parameters" ":" setting { SPACE setting } values a run takes unless
//                                           its user gives others
//   name ":" phase { "|" phase }           a group, its phases in order
//
//   phase      = [ "fixed" SPACE ] trial-type { "/" trial-type }
//   trial-type = [ count ] [ "?" ] cue { cue } ( "+" | "-" )
//   compound   = cue { cue } [ "+" | "-" ]      written without spaces
//   cue        = LETTER | "(" cue-name ")"
//   count      = DIGIT { DIGIT }               a value from 1 to 2147483647
//   name       = name-char { name-char }       name-char: LETTER DIGIT _ -
//   cue-name   = cue-char { cue-char }         cue-char: LETTER DIGIT _
//   setting    = parameter "=" number          parameter: gamma, beta_e,
//                beta_i, startalpha, lambda or subjects; number as the
//                command line writes it (ParseDecimal: '.' as decimal point)
//
// Case matters everywhere. A group is never named design, cues, report or
// parameters.
// `A` and `(A)` are the same cue. `fixed` followed by anything but a space
// or tab is five cues. Each keyword line may appear once, anywhere; group
// lines run in written order, each group's name distinct even when case is
// ignored (a group's files are named after it). Without a design
// line the design takes the name it is given; without a cues line the cue
// columns follow the cues' first appearance; without a report line each
// group reports the compounds of its last phase. A cue appears at most once
// in a trial type or compound; with a cues line every cue used must be
// listed there, once. Every cue of the report must occur in every group. A
// compound is titled by its cue names without parentheses, and its sign
// when written; no two columns of a group may share a title. The limits are
// above.
//
// A trial type marked "?" is a probe (DesignTrialType::probe): presented
// and recorded, but it changes nothing. Three or more lowercase letters
// written together (light in 10light+, fixed in fixedA+) are refused unless
// the cues: line lists each of them: they are far more often a cue's name
// without its parentheses. A phase has no label ("test: 5X-" is refused).
// A setting's number must be within single precision, and lambda's and
// subjects' must round to a whole number of 32 bits; a parameter is set at
// most once.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pkhsim/parameters.h"

namespace pkhsim {

// Limits of a design. The reader refuses a design past any of them, so the
// engine may size its tables from them. Each is at least what a user of the
// notation may count on.

// Cues named in one design, and cues occurring in one group (a group's cue
// columns; every subject of the group holds three doubles for each).
inline constexpr std::int32_t kMaxDesignCues = 256;
inline constexpr std::int32_t kMaxGroupCues = 64;
// Cues presented together in one trial type.
inline constexpr std::int32_t kMaxTrialTypeCues = 16;
// Trials in one block of a phase: the sum over its trial types of
// count / gcd. The shuffle's order buffer has this many entries.
inline constexpr std::int32_t kMaxBlockTrials = 1024;
// Phases of one group.
inline constexpr std::int32_t kMaxGroupPhases = 64;
// Blocks of all phases of one group: the rows of its results file.
inline constexpr std::int32_t kMaxGroupBlocks = 1 << 20;
// Rows times cue columns of one group: the recorded curves hold two doubles
// (v_net and alpha) per cell, so this bounds them to 64 MiB per group.
inline constexpr std::int64_t kMaxGroupRecordCells = std::int64_t{1} << 22;
// Groups of one design: one results file each.
inline constexpr std::int32_t kMaxGroups = 256;
// Columns of reported compounds in one results file.
inline constexpr std::int32_t kMaxReportedCompounds = 1024;
// Bytes of a design's, a group's or a cue's name.
inline constexpr std::int32_t kMaxNameLength = 64;
// Bytes of a design's text.
inline constexpr std::int32_t kMaxDesignBytes = 1 << 20;

// Where something was written in a design's text. Both count from 1; the
// column counts bytes.
struct TextPosition {
  std::int32_t line = 0;
  std::int32_t column = 0;

  friend bool operator==(const TextPosition&, const TextPosition&) = default;
};

// One trial type as written: `count` trials of `cues` presented together,
// reinforced (its outcome is the run's lambda made whole) or not (outcome
// 0). `cues` are indices into Design::cues in written order, distinct, 1 to
// kMaxTrialTypeCues of them. A probe's trials are presented (each takes its
// place in the block's order, and its draw) and the state after their block
// is recorded, but they change no strength and no associability: a test
// trial that does not learn.
struct DesignTrialType {
  std::int32_t count = 1;
  std::vector<std::int32_t> cues;
  bool reinforced = false;
  // Its first character: the count, or the first cue.
  TextPosition position;
  bool probe = false;
};

// One phase: its trial types in written order, at least one. A fixed phase
// presents every block in written order; any other shuffles every block.
struct DesignPhase {
  bool fixed = false;
  std::vector<DesignTrialType> trial_types;
  // Its first character (the word `fixed`, or the first trial type).
  TextPosition position;
};

// One group (a between-subjects condition): its name and its phases in
// order, 1 to kMaxGroupPhases of them.
struct DesignGroup {
  std::string name;
  std::vector<DesignPhase> phases;
  TextPosition position;
};

// An extra column of a group's results: the summed mean v_net of `cues`
// (indices into Design::cues, summed in this order), titled `title`.
struct ReportedCompound {
  std::string title;
  std::vector<std::int32_t> cues;
  TextPosition position;
};

// A parameter's value as a design gives it (its parameters: line): the
// value a run of the design takes unless its user gives another.
struct DesignParameter {
  Parameter parameter = Parameter::kGamma;
  // In single precision as written; for a whole-number parameter
  // (subjects), before its rounding, as an entry holds it.
  float value = 0;
  // Its name's first character.
  TextPosition position;
};

// An experiment design: the groups run one after another, each with its own
// results file.
struct Design {
  std::string name;
  // Cue names in the order of the cue columns; indices into this list
  // identify cues everywhere else.
  std::vector<std::string> cues;
  // The compounds every group reports, when the design lists them.
  std::optional<std::vector<ReportedCompound>> report;
  // In written order, at least one.
  std::vector<DesignGroup> groups;
  // The values it gives, in written order, each parameter at most once.
  std::vector<DesignParameter> parameters;
};

// Whether each parameter (in kParameters' order) is marked.
using ParameterMarks = std::array<bool, kParameterCount>;

// `params` with every parameter `design` gives set to its value (a whole-
// number one rounded, ties to even), but for those `kept` marks: the ones
// its user gave.
RunParameters WithDesignParameters(const Design& design, RunParameters params,
                                   const ParameterMarks& kept = {});

// Why a design's text cannot be used, and where: the first fault found, at
// the byte it concerns (for an unexpected end of line, the column just past
// the line's last byte).
struct DesignError {
  TextPosition position;
  std::string message;

  friend bool operator==(const DesignError&, const DesignError&) = default;
};

// Either the design or what is wrong with its text. A bad design is an
// ordinary outcome of reading a user's file, so it is returned, not thrown.
using DesignReadResult = std::variant<Design, DesignError>;

// Reads a design from `text`, which may hold any bytes at all.
// `default_name` names the design when the text has no design line; it is
// taken as given (it is usually the file's name without its extension).
// A design returned satisfies every rule above and every limit.
DesignReadResult ReadDesign(std::string_view text,
                            std::string_view default_name);

// The name of the built-in design, whose groups expt1 ... expt4 are the
// four built-in experiments. Results files are told apart by their names
// alone, so no other design may take it (ReadDesign refuses one that does).
inline constexpr std::string_view kBuiltInDesignName = "Kestrovane";

// The built-in design read by ReadDesign like any other: the groups expt1
// to expt4, the experiments of a run without a design of its own, at the
// window's starting entries (it has no parameters: line).
Design BuiltInDesign();

// A design shipped with the program (designs/*.design in the sources),
// compiled into the library: every program on it knows the same designs,
// and none looks for files to find them.
struct ShippedDesign {
  std::string_view name;  // the file's name without ".design": "blocking"
  std::string_view text;  // the file's text, byte for byte
};

// Every shipped design, in ascending order of name; the built-in one is
// "kestrovane".
std::span<const ShippedDesign> ShippedDesigns();

// The shipped design called `name`; nullptr when there is none.
const ShippedDesign* FindShippedDesign(std::string_view name);

// A shipped design read as ReadDesign reads it, named `name` when its text
// has no design line.
DesignReadResult ReadShippedDesign(const ShippedDesign& shipped);

// What a design's text says of itself: its first comment line, without
// the '#' and the spaces around it; empty when its text has no comment.
std::string DescriptionOf(std::string_view text);

}  // namespace pkhsim

#endif  // PKHSIM_DESIGN_H_
