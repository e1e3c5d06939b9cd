#ifndef PKHSIM_MODEL_RUN_SCHEDULE_H_
#define PKHSIM_MODEL_RUN_SCHEDULE_H_

// How the subjects of one experiment are shared out over threads while
// their sums are still formed in subject order, as one thread forms them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "model/simulation.h"
#include "model/subject_kernel.h"

namespace pkhsim {

// One experiment of a run: its design and the state of the source its
// first subject draws from (each next one draws_per_subject draws on).
struct ExperimentJob {
  std::int32_t experiment;
  kernel::Design design;
  std::uint64_t first_state;
};

// Simulates `subjects` subjects in each experiment of `jobs` and hands the
// sums of their records, formed exactly in subject order, to `done` (with
// the job's index), in order, on the calling thread, each as soon as it is
// complete. Subjects go in batches of one kernel call, claimed by the
// threads in order; rows go in segments, each with its own turn. A batch
// whose turn has come at a segment folds its state straight into the sums
// block by block; one that ran ahead keeps the segment's records and folds
// them when its turn comes, while its thread goes on with the next batch. A
// thread that finds no batch left in one experiment starts on the next at
// once. A thread waits only when it holds several batches waiting for their
// turns, and then blocks after a short spin. Throws RunStopped once
// execution.stop is requested, and whatever `done` throws, after the
// threads have stopped.
void SimulateInOrder(
    std::span<const ExperimentJob> jobs, const RunParameters& params,
    std::int32_t subjects, const ExecutionOptions& execution,
    const std::function<void(std::size_t job, BlockCurves sums)>& done);

}  // namespace pkhsim

#endif  // PKHSIM_MODEL_RUN_SCHEDULE_H_
