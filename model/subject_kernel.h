#ifndef PKHSIM_MODEL_SUBJECT_KERNEL_H_
#define PKHSIM_MODEL_SUBJECT_KERNEL_H_

// The run's inner loop: whole subjects simulated and recorded block by
// block, several interleaved in one thread. It computes exactly what
// ApplyTrial and ShuffleTrialOrder compute, in the same order, so its records
// are bit for bit those of the plain loop; it is only arranged for speed.

#include <array>
#include <cstddef>
#include <cstdint>

#include "model/experiment_design.h"
#include "model/run_parameters.h"

namespace pkhsim {

class BlockCurves;

namespace kernel {

// A trial type prepared for the loop. An empty slot 2 reads cue 0 (whose
// strengths stay 0) and writes a spare slot nobody reads, so the loop needs
// no test for it.
struct Trial {
  std::int32_t cue1;
  std::int32_t read2;
  std::int32_t write2;
  double outcome;
};

struct Phase {
  std::int32_t block_count;
  std::int32_t trial_type_count;
  std::array<Trial, kMaxTrialTypes> trials;  // trial type number - 1
};

struct Design {
  std::int32_t cue_count;
  std::int32_t row_count;
  std::array<Phase, kPhaseCount> phases;
  // Draws per subject: one per trial.
  std::uint64_t draws_per_subject;
};

Design Prepare(const ExperimentDesign& design);

// Doubles in one subject's record: v_e, v_i and alpha of every cue after
// every block, row-major (row 1's cues first).
std::size_t RecordSize(const Design& design);

// Simulates `count` consecutive subjects. The first draws from a source in
// state `first_state`; each later one starts draws_per_subject draws on,
// exactly where a sequential run would. Writes count records to `records`.
void SimulateSubjects(const Design& design, const RunParameters& params,
                      std::uint64_t first_state, std::int32_t count,
                      double* records);

// Adds `count` consecutive records, in order, to the sums of `curves` for
// rows first_row to last_row (from 1), as the recording rule adds them:
// v_net = (v_e + v_net) - v_i, alpha = alpha + sum.
void FoldRecords(const Design& design, const double* records,
                 std::int32_t count, std::int32_t first_row,
                 std::int32_t last_row, BlockCurves& curves);

}  // namespace kernel
}  // namespace pkhsim

#endif  // PKHSIM_MODEL_SUBJECT_KERNEL_H_
