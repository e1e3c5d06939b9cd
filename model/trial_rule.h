#ifndef PKHSIM_MODEL_TRIAL_RULE_H_
#define PKHSIM_MODEL_TRIAL_RULE_H_

#include <array>
#include <cmath>
#include <cstdint>

#include "model/cue_table.h"
#include "model/experiment_design.h"
#include "model/run_parameters.h"

namespace pkhsim {

// One simulated subject's strengths and associabilities, indexed by cue
// number. Entry 0 stands for the empty slot: its `v_e` and `v_i` stay 0, so a
// single-cue trial adds nothing through slot 2, and its `alpha` is unused.
// Only cues 1 to `cue_count` belong to the experiment.
struct SubjectState {
  std::int32_t cue_count = 0;
  std::array<double, kMaxCue + 1> v_e{};
  std::array<double, kMaxCue + 1> v_i{};
  std::array<double, kMaxCue + 1> alpha{};
};

// One trial of `trial` for `state` under the rule of `params`. The
// arithmetic follows a fixed order in double precision (the single-precision
// parameters widened where they meet doubles), so every machine computes the
// same bits; infinities and not-a-number pass through unchecked.
//
// The reference for the rule: the engine's kernels (subject_kernel.h) must
// compute bit for bit what this computes, for every state, trial and
// parameter (a not-a-number may differ in its sign alone), and the tests
// and the trial-rule fuzzer hold them to it.
inline void ApplyTrial(SubjectState& state, const TrialType& trial,
                       const RunParameters& params) {
  const std::int32_t c1 = trial.cue1;
  const std::int32_t c2 = trial.cue2;
  const double outcome = trial.outcome;
  const double v_sum =
      (state.v_e[c1] + state.v_e[c2]) - (state.v_i[c1] + state.v_i[c2]);

  // The comparison is false for a not-a-number v_sum, which therefore
  // takes the inhibitory branch.
  if (outcome >= v_sum) {
    const double d =
        params.model == LearningModel::PKH ? outcome : outcome - v_sum;
    const double beta_e = params.beta_e;
    if (c1 != 0) state.v_e[c1] = d * state.alpha[c1] * beta_e + state.v_e[c1];
    if (c2 != 0) state.v_e[c2] = d * state.alpha[c2] * beta_e + state.v_e[c2];
  } else {
    const double d = v_sum - outcome;
    const double beta_i = params.beta_i;
    if (c1 != 0) state.v_i[c1] = d * state.alpha[c1] * beta_i + state.v_i[c1];
    if (c2 != 0) state.v_i[c2] = d * state.alpha[c2] * beta_i + state.v_i[c2];
  }

  const double error = std::fabs(outcome - v_sum);
  const double gamma = params.gamma;
  // The retention factor comes from the single-precision gamma, subtracted
  // in double precision: 0.01 keeps 0.99000000022351742 of the old value.
  const double keep = 1.0 - gamma;
  if (c1 != 0) state.alpha[c1] = error * gamma + keep * state.alpha[c1];
  if (c2 != 0) state.alpha[c2] = error * gamma + keep * state.alpha[c2];
}

}  // namespace pkhsim

#endif  // PKHSIM_MODEL_TRIAL_RULE_H_
