#ifndef PKHSIM_MODEL_GROUP_DESIGN_H_
#define PKHSIM_MODEL_GROUP_DESIGN_H_

#include "model/floating_point_contract.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/design.h"

namespace pkhsim {

// One trial of a block as the engine presents it: `cues` are the group's
// cue numbers (1 to GroupDesign::cue_count) in written order, which is the
// order the trial rule sums and updates them; `outcome` is the run's lambda
// made whole for a reinforced trial, 0 otherwise. A probe takes its place
// in the block's order (and its draw) but changes no value.
struct GroupTrial {
  std::vector<std::int32_t> cues;
  std::int32_t outcome = 0;
  bool probe = false;
};

// One phase: `block_count` blocks, each presenting `trials` once, in an
// order shuffled afresh at every block (the order carried on from block to
// block, starting from written order at the phase's start), or in written
// order in every block when `fixed`.
struct GroupPhase {
  std::int32_t block_count = 0;
  bool fixed = false;
  std::vector<GroupTrial> trials;
  // The phase as its labels write it (BlockLineOf); empty when not known.
  std::string text;
};

// An extra column of the group's results: the summed mean v_net of `cues`
// (group cue numbers, summed in this order).
struct GroupCompound {
  std::string title;
  std::vector<std::int32_t> cues;
};

// One group of a design, ready to run: what the engine simulates and what
// the group's results file names. Cue c (1 to cue_count) is named
// cue_names[c - 1]; they are the group's cue columns in the design's order.
struct GroupDesign {
  std::string design_name;
  std::string group_name;
  std::vector<std::string> cue_names;
  std::vector<GroupPhase> phases;
  std::vector<GroupCompound> compounds;

  std::int32_t cue_count() const {
    return static_cast<std::int32_t>(cue_names.size());
  }
};

// Rows of `group`'s results: the blocks of all its phases.
std::int32_t RowCountOf(const GroupDesign& group);

// Trials one subject of `group` meets over all its phases.
std::int64_t TrialsPerSubjectOf(const GroupDesign& group);

// Draws one subject of `group` takes from the random source: one per trial
// of every shuffled phase, none for fixed phases.
std::uint64_t DrawsPerSubjectOf(const GroupDesign& group);

// The outcome of a reinforced trial: `lambda` rounded to a whole number,
// ties to even. Throws std::overflow_error when it is outside the 32-bit
// signed range, with a message that shows `lambda` in full.
std::int32_t ReinforcedOutcome(float lambda);

// The note a front end gives when reinforced trials do not carry `lambda`
// itself, as when it is not a whole number: "note: lambda 0.5 is used as 0
// (lambda is rounded to a whole number)", with `lambda` in its shortest
// form and `decimal_separator` as its decimal point. Empty when `lambda` is
// a whole number, or outside the 32-bit signed range (ReinforcedOutcome
// refuses it).
std::string LambdaRoundingNote(float lambda,
                               std::string_view decimal_separator = ".");

// Group `group` of `design` (an index into design.groups) with reinforced
// trials carrying `lambda` rounded to a whole number, ties to even. Throws
// std::overflow_error when `lambda` is outside the 32-bit signed range.
GroupDesign BuildGroupDesign(const Design& design, std::size_t group,
                             float lambda);

}  // namespace pkhsim

#endif  // PKHSIM_MODEL_GROUP_DESIGN_H_
