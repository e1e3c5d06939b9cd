// The kernels' trial steps against ApplyTrial, the rule's reference, on
// arbitrary states, trials and parameters: four subjects taken side by side
// through each kernel (in the vector kernel one subject a lane, each with
// its own trials) must end with the bits they end with when each goes
// through ApplyTrial alone, a not-a-number matching any not-a-number.
// Infinities and not-a-number are allowed values; undefined behaviour,
// crashes and any differing bit are not.
//
// Input: gamma, beta_e, beta_i (float), the rule (a byte, even for PKH),
// then per subject v_e, v_i and alpha (double) of cues 1 to kMaxCue, then
// steps to the end: per subject slot 1's cue and slot 2's (a byte each,
// mapped onto valid trials) and the outcome (int32).

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "model/kernel_testing.h"
#include "model/trial_rule.h"
#include "tests/support/rule_cases.h"

namespace {

using pkhsim::kMaxCue;
using pkhsim::SubjectState;
using pkhsim::TrialType;
using Four = std::array<SubjectState, 4>;

// Any byte pair as a trial the kernels take: a cue in slot 1, another cue
// or none in slot 2.
TrialType TrialOf(std::uint8_t first, std::uint8_t second,
                  std::int32_t outcome) {
  TrialType t;
  t.cue1 = 1 + first % kMaxCue;
  t.cue2 = second % (kMaxCue + 1);
  if (t.cue2 == t.cue1) t.cue2 = 0;
  t.outcome = outcome;
  return t;
}

void ExpectSame(const Four& kernel, const Four& reference) {
  using pkhsim::testing_support::SameBits;
  for (std::size_t s = 0; s < 4; ++s) {
    for (std::int32_t c = 0; c <= kMaxCue; ++c) {
      if (!SameBits(kernel[s].v_e[c], reference[s].v_e[c]) ||
          !SameBits(kernel[s].v_i[c], reference[s].v_i[c]) ||
          !SameBits(kernel[s].alpha[c], reference[s].alpha[c])) {
        __builtin_trap();
      }
    }
  }
}

}  // namespace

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
  Four start;
  for (SubjectState& state : start) {
    state.cue_count = kMaxCue;
    for (std::int32_t c = 1; c <= kMaxCue; ++c) {
      state.v_e[c] = in.Take<double>();
      state.v_i[c] = in.Take<double>();
      state.alpha[c] = in.Take<double>();
    }
  }
  std::vector<std::array<TrialType, 4>> steps;
  do {
    std::array<TrialType, 4> step;
    for (TrialType& trial : step) {
      const auto first = in.Take<std::uint8_t>();
      const auto second = in.Take<std::uint8_t>();
      trial = TrialOf(first, second, in.Take<std::int32_t>());
    }
    steps.push_back(step);
  } while (!in.empty());

  Four reference = start;
  for (const std::array<TrialType, 4>& step : steps) {
    for (std::size_t s = 0; s < 4; ++s) {
      pkhsim::ApplyTrial(reference[s], step[s], params);
    }
  }
  for (const SubjectState& state : reference) {
    // Cue 0 never learns.
    if (state.v_e[0] != 0.0 || state.v_i[0] != 0.0) __builtin_trap();
  }

  using pkhsim::kernel::Kernel;
  for (const Kernel kernel : {Kernel::kScalar, Kernel::kVector}) {
    if (kernel == Kernel::kVector &&
        pkhsim::kernel::FastestKernel() != Kernel::kVector) {
      continue;
    }
    Four states = start;
    pkhsim::kernel::ApplyTrials(kernel, params, states, steps);
    ExpectSame(states, reference);
  }
  return 0;
}
