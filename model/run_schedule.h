#ifndef PKHSIM_MODEL_RUN_SCHEDULE_H_
#define PKHSIM_MODEL_RUN_SCHEDULE_H_

// How the subjects of one experiment are shared out over threads while
// their sums are still formed in subject order, as one thread forms them.
//
// Words as this schedule uses them:
//   batch          the subjects of one kernel call (as many as the kernel
//                  takes together), numbered from 0 in subject order.
//   row            a block, counted across all the phases from 1, as in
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

#include "model/floating_point_contract.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "model/simulation.h"
#include "model/spread_sums.h"
#include "model/subject_kernel.h"

namespace pkhsim {

// One group of a run: its number (from 1, as RunProgress tells it), its
// design, the state of the source its first subject draws from (each
// next one draws_per_subject draws on) and, when set, the rule it runs in
// place of the run's.
struct ExperimentJob {
  std::int32_t experiment;
  kernel::PreparedGroup design;
  std::uint64_t first_state;
  std::optional<LearningModel> model = {};
};

// How often the schedule took the paths that only some interleavings of
// the threads reach, summed over a run. Kept for tests.
struct ScheduleCounts {
  // Segments recorded ahead of their turn.
  std::atomic<std::int64_t> recorded{0};
  // Recorded segments whose turn came while they ran, so that they went on
  // straight into the sums.
  std::atomic<std::int64_t> turns_during_segment{0};
  // Claimed batches that waited for the batch before in their InFlightBatch
  // to be wholly folded.
  std::atomic<std::int64_t> in_flight_waits{0};
  // Segments that waited for their turn, their thread's record budget spent.
  std::atomic<std::int64_t> budget_waits{0};
  // Of those, the waits that ended because the run was abandoned.
  std::atomic<std::int64_t> budget_waits_abandoned{0};
  // Waits of any kind that ended because the run was abandoned.
  std::atomic<std::int64_t> abandoned_waits{0};
  // Times a waiting thread, done spinning, blocked.
  std::atomic<std::int64_t> blocks{0};
};

// Points where a test may hold a thread, to force an order of events.
enum class ScheduleStep {
  kBatchStarts,      // the batch has its InFlightBatch, nothing simulated
  kRecordingStarts,  // the batch records `segment`, its turn not come
  kTurnHandedOn,     // the batch has folded `segment` and handed on the turn
};

// What the schedule trades: memory and spinning against waiting. Runs use
// the defaults; tests shrink them so that every wait happens.

// Bytes of record buffers all the threads of a run may hold together:
// sixteen threads' worth of the default record_bytes_per_thread. A run of
// more threads shares it out, so that its memory does not grow with them.
inline constexpr std::size_t kRecordBytesPerRun = std::size_t{48} << 20;

struct ScheduleTuning {
  // Bytes of record buffers a thread may hold, though it may always hold
  // one (0: one buffer): beyond them it waits for its turn rather than
  // record. Bounds the memory of a run (15 threads: 45 MiB; for any group
  // within the limits, as a buffer is cut to about 1 MiB or one row of a
  // batch, 98 KiB at 64 cues, whichever is more); it carries the
  // other threads over one that the machine holds up for a few
  // milliseconds, which on a shared machine is often.
  std::size_t record_bytes_per_thread = std::size_t{3} << 20;
  // Looks at the schedule before a waiting thread blocks; 0 blocks at once.
  int spins = 64;
  // Batches in flight per thread (at least 1): room for a thread to go on
  // while its earlier batch waits for turns.
  std::int32_t in_flight_per_thread = 2;
  // When set, counts the paths taken.
  ScheduleCounts* counts = nullptr;
  // When set, called at each step on the thread taking it (segment 0 for
  // kBatchStarts; batches are numbered within each job); a test may hold
  // the thread there. Must not throw.
  std::function<void(ScheduleStep step, std::int64_t batch,
                     std::int32_t segment)>
      pause;
};

// Simulates `subjects` subjects in each experiment of `jobs` and hands the
// sums of their records, formed exactly in subject order (with
// execution.spread, their standard deviations too, from SpreadSums folded
// beside the sums at the same turns), to `done` (with
// the job's index), in order, on the calling thread, each as soon as it is
// complete. Subjects go in batches, claimed by the threads in order, each
// batch once its InFlightBatch is free; rows go in segments, each with its
// own turn. A batch whose turn has come at a segment folds its state
// straight into the sums block by block; one that ran ahead records the
// segment and folds it when its turn comes, while its thread goes on. A
// thread that finds no batch left in one experiment starts on the next at
// once; the threads are as many as asked for, but no more than the batches
// of all the jobs together. A thread waits, spinning briefly and then blocking,
// when its claimed batch's InFlightBatch still holds an earlier batch, when its
// record budget is spent and the turn has not come, at the end of its
// share until the turns of what it recorded have come, and (the calling
// thread) until the experiment is wholly folded. Throws RunStopped once
// execution.stop is requested, and whatever `done` throws, after the
// threads have stopped.
void SimulateInOrder(
    std::span<const ExperimentJob> jobs, const RunParameters& params,
    std::int32_t subjects, const ExecutionOptions& execution,
    const std::function<void(std::size_t job, BlockCurves sums)>& done,
    const ScheduleTuning& tuning = {});

}  // namespace pkhsim

#endif  // PKHSIM_MODEL_RUN_SCHEDULE_H_
