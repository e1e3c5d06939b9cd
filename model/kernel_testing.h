#ifndef PKHSIM_MODEL_KERNEL_TESTING_H_
#define PKHSIM_MODEL_KERNEL_TESTING_H_

// The engine's pieces one at a time, for tests and benchmarks only: the
// plain loop's steps, and the kernels without the run's schedule. No
// program calls them.

#include "model/floating_point_contract.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "model/random_source.h"
#include "model/subject_kernel.h"
#include "model/trial_rule.h"
#include "pkhsim/parameters.h"

namespace pkhsim {

class BlockCurves;

// A fresh subject for cues 1 to `cue_count`: no strength, associability
// `startalpha`.
SubjectState MakeSubjectState(std::int32_t cue_count, float startalpha);

// Reorders `order` in place: for each position i, swaps it with a position
// drawn uniformly over the whole list. Draws exactly order.size() numbers.
void ShuffleTrialOrder(std::span<std::int32_t> order, RandomSource& source);

namespace kernel {

// Simulate with every subject's record written to `records` (count
// records of RecordSize doubles).
void SimulateSubjects(const PreparedGroup& design, const RunParameters& params,
                      std::uint64_t first_state, std::int32_t count,
                      double* records, Kernel kernel = FastestKernel());

// The same, adding each subject's state after each block straight into the
// sums of `curves` as the recording rule adds them, in subject order: the
// subjects must be the next ones the sums await, all earlier subjects
// folded in already. Keeps no records.
void SimulateAndFold(const PreparedGroup& design, const RunParameters& params,
                     std::uint64_t first_state, std::int32_t count,
                     BlockCurves& curves, Kernel kernel = FastestKernel());

// Four subjects side by side through `kernel`'s own trial step, in the
// vector kernel one subject a lane: for each step in order, subject s takes
// trial step[s]. Each trial presents a cue (1 to kMaxCue) in slot 1 and
// another cue or none in slot 2; throws std::logic_error otherwise, and
// when `kernel` is the vector kernel and this processor cannot run it. Only
// entries 0 to kMaxCue of the states are read and written.
void ApplyTrials(Kernel kernel, const RunParameters& params,
                 std::span<SubjectState, 4> states,
                 std::span<const std::array<TrialType, 4>> steps);

// One trial of any width for ApplyWideTrials: `cues` (1 to
// kMaxTrialTypeCues distinct cue numbers from 1 to kMaxGroupCues, in
// written order) and its outcome.
struct WideTrial {
  std::vector<std::int32_t> cues;
  std::int32_t outcome = 0;
};

// As ApplyTrials, through the kernel's step for trials of more than two
// cues: every trial padded to `width` slots (3 to kMaxTrialTypeCues, at
// least the widest trial's cues) as a phase of that width pads them.
// Entries 0 to kMaxGroupCues of the states are read and written. Throws
// std::logic_error for a trial or width outside those bounds, and when
// `kernel` is the vector kernel and this processor cannot run it.
void ApplyWideTrials(Kernel kernel, const RunParameters& params,
                     std::span<SubjectState, 4> states, std::int32_t width,
                     std::span<const std::array<WideTrial, 4>> steps);

}  // namespace kernel
}  // namespace pkhsim

#endif  // PKHSIM_MODEL_KERNEL_TESTING_H_
