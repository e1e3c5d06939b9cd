#ifndef PKHSIM_MODEL_DESIGN_H_
#define PKHSIM_MODEL_DESIGN_H_

#include "model/floating_point_contract.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pkhsim/design.h"

namespace pkhsim {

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
