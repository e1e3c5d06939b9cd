/*
 * Holds the built-in experiments as a constant table of phases and turns an entry into the
 * numbered trial types a subject meets. Lookups go through EntryOf, which checks both numbers, so
 * the shape functions and the builders refuse a bad experiment or phase in the same way. The shape
 * functions need just the table; BuildPhaseDesign also fills in outcomes from lambda. Both sides
 * take the count from TrialTypeCount, which keeps sizes computed ahead in step with the phases
 * built later.
 */
#include "model/experiment_design.h"

#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>

#include "model/group_design.h"

namespace pkhsim {
namespace {

// A trial type as the catalogue lists it, before `lambda` is known.
struct ListedTrial {
  std::int32_t cue1;
  // 0 when the trial has a single cue; cue numbers start at 1.
  std::int32_t cue2;
  bool reinforced;
};

struct PhaseEntry {
  std::int32_t block_count;
  std::span<const ListedTrial> listed;
  // When non-zero, the listed trial types are followed by as many derived
  // ones: copies of the listed types in order, with slot 1 raised by this
  // many cue numbers (A -> A2, ..., Y -> Y2).
  std::int32_t copy_cue_offset;
};

// A2, X2 and Y2 are A, X and Y plus 4, matching the copy offset of experiment 1, phase 1. That
// phase also yields 6, the copy of B, which has no name here.
constexpr std::int32_t A = 1, B = 2, X = 3, Y = 4, A2 = 5, X2 = 7, Y2 = 8;
constexpr bool kPlus = true, kMinus = false;

// A type written twice is presented twice per block. These 8 entries and their 8 copies fill
// kMaxTrialTypes exactly, so a longer list here needs that limit raised.
constexpr ListedTrial kExpt1Phase1[] = {
    {A, 0, kPlus}, {A, 0, kPlus},  {B, 0, kPlus}, {B, 0, kPlus},
    {X, 0, kPlus}, {X, 0, kMinus}, {Y, 0, kPlus}, {Y, 0, kMinus}};
constexpr ListedTrial kExpt1Phase2[] = {
    {A, Y, kPlus}, {B, Y, kMinus}, {A2, Y2, kPlus}, {A2, X2, kMinus}};
constexpr ListedTrial kExpt2Phase1[] = {
    {A, B, kPlus}, {A, B, kPlus}, {X, Y, kPlus}, {X, Y, kMinus}};
constexpr ListedTrial kExpt3Phase1[] = {
    {A, X, kPlus}, {B, Y, kPlus}, {X, 0, kMinus}, {Y, 0, kMinus}};
constexpr ListedTrial kExpt4Phase1[] = {{A, X, kPlus},  {B, Y, kPlus},
                                        {X, 0, kMinus}, {Y, 0, kMinus},
                                        {A, 0, kPlus},  {B, 0, kPlus}};
// Phase 2 of experiments 2, 3 and 4.
constexpr ListedTrial kTransferPhase2[] = {
    {A, Y, kPlus}, {A, Y, kPlus}, {A, X, kMinus}, {B, Y, kMinus}};

constexpr PhaseEntry kCatalogue[kExperimentCount][kPhaseCount] = {
    {{120, kExpt1Phase1, 4}, {192, kExpt1Phase2, 0}},
    {{96, kExpt2Phase1, 0}, {64, kTransferPhase2, 0}},
    {{400, kExpt3Phase1, 0}, {64, kTransferPhase2, 0}},
    {{64, kExpt4Phase1, 0}, {112, kTransferPhase2, 0}},
};

const PhaseEntry& EntryOf(std::int32_t experiment, std::int32_t phase) {
  if (experiment < 1 || experiment > kExperimentCount || phase < 1 ||
      phase > kPhaseCount) {
    throw std::out_of_range("no phase " + std::to_string(phase) +
                            " of experiment " + std::to_string(experiment));
  }
  return kCatalogue[experiment - 1][phase - 1];
}

std::int32_t TrialTypeCount(const PhaseEntry& entry) {
  const auto listed = static_cast<std::int32_t>(entry.listed.size());
  return entry.copy_cue_offset != 0 ? 2 * listed : listed;
}

}  // namespace

PhaseShape PhaseShapeOf(std::int32_t experiment, std::int32_t phase) {
  const PhaseEntry& entry = EntryOf(experiment, phase);
  return {entry.block_count, TrialTypeCount(entry)};
}

std::int32_t RowCountOf(std::int32_t experiment) {
  return PhaseShapeOf(experiment, 1).block_count +
         PhaseShapeOf(experiment, 2).block_count;
}

std::int64_t TrialsPerSubject(std::int32_t experiment) {
  std::int64_t trials = 0;
  for (std::int32_t phase = 1; phase <= kPhaseCount; ++phase) {
    const PhaseShape shape = PhaseShapeOf(experiment, phase);
    // Widened before multiplying, so the product is 64-bit. Experiment 1 gives 120 × 16 + 192 × 4
    // = 2688.
    trials += std::int64_t{shape.block_count} * shape.trial_type_count;
  }
  return trials;
}

PhaseDesign BuildPhaseDesign(std::int32_t experiment, std::int32_t phase,
                             float lambda) {
  const PhaseEntry& entry = EntryOf(experiment, phase);
  const std::int32_t outcome = ReinforcedOutcome(lambda);

  PhaseDesign design;
  design.block_count = entry.block_count;
  design.trial_type_count = TrialTypeCount(entry);
  const auto listed = static_cast<std::int32_t>(entry.listed.size());
  for (std::int32_t no = 1; no <= listed; ++no) {
    const ListedTrial& trial = entry.listed[static_cast<std::size_t>(no - 1)];
    design.trial_types[no] = {trial.cue1, trial.cue2,
                              trial.reinforced ? outcome : 0};
  }
  // The copies read entries that the loop above fills, so it must run first. In experiment 1,
  // phase 1, type 9 copies type 1 (cue 1 becomes 5) and type 16 copies type 8 (cue 4 becomes 8).
  // Slot 2 is set to 0, so a phase with an offset must list single-cue types.
  for (std::int32_t no = listed + 1; no <= design.trial_type_count; ++no) {
    const TrialType& source = design.trial_types[no - listed];
    design.trial_types[no] = {source.cue1 + entry.copy_cue_offset, 0,
                              source.outcome};
  }
  // Runs after the copies so that their raised numbers count: 8 rather than 4 in experiment 1,
  // phase 1.
  for (std::int32_t no = 1; no <= design.trial_type_count; ++no) {
    const TrialType& trial = design.trial_types[no];
    if (trial.cue1 > design.cue_count) design.cue_count = trial.cue1;
    if (trial.cue2 > design.cue_count) design.cue_count = trial.cue2;
  }
  return design;
}

ExperimentDesign BuildExperimentDesign(std::int32_t experiment, float lambda) {
  ExperimentDesign design;
  design.number = experiment;
  for (std::int32_t phase = 1; phase <= kPhaseCount; ++phase) {
    design.phases[phase - 1] = BuildPhaseDesign(experiment, phase, lambda);
  }
  return design;
}

}  // namespace pkhsim
