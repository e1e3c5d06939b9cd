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
// mapped onto valid trials) and the outcome (int32). The same bytes then
// make trials of up to sixteen cues, for the kernels' wide step.

#include <algorithm>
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
using pkhsim::kernel::WideTrial;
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

// The same byte pair as a trial of 1 to 16 distinct cues of 64: `first`
// gives the number, `second` the first cue and an odd stride (so that the
// cues are distinct).
WideTrial WideTrialOf(std::uint8_t first, std::uint8_t second,
                      std::int32_t outcome) {
  WideTrial t;
  const std::int32_t n = 1 + first % pkhsim::kMaxTrialTypeCues;
  const std::int32_t stride = 1 + 2 * (second % 32);
  for (std::int32_t j = 0; j < n; ++j) {
    t.cues.push_back(1 + (second + j * stride) % pkhsim::kMaxGroupCues);
  }
  t.outcome = outcome;
  return t;
}

// Cues 0 to `cues` of the kernel's subjects are the reference's.
void ExpectSame(const Four& kernel, const Four& reference, std::int32_t cues) {
  using pkhsim::testing_support::SameBits;
  for (std::size_t s = 0; s < 4; ++s) {
    for (std::int32_t c = 0; c <= cues; ++c) {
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
      // Adding +0.0 turns a -0.0 into +0.0 and keeps every other value:
      // strengths never hold -0.0, and there the kernels' padded sums
      // may differ from the rule's in the sign of a zero.
      state.v_e[c] = in.Take<double>() + 0.0;
      state.v_i[c] = in.Take<double>() + 0.0;
      state.alpha[c] = in.Take<double>();
    }
  }
  std::vector<std::array<TrialType, 4>> steps;
  std::vector<std::array<WideTrial, 4>> wide_steps;
  std::int32_t width = 3;
  do {
    std::array<TrialType, 4> step;
    std::array<WideTrial, 4> wide_step;
    for (std::size_t s = 0; s < 4; ++s) {
      const auto first = in.Take<std::uint8_t>();
      const auto second = in.Take<std::uint8_t>();
      const auto outcome = in.Take<std::int32_t>();
      step[s] = TrialOf(first, second, outcome);
      wide_step[s] = WideTrialOf(first, second, outcome);
      width =
          std::max(width, static_cast<std::int32_t>(wide_step[s].cues.size()));
    }
    steps.push_back(step);
    wide_steps.push_back(wide_step);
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
    ExpectSame(states, reference, kMaxCue);
  }

  // The same bytes as trials of up to sixteen of 64 cues, through each
  // kernel's step for trials of more than two cues; cues 9 to 64 start as
  // cues 1 to 8 do, by turns.
  Four wide_start = start;
  for (SubjectState& state : wide_start) {
    state.cue_count = pkhsim::kMaxGroupCues;
    for (std::int32_t c = kMaxCue + 1; c <= pkhsim::kMaxGroupCues; ++c) {
      state.v_e[c] = state.v_e[(c - 1) % kMaxCue + 1];
      state.v_i[c] = state.v_i[(c - 1) % kMaxCue + 1];
      state.alpha[c] = state.alpha[(c - 1) % kMaxCue + 1];
    }
  }
  Four wide_reference = wide_start;
  for (const std::array<WideTrial, 4>& step : wide_steps) {
    for (std::size_t s = 0; s < 4; ++s) {
      pkhsim::ApplyTrial(wide_reference[s], step[s].cues, step[s].outcome,
                         params);
    }
  }
  for (const Kernel kernel : {Kernel::kScalar, Kernel::kVector}) {
    if (kernel == Kernel::kVector &&
        pkhsim::kernel::FastestKernel() != Kernel::kVector) {
      continue;
    }
    Four states = wide_start;
    pkhsim::kernel::ApplyWideTrials(kernel, params, states, width, wide_steps);
    ExpectSame(states, wide_reference, pkhsim::kMaxGroupCues);
  }
  return 0;
}
