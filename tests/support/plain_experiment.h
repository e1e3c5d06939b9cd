#ifndef PKHSIM_TESTS_SUPPORT_PLAIN_EXPERIMENT_H_
#define PKHSIM_TESTS_SUPPORT_PLAIN_EXPERIMENT_H_

// An experiment in its most direct form: one subject after the other, each
// trial through ApplyTrial, each block recorded straight into the sums.
// The yardstick the engine's results are checked against and its speed is
// measured by.

#include <cstdint>
#include <numeric>
#include <vector>

#include "model/experiment_design.h"
#include "model/kernel_testing.h"
#include "model/random_source.h"
#include "model/simulation.h"
#include "model/trial_rule.h"

namespace pkhsim::testing_support {

inline BlockCurves PlainExperiment(int experiment, const RunParameters& params,
                                   RandomSource& source) {
  const ExperimentDesign design =
      BuildExperimentDesign(experiment, params.lambda);
  const int cues = design.phases[0].cue_count;
  BlockCurves curves(
      cues, design.phases[0].block_count + design.phases[1].block_count);
  for (int subject = 0; subject < params.subjects; ++subject) {
    SubjectState state = MakeSubjectState(cues, params.startalpha);
    int row = 1;
    for (const PhaseDesign& phase : design.phases) {
      std::vector<std::int32_t> order(
          static_cast<std::size_t>(phase.trial_type_count));
      std::iota(order.begin(), order.end(), 1);
      for (int block = 0; block < phase.block_count; ++block, ++row) {
        ShuffleTrialOrder(order, source);
        for (const std::int32_t no : order) {
          ApplyTrial(state, phase.trial_types[no], params);
        }
        for (int c = 1; c <= cues; ++c) {
          curves.v_net(c, row) =
              (state.v_e[c] + curves.v_net(c, row)) - state.v_i[c];
          curves.alpha(c, row) = state.alpha[c] + curves.alpha(c, row);
        }
      }
    }
  }
  for (int r = 1; r <= curves.row_count(); ++r) {
    for (int c = 1; c <= cues; ++c) {
      curves.v_net(c, r) /= params.subjects;
      curves.alpha(c, r) /= params.subjects;
    }
  }
  return curves;
}

}  // namespace pkhsim::testing_support

#endif  // PKHSIM_TESTS_SUPPORT_PLAIN_EXPERIMENT_H_
