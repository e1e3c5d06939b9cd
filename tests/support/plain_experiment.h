#ifndef PKHSIM_TESTS_SUPPORT_PLAIN_EXPERIMENT_H_
#define PKHSIM_TESTS_SUPPORT_PLAIN_EXPERIMENT_H_

// A group in its most direct form: one subject after the other, each trial
// through ApplyTrial (a probe skipped), each block recorded straight into
// the sums.
// The yardstick the engine's results are checked against and its speed is
// measured by.

#include <cstdint>
#include <numeric>
#include <vector>

#include "model/group_design.h"
#include "model/kernel_testing.h"
#include "model/random_source.h"
#include "model/simulation.h"
#include "model/trial_rule.h"
#include "tests/support/built_in_group.h"

namespace pkhsim::testing_support {

// `group` run plainly for params.subjects subjects (at least one), drawing
// from `source`.
inline BlockCurves PlainGroup(const GroupDesign& group,
                              const RunParameters& params,
                              RandomSource& source) {
  const int cues = group.cue_count();
  BlockCurves curves(cues, RowCountOf(group));
  for (int subject = 0; subject < params.subjects; ++subject) {
    SubjectState state = MakeSubjectState(cues, params.startalpha);
    int row = 1;
    for (const GroupPhase& phase : group.phases) {
      std::vector<std::int32_t> order(phase.trials.size());
      std::iota(order.begin(), order.end(), 0);
      for (int block = 0; block < phase.block_count; ++block, ++row) {
        if (!phase.fixed) ShuffleTrialOrder(order, source);
        for (const std::int32_t i : order) {
          const GroupTrial& trial = phase.trials[static_cast<std::size_t>(i)];
          if (!trial.probe)
            ApplyTrial(state, trial.cues, trial.outcome, params);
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

// Experiment `experiment` (1 to 4) of the built-in design, run plainly.
inline BlockCurves PlainExperiment(int experiment, const RunParameters& params,
                                   RandomSource& source) {
  return PlainGroup(BuiltInGroup(experiment, params.lambda), params, source);
}

}  // namespace pkhsim::testing_support

#endif  // PKHSIM_TESTS_SUPPORT_PLAIN_EXPERIMENT_H_
