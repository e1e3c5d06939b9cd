#ifndef PKHSIM_MODEL_TRIAL_RULE_H_
#define PKHSIM_MODEL_TRIAL_RULE_H_

#include "model/floating_point_contract.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "model/design.h"
#include "pkhsim/parameters.h"

namespace pkhsim {

// A trial of one or two cues: the cue in slot 1, the cue in slot 2 (0 for
// a single-cue trial) and the outcome magnitude, 0 for a non-reinforced
// trial. The form the rule's tests and the kernels' trial steps take.
struct TrialType {
  std::int32_t cue1 = 0;
  std::int32_t cue2 = 0;
  std::int32_t outcome = 0;
};

// The highest cue number a slot of a TrialType takes in the kernels' trial
// steps (kernel::ApplyTrials); 0 marks an empty slot.
inline constexpr std::int32_t kMaxCue = 8;

// One simulated subject's strengths and associabilities, indexed by cue
// number. Entry 0 stands for an empty slot: its `v_e` and `v_i` stay 0 and
// its `alpha` is unused. Only cues 1 to `cue_count` belong to the group.
struct SubjectState {
  std::int32_t cue_count = 0;
  std::array<double, kMaxGroupCues + 1> v_e{};
  std::array<double, kMaxGroupCues + 1> v_i{};
  std::array<double, kMaxGroupCues + 1> alpha{};
};

// One trial presenting `cues` (1 to kMaxTrialTypeCues distinct cue numbers
// from 1, in written order) with outcome `outcome` to `state`, under the
// rule of `params`. The net prediction is (the sum of the cues' v_e) - (the
// sum of their v_i), each sum formed left to right; every cue is then
// updated from it as the rule updates one cue. The arithmetic follows this
// fixed order in double precision (the single-precision parameters widened
// where they meet doubles), so every machine computes the same bits;
// infinities and not-a-number pass through unchecked.
//
// The reference for the rule: the engine's kernels (subject_kernel.h) must
// compute bit for bit what this computes, for every state, trial and
// parameter (a not-a-number may differ in its sign alone), and the tests
// and the trial-rule fuzzer hold them to it. The kernels pad a trial's
// sums with the empty cue's +0.0, which changes no sum that can occur:
// x + 0.0 is x for every x but -0.0, and v_e and v_i never hold -0.0 (they
// start at +0.0, and a sum of doubles is -0.0 only when both terms are).
inline void ApplyTrial(SubjectState& state, std::span<const std::int32_t> cues,
                       std::int32_t outcome_whole,
                       const RunParameters& params) {
  const double outcome = outcome_whole;
  double v_e_sum = state.v_e[cues[0]];
  double v_i_sum = state.v_i[cues[0]];
  for (std::size_t i = 1; i < cues.size(); ++i) {
    v_e_sum = v_e_sum + state.v_e[cues[i]];
    v_i_sum = v_i_sum + state.v_i[cues[i]];
  }
  const double v_sum = v_e_sum - v_i_sum;

  // The comparison is false for a not-a-number v_sum, which therefore
  // takes the inhibitory branch.
  if (outcome >= v_sum) {
    const double d =
        params.model == LearningModel::PKH ? outcome : outcome - v_sum;
    const double beta_e = params.beta_e;
    for (const std::int32_t c : cues) {
      state.v_e[c] = d * state.alpha[c] * beta_e + state.v_e[c];
    }
  } else {
    const double d = v_sum - outcome;
    const double beta_i = params.beta_i;
    for (const std::int32_t c : cues) {
      state.v_i[c] = d * state.alpha[c] * beta_i + state.v_i[c];
    }
  }

  const double error = std::fabs(outcome - v_sum);
  const double gamma = params.gamma;
  // The retention factor comes from the single-precision gamma, subtracted
  // in double precision: 0.01 keeps 0.99000000022351742 of the old value.
  const double keep = 1.0 - gamma;
  for (const std::int32_t c : cues) {
    state.alpha[c] = error * gamma + keep * state.alpha[c];
  }
}

// The trial of `trial`: its slot-1 cue alone, or with its slot-2 cue.
inline void ApplyTrial(SubjectState& state, const TrialType& trial,
                       const RunParameters& params) {
  const std::int32_t cues[] = {trial.cue1, trial.cue2};
  ApplyTrial(state, std::span(cues, trial.cue2 != 0 ? 2 : 1), trial.outcome,
             params);
}

}  // namespace pkhsim

#endif  // PKHSIM_MODEL_TRIAL_RULE_H_
