// ApplyTrial on arbitrary states, trials and parameters: infinities and
// not-a-number are allowed values, undefined behaviour and crashes are not.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "model/kernel_testing.h"
#include "model/trial_rule.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  pkhsim::fuzz::FuzzInput in(data, size);
  pkhsim::RunParameters params;
  params.gamma = in.Take<float>();
  params.beta_e = in.Take<float>();
  params.beta_i = in.Take<float>();
  params.model = in.Take<std::uint8_t>() % 2 == 0
                     ? pkhsim::LearningModel::PKH
                     : pkhsim::LearningModel::PKHPlus;
  pkhsim::SubjectState state =
      pkhsim::MakeSubjectState(pkhsim::kMaxCue, in.Take<float>());
  for (std::int32_t c = 1; c <= pkhsim::kMaxCue; ++c) {
    state.v_e[c] = in.Take<double>();
    state.v_i[c] = in.Take<double>();
    state.alpha[c] = in.Take<double>();
  }
  do {
    pkhsim::TrialType trial;
    trial.cue1 = in.Take<std::uint8_t>() % (pkhsim::kMaxCue + 1);
    trial.cue2 = in.Take<std::uint8_t>() % (pkhsim::kMaxCue + 1);
    trial.outcome = in.Take<std::int32_t>();
    pkhsim::ApplyTrial(state, trial, params);
    // The empty slot never learns.
    if (state.v_e[0] != 0.0 || state.v_i[0] != 0.0) __builtin_trap();
  } while (!in.empty());
  return 0;
}
