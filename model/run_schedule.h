#ifndef PKHSIM_MODEL_RUN_SCHEDULE_H_
#define PKHSIM_MODEL_RUN_SCHEDULE_H_

// How the subjects of one experiment are shared out over threads while
// their sums are still formed in subject order, as one thread forms them.

#include <cstdint>

#include "model/simulation.h"
#include "model/subject_kernel.h"

namespace pkhsim {

// Simulates `subjects` subjects (the first drawing from a source in state
// `first_state`, each next one draws_per_subject draws on) and returns the
// sums of their records, formed exactly in subject order. Subjects go in
// batches of one kernel call, claimed by the threads in order; rows go in
// segments, each with its own turn. A batch whose turn has come at a
// segment folds its state straight into the sums block by block; one that
// ran ahead keeps the segment's records and folds them when its turn comes,
// while its thread goes on with the next batch. A thread waits only when it
// holds several batches waiting for their turns, and then blocks after a
// short spin. Throws RunStopped once execution.stop is requested.
BlockCurves SimulateInOrder(std::int32_t experiment,
                            const kernel::Design& design,
                            const RunParameters& params,
                            std::uint64_t first_state, std::int32_t subjects,
                            const ExecutionOptions& execution);

}  // namespace pkhsim

#endif  // PKHSIM_MODEL_RUN_SCHEDULE_H_
