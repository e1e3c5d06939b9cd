#ifndef PKHSIM_MODEL_RUN_SCHEDULE_H_
#define PKHSIM_MODEL_RUN_SCHEDULE_H_

// How the subjects of one experiment are shared out over threads while
// their sums are still formed in subject order, as one thread forms them.
//
// Words as this schedule uses them:
//   batch          the subjects of one kernel call (as many as the kernel
//                  takes together), numbered from 0 in subject order.
//   row            a block, counted across both phases from 1, as in
//                  BlockCurves.
//   segment        consecutive rows holding about equal numbers of trials:
//                  the unit that turns and records are kept by.
//   turn           per segment, the batch whose states go into the
//                  segment's sums next; each batch hands it to the next.
//   fold           add a batch's states of a row into the row's sums,
//                  subject by subject: straight in as they are simulated,
//                  or later from their records.
//   record buffer  a thread's memory for one batch's states of one segment,
//                  held until the batch's turn comes there.
//   record budget  the bytes of record buffers a thread may hold.
//   in flight      a batch claimed and not yet wholly folded; a fixed
//                  number are in flight at once, each in an InFlightBatch.
//   abandon        give up an experiment once a stop is asked for or a
//                  step fails: every wait ends, the sums stay incomplete.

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
// complete. Subjects go in batches, claimed by the threads in order, each
// batch once its InFlightBatch is free; rows go in segments, each with its
// own turn. A batch whose turn has come at a segment folds its state
// straight into the sums block by block; one that ran ahead records the
// segment and folds it when its turn comes, while its thread goes on. A
// thread that finds no batch left in one experiment starts on the next at
// once. A thread waits, spinning briefly and then blocking, when its
// claimed batch's InFlightBatch still holds an earlier batch, when its
// record budget is spent and the turn has not come, at the end of its
// share until the turns of what it recorded have come, and (the calling
// thread) until the experiment is wholly folded. Throws RunStopped once
// execution.stop is requested, and whatever `done` throws, after the
// threads have stopped.
void SimulateInOrder(
    std::span<const ExperimentJob> jobs, const RunParameters& params,
    std::int32_t subjects, const ExecutionOptions& execution,
    const std::function<void(std::size_t job, BlockCurves sums)>& done);

}  // namespace pkhsim

#endif  // PKHSIM_MODEL_RUN_SCHEDULE_H_
