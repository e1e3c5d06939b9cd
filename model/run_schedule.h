#ifndef PKHSIM_MODEL_RUN_SCHEDULE_H_
#define PKHSIM_MODEL_RUN_SCHEDULE_H_

// How the subjects of a run's groups are shared out over threads while
// their sums are still formed in subject order, as one thread forms them,
// and how the run holds up when the machine holds some of its threads
// back.
//
// Words as this schedule uses them:
//   batch     consecutive subjects of one group, numbered from 0 in subject
//             order, simulated together.
//   row       a block, counted across all phases from 1, as in BlockCurves.
//   segment   consecutive rows holding about equal numbers of trials.
//   task      one batch through one segment: its subjects simulated through
//             the segment's rows, their states folded into the segment's
//             sums of the batches before. Task (b, s) needs the subjects of
//             batch b as task (b, s - 1) left them and the sums of segment
//             s as task (b - 1, s) left them; it is ready once both are
//             published.
//   publish   make a task's results, the batch's subjects and the
//             segment's sums, those its successors start from. Each
//             execution of a task works on copies of its own, so a task may
//             be executed twice; the first execution to finish publishes,
//             the other's results are dropped.
//   take over execute a task another thread claimed and has not finished
//             for a while: that thread is held up (the system gave its
//             processor to another program), and what depends on the task
//             would wait for it.
//   window    the batches of a group open at once, each with its subjects'
//             memory: a batch opens once the batch a window before it is
//             done.
//   abandon   give up a run once a stop is asked for or a step fails:
//             every wait ends, the sums stay incomplete.

#include "model/floating_point_contract.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "model/simulation.h"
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
  // Executions of a task by a thread that took it over from another.
  std::atomic<std::int64_t> taken_over{0};
  // Executions that finished after another execution of their task had
  // published, their results dropped.
  std::atomic<std::int64_t> dropped{0};
  // Times a thread found no task ready and waited.
  std::atomic<std::int64_t> waits{0};
  // Of those, the waits that blocked, done spinning.
  std::atomic<std::int64_t> blocks{0};
  // Waits that ended because the run was abandoned.
  std::atomic<std::int64_t> abandoned_waits{0};
};

// Points where a test may hold a thread, to force an order of events.
enum class ScheduleStep {
  kTaskStarts,     // an execution has its task's inputs, nothing simulated
  kTaskPublished,  // the execution published, its successors readied
};

// What the schedule trades. Runs use the defaults (0: chosen by the run's
// threads, subjects and groups); tests set them so that every path is
// taken.
struct ScheduleTuning {
  // Trials a thread is made for at the least.
  std::int64_t trials_per_thread = 0;
  // Subjects of a batch (a multiple of the kernel's pass).
  std::int32_t batch_subjects = 0;
  // Segments of a group's rows, at most its rows.
  std::int32_t segments = 0;
  // Batches of a group open at once.
  std::int32_t window = 0;
  // Segments from one checkpoint of a batch's subjects to the next (1: a
  // copy at every task).
  std::int32_t checkpoint_every = 0;
  // Nanoseconds a claimed task runs before an idle thread takes it over;
  // negative: a few times the group's mean task (at least 0.2 ms); 0: at
  // once.
  std::int64_t take_over_after_ns = -1;
  // Looks for a task before a waiting thread blocks; 0 blocks at once.
  int spins = 32;
  // When set, counts the paths taken.
  ScheduleCounts* counts = nullptr;
  // When set, called at each step on the thread taking it (batches are
  // numbered within each job); a test may hold the thread there. Must not
  // throw.
  std::function<void(ScheduleStep step, std::int64_t batch,
                     std::int32_t segment)>
      pause;
};

// Simulates `subjects` subjects in each experiment of `jobs` and hands the
// sums of their records, formed exactly in subject order (with
// execution.spread, their standard deviations too, from SpreadSums folded
// beside the sums in the same order), to `done` (with the job's index), in
// order, on the calling thread, each as soon as it is complete. The tasks
// go to whichever thread is free, a thread going on with its own batch
// where it can; the jobs' tasks are taken in job order, so that a thread
// that finds none left in one job starts on the next at once, and a run of
// few subjects runs its groups side by side. The threads are as many as
// asked for, but no more than the batches of all the jobs together, nor
// than their trials give work for (a thread made and ended costs a tenth
// of a millisecond and more here). A
// thread with no task ready takes over a task another holds too long, and
// otherwise waits, spinning briefly and then blocking. Throws RunStopped
// once execution.stop is requested, and whatever `done` throws, after the
// threads have stopped.
void SimulateInOrder(
    std::span<const ExperimentJob> jobs, const RunParameters& params,
    std::int32_t subjects, const ExecutionOptions& execution,
    const std::function<void(std::size_t job, BlockCurves sums)>& done,
    const ScheduleTuning& tuning = {});

}  // namespace pkhsim

#endif  // PKHSIM_MODEL_RUN_SCHEDULE_H_
