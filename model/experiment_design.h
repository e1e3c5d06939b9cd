#ifndef PKHSIM_MODEL_EXPERIMENT_DESIGN_H_
#define PKHSIM_MODEL_EXPERIMENT_DESIGN_H_

#include <array>
#include <cstdint>

#include "model/trial_rule.h"

namespace pkhsim {

inline constexpr std::int32_t kExperimentCount = 4;
inline constexpr std::int32_t kPhaseCount = 2;
// The most trial types any phase has (experiment 1, phase 1).
inline constexpr std::int32_t kMaxTrialTypes = 16;

// One phase of an experiment as a subject meets it. Trial types are numbered
// from 1, so `trial_types[0]` is unused; `cue_count` is the highest cue
// number in either slot of any trial type.
struct PhaseDesign {
  std::int32_t block_count = 0;
  std::int32_t trial_type_count = 0;
  std::array<TrialType, kMaxTrialTypes + 1> trial_types{};
  std::int32_t cue_count = 0;
};

// Experiment `number` (1 to 4) with its two phases, phase 1 first.
struct ExperimentDesign {
  std::int32_t number = 0;
  std::array<PhaseDesign, kPhaseCount> phases{};
};

// Block and trial-type counts of one phase, known without building it.
struct PhaseShape {
  std::int32_t block_count;
  std::int32_t trial_type_count;
};

// The shape of `phase` (1 or 2) of `experiment` (1 to 4).
PhaseShape PhaseShapeOf(std::int32_t experiment, std::int32_t phase);

// Blocks of both phases of `experiment`: the rows of its results.
std::int32_t RowCountOf(std::int32_t experiment);

// Trials one subject meets in `experiment`, which is also the number of
// draws its shuffles take.
std::int64_t TrialsPerSubject(std::int32_t experiment);

// Builds `phase` of `experiment` from the catalogue. Reinforced trial types
// carry `lambda` rounded to a whole number, ties to even. Throws
// std::overflow_error when `lambda` is outside the 32-bit signed range.
PhaseDesign BuildPhaseDesign(std::int32_t experiment, std::int32_t phase,
                             float lambda);

// Both phases of `experiment`; throws as BuildPhaseDesign does.
ExperimentDesign BuildExperimentDesign(std::int32_t experiment, float lambda);

}  // namespace pkhsim

#endif  // PKHSIM_MODEL_EXPERIMENT_DESIGN_H_
