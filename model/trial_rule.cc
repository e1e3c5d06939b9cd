/*
 * Gives a new subject its starting alphas; strengths and entry 0 stay zero.
 */
#include "model/trial_rule.h"

namespace pkhsim {

SubjectState MakeSubjectState(std::int32_t cue_count, float startalpha) {
  SubjectState state;
  state.cue_count = cue_count;
  for (std::int32_t c = 1; c <= cue_count; ++c) state.alpha[c] = startalpha;
  return state;
}

}  // namespace pkhsim
