#ifndef PKHSIM_MODEL_DESIGN_H_
#define PKHSIM_MODEL_DESIGN_H_

#include "model/floating_point_contract.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/parameter_table.h"
#include "model/run_parameters.h"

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

// The blocks of `phase`: the greatest common divisor of its counts.
std::int32_t BlockCountOf(const DesignPhase& phase);

// One block of `phase` before any shuffle: indices into its trial types,
// count / gcd consecutive copies of each, in written order.
std::vector<std::int32_t> BlockSequenceOf(const DesignPhase& phase);

// The cue columns of `group`: the cues that occur in any of its trial
// types, as indices into Design::cues in ascending order.
std::vector<std::int32_t> CueColumnsOf(const DesignGroup& group);

// The extra columns of `group`'s results: the design's report when it has
// one; otherwise the distinct trial types of two or more cues in the
// group's last phase, in order of first appearance, each titled by its cue
// names and sign ("AY+"). Two trial types are the same when they have the
// same cues in the same order and the same sign.
std::vector<ReportedCompound> ReportedCompoundsOf(const Design& design,
                                                  const DesignGroup& group);

// Rows of `group`'s results: the blocks of all its phases.
std::int32_t RowCountOf(const DesignGroup& group);

// Trials one subject of `group` meets over all its phases.
std::int64_t TrialsPerSubjectOf(const DesignGroup& group);

// Draws one subject of `group` takes from the random source: one per trial
// of every shuffled phase, none for fixed phases.
std::uint64_t DrawsPerSubjectOf(const DesignGroup& group);

// The note a front end gives when a phase begins at different blocks in
// different groups of `design`, so that one block number is a different
// point of the design in each: "note: phase 2 begins at block 21 in group
// Blocking but at block 11 in group Control, so the groups' block numbers
// differ (block_in_phase counts the blocks within each phase)", for the
// first such phase. Empty when each phase begins at one block in every
// group that has it.
std::string PhaseStartNote(const Design& design);

}  // namespace pkhsim

#endif  // PKHSIM_MODEL_DESIGN_H_
