#include "model/floating_point_contract.h"

#include "model/run_schedule.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "model/joining_thread.h"
#include "model/random_source.h"
#include "model/spread_sums.h"
#include "platform/processors.h"

namespace pkhsim {
namespace {

// Segments of a group's rows, at most: room for every thread many times
// over, and few enough that a thread's look for a ready task stays short.
constexpr std::int32_t kMostSegments = 1024;
// Segments per thread. At most one task of each segment runs at a time
// (its sums are one batch's after another's), so a group's tasks run on
// at most as many threads as it has segments; beyond one a thread, the
// others are the tasks a thread turns to while the one it would go on
// with waits for the batch before, or is held by a thread the machine
// holds up.
constexpr std::int32_t kSegmentsPerThread = 4;
// Trials of a task at the least (a batch's subjects through a segment):
// about 50 µs of a thread, so that what a task costs beyond its simulation
// (its claim, its hand-over, its sums' copy: about 1 µs) is small beside
// it, and a task taken over costs little.
constexpr double kTaskTrials = 16384;
// What a task costs besides its simulation, in trials.
constexpr double kTaskCostTrials = 400;
// Memory of a batch's subjects at most, so that a task's subjects stay
// within a processor's own caches: a task takes each subject through a
// few trials only, and a batch of a megabyte took 70 % more time for
// them than one that stays near.
constexpr std::size_t kMostBatchBytes = std::size_t{256} << 10;
// Trials a task takes each of its subjects through, at the least: a
// group of few trials a subject has fewer segments.
constexpr double kLeastSubjectTrials = 11;
// Batches of one call in a batch of a run on one thread: it has one
// segment, and larger batches copy the sums less.
constexpr std::int32_t kCallsPerBatchAlone = 4;
// Trials a subject meets from one checkpoint to the next, at the least. A
// task at a checkpoint copies its subjects, which costs about two trials
// each; a task taken over goes through the segments since the checkpoint
// again, without folding.
constexpr double kCheckpointTrials = 256;
// How long a task must have run before an idle thread takes it over, at
// the least, and in means of the group's tasks. A thread the system holds
// back is held for milliseconds; a task's time varies by a few tens of per
// cent from one to the next.
constexpr std::int64_t kLeastTakeOverNs = 200'000;
constexpr std::int64_t kTakeOverMeans = 4;
// Memory of one copy of the subjects of every batch open in a run, at
// most (a batch's subjects have one or two more copies, a checkpoint and
// those of executions under way): a group's window is no wider, and the
// groups of a run open their batches within it together, the earlier
// groups first.
constexpr std::size_t kOpenBytes = std::size_t{16} << 20;
// Nanoseconds a trial takes, to guess a group's first tasks' time by.
constexpr double kTrialNs = 4;
// Trials a thread should have to do, at the least, for a run to make it:
// about 0.1 ms of work.
constexpr double kTrialsPerThread = 1 << 15;

kernel::Kernel KernelFor(const ExecutionOptions& execution) {
  return execution.scalar_kernel ? kernel::Kernel::kScalar
                                 : kernel::FastestKernel();
}

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

template <typename T>
T RoundUp(T value, T unit) {
  return (value + unit - 1) / unit * unit;
}

// How a group is cut into tasks.
struct Shape {
  std::int32_t together;  // subjects through each block at a time
  std::int32_t batch;     // subjects of a batch, a multiple of `together`
  std::int64_t batches;
  std::int32_t segments;
  std::int32_t window;
  std::int32_t checkpoint_every;  // segments
};

Shape ShapeOf(const kernel::PreparedGroup& design, std::int32_t subjects,
              std::int32_t threads, kernel::Kernel kernel,
              const ScheduleTuning& tuning) {
  Shape shape{};
  // Passes of the fastest width, whose subjects' state stays in the
  // nearest cache (64 subjects together took a fifth more time); a batch
  // is whole passes.
  shape.together = kernel::FastestTogether(kernel);
  const std::int32_t unit = shape.together;
  const std::int32_t rows = std::max(design.row_count, 1);
  const auto trials =
      static_cast<double>(std::max<std::int64_t>(design.trials_per_subject, 1));
  const std::int32_t most_segments =
      threads == 1
          ? 1
          : std::clamp(
                std::min(
                    {rows, kMostSegments, kSegmentsPerThread * threads,
                     static_cast<std::int32_t>(trials / kLeastSubjectTrials)}),
                std::min(rows, 2), rows);
  if (tuning.batch_subjects > 0) {
    shape.batch = RoundUp(tuning.batch_subjects, unit);
  } else if (threads == 1) {
    shape.batch = kernel::SubjectsPerCall(kernel) * kCallsPerBatchAlone;
  } else {
    // Enough subjects for tasks of kTaskTrials at the most segments, within
    // kMostBatchBytes; and batches enough for two a thread, where the
    // subjects make them.
    const std::size_t unit_bytes =
        kernel::SubjectsBytes(kernel::SubjectsOf(design, kernel, unit, unit));
    const auto most = static_cast<std::int32_t>(
        std::max<std::size_t>(kMostBatchBytes / unit_bytes, 1) * unit);
    const auto wanted =
        static_cast<std::int32_t>(kTaskTrials * most_segments / trials) + 1;
    const std::int32_t share = (subjects + 2 * threads - 1) / (2 * threads);
    shape.batch = std::clamp(RoundUp(std::min(wanted, share), unit), unit,
                             std::max(most, unit));
  }
  shape.batches = (std::int64_t{subjects} + shape.batch - 1) / shape.batch;
  if (tuning.segments > 0) {
    shape.segments = std::min({tuning.segments, rows, kMostSegments});
  } else if (shape.batches == 1) {
    // One batch's segments would only run one after another.
    shape.segments = 1;
  } else {
    // Tasks of kTaskTrials; or, where few batches leave threads idle,
    // smaller ones, as many as make the batches overlap best: B batches of
    // segments of t trials each end after about (B + S - 1) · (t + c),
    // c what a task costs besides, least at S = √((B - 1) · batch trials
    // / c). At least two, so that batches overlap.
    const double batch_trials = shape.batch * trials;
    const double overlapping =
        std::sqrt(static_cast<double>(shape.batches - 1) * batch_trials /
                  kTaskCostTrials);
    shape.segments = static_cast<std::int32_t>(
        std::clamp(std::max(batch_trials / kTaskTrials, overlapping), 2.0,
                   static_cast<double>(std::max(most_segments, 2))));
    shape.segments = std::min(shape.segments, rows);
  }
  shape.checkpoint_every =
      tuning.checkpoint_every > 0
          ? tuning.checkpoint_every
          : static_cast<std::int32_t>(
                std::ceil(kCheckpointTrials * shape.segments / trials));
  const std::size_t batch_bytes = kernel::SubjectsBytes(
      kernel::SubjectsOf(design, kernel, shape.batch, shape.together));
  const std::int64_t window =
      tuning.window > 0
          ? tuning.window
          : std::min<std::int64_t>(
                2 * std::int64_t{threads} + 2,
                std::max<std::size_t>(kOpenBytes / batch_bytes, 2));
  shape.window = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(window, 1, shape.batches));
  return shape;
}

// Memory for one batch's subjects, aligned as the kernels need it.
class SubjectsMemory {
 public:
  explicit SubjectsMemory(std::size_t bytes)
      : bytes_(bytes),
        memory_(::operator new (
            bytes, std::align_val_t{kernel::kSubjectsAlignment})) {}
  ~SubjectsMemory() {
    ::operator delete (memory_, std::align_val_t{kernel::kSubjectsAlignment});
  }
  SubjectsMemory(const SubjectsMemory&) = delete;
  SubjectsMemory& operator=(const SubjectsMemory&) = delete;
  void* get() const { return memory_; }
  std::size_t bytes() const { return bytes_; }

 private:
  std::size_t bytes_;
  void* memory_;
};

// The subjects' memory of a run's tasks, free memory kept for the next
// one to need it, whichever thread and group: fresh memory costs a page
// fault for each page first written, in the system's time (memory made
// anew for every task copy of a run took a fifth of its time in them), and
// memory kept by each thread for itself would make the others make more.
// Under a lock of its own, which a task takes a few times at most.
class SpareMemory {
 public:
  // Free memory of at least `bytes`, the smallest there is, else new.
  SubjectsMemory* Take(std::size_t bytes) {
    const std::lock_guard guard(lock_);
    const auto fit = free_.lower_bound(bytes);
    if (fit != free_.end()) {
      SubjectsMemory* memory = fit->second;
      free_.erase(fit);
      return memory;
    }
    made_.push_back(std::make_unique<SubjectsMemory>(bytes));
    return made_.back().get();
  }
  void Give(SubjectsMemory* memory) {
    const std::lock_guard guard(lock_);
    free_.emplace(memory->bytes(), memory);
  }

 private:
  std::mutex lock_;
  std::vector<std::unique_ptr<SubjectsMemory>> made_;
  std::multimap<std::size_t, SubjectsMemory*> free_;  // by size
};

// The sums of one segment's rows (counted from 1 within the segment) after
// some batch: the means' and, with the spread, the spread's.
struct SegmentSums {
  BlockCurves curves;
  std::unique_ptr<SpreadSums> spread;
};

// A thread's free memory for one group's segments' sums (small, and of
// sizes of their own). Memory given back by one thread may have been
// taken by another: a pool holds what its thread gave back, and what it
// made, which it frees with the group.
struct Pool {
  std::vector<std::vector<SegmentSums*>> sums;  // per segment
  std::vector<std::unique_ptr<SegmentSums>> made_sums;
};

// A task a thread is to execute.
struct TaskRef {
  std::size_t job;
  std::int64_t batch;
  std::int32_t segment;
};

// What a thread is executing, for the others to see: the task packed into
// one word (0 for none) and when it began.
struct alignas(64) Running {
  std::atomic<std::uint64_t> task{0};
  std::atomic<std::int64_t> since{0};
};

std::uint64_t Pack(const TaskRef& t) {
  return (static_cast<std::uint64_t>(t.job) + 1) << 48 |
         static_cast<std::uint64_t>(t.batch) << 16 |
         static_cast<std::uint64_t>(t.segment);
}

TaskRef Unpack(std::uint64_t word) {
  return {static_cast<std::size_t>(word >> 48) - 1,
          static_cast<std::int64_t>((word >> 16) & 0xffffffffU),
          static_cast<std::int32_t>(word & 0xffffU)};
}

class ScheduledRun;

// One group's tasks and sums.
//
// A task (b, s) goes through these states:
//   waiting    its batch's subjects (task (b, s - 1)) or its segment's sums
//              (task (b - 1, s)) not yet published, or its batch not yet
//              open.
//   ready      both published and the batch open: whichever thread
//              published the later of the two (or opened the batch) made it
//              ready, once (`readied`), and either went on with it itself
//              (its own batch's next segment) or set its segment's bit in
//              `ready_`, where any thread claims it.
//   executing  a thread claimed it; it reads the published subjects and
//              sums, works on copies of its own, and publishes them when
//              it has done, unless another execution did so first. A thread
//              that finds nothing ready may execute a task another thread
//              has been executing for too long (that thread is held up);
//              each execution counts itself in the task's gate.
//   published  the first execution to finish set the gate's published bit:
//              its subjects and sums are the batch's and the segment's.
//              Once every execution has left the gate, the last one to leave
//              gives the task's inputs back, which nothing reads any more.
//
// Invariants:
//   - turn s (the number of batches whose sums of segment s are published)
//     only grows, by one, and only the execution that publishes task
//     (turn, s) moves it: so each segment's sums are one batch's after
//     another's, each batch's subjects in order: the sums one thread forms.
//   - progress of batch b only grows, by one, and only the execution that
//     publishes task (b, progress) moves it.
//   - Published memory is never written: every execution works on memory of
//     its own, and an execution's inputs stay unchanged until every
//     execution of its task has left.
//   - A gate holds its batch's number: an execution of a batch that is
//     done cannot enter the gate of the batch after it in the same window
//     slot.
//   - Each of the two publications a task waits for, after its store,
//     looks at the other (both sequentially consistent, a Dekker pair), so
//     that at least one sees both and makes the task ready; `readied` lets
//     only one do it.
class Job {
 public:
  Job(ScheduledRun& run, std::size_t index, const ExperimentJob& job,
      const RunParameters& params, std::int32_t subjects, std::int32_t threads,
      const ExecutionOptions& execution, const ScheduleTuning& tuning);

  // Claims a ready task from the bits, the latest segment first (so the
  // earliest batch, which holds the window longest); false when none.
  bool Claim(TaskRef& task);
  // Whether `task` is executing, published by none yet, with no execution
  // but the one that claimed it.
  bool HeldAlone(const TaskRef& task) const;
  // Whether a ready task waits to be claimed.
  bool HasReady() const {
    for (const std::atomic<std::uint64_t>& word : ready_) {
      if (word.load(std::memory_order_seq_cst) != 0) return true;
    }
    return false;
  }
  // Executes `task` on thread `thread`; returns the task its thread goes
  // on with, if it made one ready that it can take at once.
  std::optional<TaskRef> Execute(std::size_t thread, const TaskRef& task,
                                 bool taken_over);

  bool Complete() const {
    return finished_segments_.load(std::memory_order_acquire) == segments_;
  }

  // How long a claimed task runs before it is taken over.
  std::int64_t TakeOverAfterNs() const;

  BlockCurves& curves() { return curves_; }
  const SpreadSums* spread() const { return spread_.get(); }
  // Tells of the end of the group if the last report did not.
  void ReportEnd();

 private:
  static constexpr std::uint64_t kCountBits = 31;
  static constexpr std::uint64_t kPublished = std::uint64_t{1} << kCountBits;
  static constexpr std::uint64_t kCount = kPublished - 1;

  struct Task {
    // batch << 32 | kPublished | executions inside
    std::atomic<std::uint64_t> gate{0};
    // The latest batch made ready at this task's place; only grows.
    std::atomic<std::int64_t> readied{-1};
    // The subjects the execution that published left, set before it leaves.
    std::atomic<SubjectsMemory*> output{nullptr};
  };
  struct alignas(64) Slot {
    std::atomic<std::int64_t> batch{-1};  // the batch open in it, if any
    std::atomic<std::int32_t> progress{0};
    std::atomic<SubjectsMemory*> subjects{nullptr};  // after `progress`
    std::atomic<std::int32_t> drained{0};            // tasks left by all
    std::unique_ptr<Task[]> tasks;
    // Per checkpoint, from the second (the first is the batch's start):
    // the subjects as the segment before it left them, and the tasks from
    // it to the next not yet left by all, which may start from it.
    std::unique_ptr<std::atomic<SubjectsMemory*>[]> checkpoints;
    std::unique_ptr<std::atomic<std::int32_t>[]> checkpoint_users;
    bool taken = false;  // a batch opened, not done; under the run's lock
  };
  struct alignas(64) Segment {
    std::atomic<std::int64_t> turn{0};
    std::atomic<SegmentSums*> sums{nullptr};  // turn's batch - 1's
  };

  // Folds a task's blocks into its segment's sums.
  class Sink final : public kernel::BlockSink {
   public:
    Sink(const Job& job, SegmentSums& sums, std::int32_t first_row,
         bool first_batch)
        : cues_(job.design_.cue_count),
          sums_(sums),
          before_(first_row - 1),
          first_batch_(first_batch) {}
    void Put(std::int32_t row, std::int32_t first, std::int32_t count,
             const kernel::CueValues* values) override {
      const std::int32_t local = row - before_;
      kernel::FoldStates(cues_, local, values, count, sums_.curves);
      if (sums_.spread) {
        sums_.spread->Fold(local, values, count, first_batch_ && first == 0);
      }
    }

   private:
    std::int32_t cues_;
    SegmentSums& sums_;
    std::int32_t before_;
    bool first_batch_;
  };

  // Takes blocks whose sums another execution folded.
  class Replay final : public kernel::BlockSink {
   public:
    void Put(std::int32_t, std::int32_t, std::int32_t,
             const kernel::CueValues*) override {}
  };

  Slot& SlotOf(std::int64_t batch) {
    return slots_[static_cast<std::size_t>(batch % window_)];
  }
  const Slot& SlotOf(std::int64_t batch) const {
    return slots_[static_cast<std::size_t>(batch % window_)];
  }
  std::int32_t FirstRow(std::int32_t segment) const {
    return first_rows_[static_cast<std::size_t>(segment)];
  }
  std::int32_t LastRow(std::int32_t segment) const {
    return first_rows_[static_cast<std::size_t>(segment) + 1] - 1;
  }
  kernel::Subjects SubjectsOf(std::int64_t batch) const {
    const std::int64_t first = batch * batch_;
    return kernel::SubjectsOf(design_, kernel_,
                              static_cast<std::int32_t>(std::min<std::int64_t>(
                                  batch_, subjects_ - first)),
                              together_);
  }

  // Splits rows 1 to R into `segments` of about equal trials (fewer when
  // rows are long).
  void SplitRows(std::int32_t segments);
  // Opens `batch` in its slot, the slot's earlier batch done.
  void Open(std::int64_t batch);

 public:
  // The run's opening of batches, under its lock: the memory of a batch's
  // subjects; whether the next batch may open (one is left, its slot
  // free: the batch a window before it done); opening it; a batch done.
  std::size_t subjects_bytes() const { return subjects_bytes_; }
  bool MayOpen() const {
    return next_open_ < batches_ &&
           !slots_[static_cast<std::size_t>(next_open_ % window_)].taken;
  }
  void OpenNext() {
    slots_[static_cast<std::size_t>(next_open_ % window_)].taken = true;
    Open(next_open_++);
  }
  void Freed(std::int64_t batch) { SlotOf(batch).taken = false; }

 private:
  // Makes `task` ready unless someone did; true for the one who does.
  bool MakeReady(std::int64_t batch, std::int32_t segment);
  // Sets the bit of a task made ready, for any thread to claim.
  void Offer(std::int32_t segment);
  bool Enter(std::int64_t batch, std::int32_t segment);
  // Leaves the gate; the last to leave a published task gives its inputs
  // back (into its thread's) and, the batch's last, opens the window's next.
  void Leave(std::int64_t batch, std::int32_t segment, SubjectsMemory* subjects,
             SegmentSums* sums, std::size_t thread);
  // Memory for a batch's subjects, and memory given back: the run's.
  SubjectsMemory* TakeSubjects();
  void GiveSubjects(SubjectsMemory* memory);
  SegmentSums* TakeSums(Pool& pool, std::int32_t segment);
  // The published results of task (batch, segment): the successors'
  // inputs, or the group's sums.
  std::optional<TaskRef> Publish(std::size_t thread, std::int64_t batch,
                                 std::int32_t segment, SubjectsMemory* subjects,
                                 bool own, SegmentSums* sums);
  void Progress();

  ScheduledRun& run_;
  const std::size_t index_;
  const std::int32_t experiment_;
  const kernel::PreparedGroup& design_;
  const RunParameters& params_;
  const std::uint64_t first_state_;
  const std::int32_t subjects_;
  const ExecutionOptions& execution_;
  const ScheduleTuning& tuning_;
  const kernel::Kernel kernel_;
  const Shape shape_;
  const std::int32_t together_;
  const std::int32_t batch_;
  const std::int64_t batches_;
  const std::int32_t window_;
  std::int32_t segments_ = 0;
  // Segments from one checkpoint to the next: a task at a checkpoint
  // works on a copy of its batch's subjects, which stays as it was for a
  // task after it that is taken over to start from; the others work on
  // the batch's subjects as they are.
  std::int32_t checkpoint_every_ = 1;
  std::int32_t checkpoints_ = 1;
  std::vector<std::int32_t> first_rows_;  // and one past the last
  std::size_t subjects_bytes_ = 0;
  std::unique_ptr<Slot[]> slots_;
  std::unique_ptr<Segment[]> segment_;
  std::vector<std::atomic<std::uint64_t>> ready_;  // a bit per segment
  std::vector<Pool> pools_;                        // per thread
  std::int64_t next_open_ = 0;  // under the run's lock of opening
  BlockCurves curves_;
  std::unique_ptr<SpreadSums> spread_;
  std::atomic<std::int32_t> finished_segments_{0};
  // The tasks published and their time, for TakeOverAfterNs.
  std::atomic<std::int64_t> tasks_done_{0};
  std::atomic<std::int64_t> tasks_ns_{0};
  std::mutex progress_lock_;
  std::int32_t reported_ = 0;  // under progress_lock_
};

// The threads of a run, and what they share: the jobs, what each thread
// executes, and their waits.
//
// Who wakes whom: a thread that offers a task wakes one waiting thread, a
// group done or the run abandoned wakes all; a thread waits for a change
// of `events_`, counted in `sleepers_` first and then looking once more
// for a task, so that no offer slips past (a Dekker pair with the offer's
// bit and count). Waits also end after a while of their own, so that a
// task held too long is taken over even when nothing else happens.
class ScheduledRun {
 public:
  ScheduledRun(std::span<const ExperimentJob> jobs, const RunParameters& params,
               std::int32_t subjects, std::int32_t threads,
               const ExecutionOptions& execution, const ScheduleTuning& tuning);

  // Thread `thread`'s share: executes tasks until every job is done, or
  // the run is abandoned. The calling thread (`hand_over` set) hands each
  // job over as it is done, in order, and returns once it has handed
  // them all.
  void Work(std::size_t thread,
            const std::function<void(std::size_t job)>* hand_over);

  // Hands the jobs complete over, in order, up to the first that is not;
  // true once all are handed over.
  bool HandOverComplete(const std::function<void(std::size_t job)>& hand_over) {
    while (handed_ < jobs_.size() && jobs_[handed_]->Complete()) {
      hand_over(handed_);
      ++handed_;
    }
    return handed_ == jobs_.size();
  }

  // Opens batches of the jobs, in job order, as long as they have some to
  // open and the memory of those open stays within kOpenBytes (but for a
  // first batch, however large). Each job opens its batches in order, so
  // that every batch open can go on: those it waits for are open or done.
  void OpenBatches();
  // `job`'s `batch` is done: its memory and slot are free.
  void BatchDone(Job& job, std::int64_t batch);

  void Abandon() {
    abandoned_.store(true, std::memory_order_seq_cst);
    Wake(true);
  }
  bool abandoned() const { return abandoned_.load(std::memory_order_seq_cst); }
  // Wakes one waiting thread, or all.
  void Wake(bool all);
  Job& job(std::size_t j) { return *jobs_[j]; }

  void Count(std::atomic<std::int64_t> ScheduleCounts::*count) {
    if (tuning_.counts != nullptr) {
      (tuning_.counts->*count).fetch_add(1, std::memory_order_relaxed);
    }
  }
  void Pause(ScheduleStep step, std::int64_t batch, std::int32_t segment) {
    if (tuning_.pause) tuning_.pause(step, batch, segment);
  }
  Running& running(std::size_t thread) { return running_[thread]; }
  SpareMemory& spare() { return spare_; }

 private:
  // A task for `thread`: one claimed in job order, else one held too long.
  std::optional<TaskRef> Find(std::size_t thread, bool& taken_over);
  bool AllComplete() const;
  void Wait(int& looks, const std::function<void(std::size_t job)>* hand_over);

  const ScheduleTuning& tuning_;
  const ExecutionOptions& execution_;
  std::vector<RunParameters> params_;  // per job
  std::unique_ptr<Running[]> running_;
  // Declared before the jobs, which hold pointers into it, so that it
  // goes after them.
  SpareMemory spare_;
  std::vector<std::unique_ptr<Job>> jobs_;
  std::size_t threads_;
  std::size_t handed_ = 0;                  // the calling thread's
  std::atomic<std::size_t> first_open_{0};  // jobs before it are complete
  std::atomic<bool> abandoned_{false};
  alignas(64) std::atomic<std::uint64_t> events_{0};
  std::atomic<std::int32_t> sleepers_{0};
  std::mutex idle_lock_;
  std::condition_variable idle_;
  std::mutex open_lock_;
  std::size_t open_bytes_ = 0;  // under open_lock_
};

Job::Job(ScheduledRun& run, std::size_t index, const ExperimentJob& job,
         const RunParameters& params, std::int32_t subjects,
         std::int32_t threads, const ExecutionOptions& execution,
         const ScheduleTuning& tuning)
    : run_(run),
      index_(index),
      experiment_(job.experiment),
      design_(job.design),
      params_(params),
      first_state_(job.first_state),
      subjects_(subjects),
      execution_(execution),
      tuning_(tuning),
      kernel_(KernelFor(execution)),
      shape_(ShapeOf(job.design, subjects, threads, kernel_, tuning)),
      together_(shape_.together),
      batch_(shape_.batch),
      batches_(shape_.batches),
      window_(shape_.window),
      ready_(static_cast<std::size_t>(
          (std::min(shape_.segments, kMostSegments) + 63) / 64)),
      pools_(static_cast<std::size_t>(threads)),
      curves_(job.design.cue_count, job.design.row_count),
      spread_(execution.spread ? std::make_unique<SpreadSums>(
                                     job.design.cue_count, job.design.compounds,
                                     job.design.row_count)
                               : nullptr) {
  SplitRows(shape_.segments);
  checkpoint_every_ = std::clamp(shape_.checkpoint_every, 1, segments_);
  checkpoints_ = (segments_ + checkpoint_every_ - 1) / checkpoint_every_;
  subjects_bytes_ = kernel::SubjectsBytes(SubjectsOf(0));
  for (Pool& pool : pools_) {
    pool.sums.resize(static_cast<std::size_t>(segments_));
  }
  slots_ = std::make_unique<Slot[]>(static_cast<std::size_t>(window_));
  for (std::int32_t w = 0; w < window_; ++w) {
    Slot& slot = slots_[static_cast<std::size_t>(w)];
    slot.tasks = std::make_unique<Task[]>(static_cast<std::size_t>(segments_));
    slot.checkpoints = std::make_unique<std::atomic<SubjectsMemory*>[]>(
        static_cast<std::size_t>(checkpoints_));
    slot.checkpoint_users = std::make_unique<std::atomic<std::int32_t>[]>(
        static_cast<std::size_t>(checkpoints_));
  }
  segment_ = std::make_unique<Segment[]>(static_cast<std::size_t>(segments_));
}

void Job::SplitRows(std::int32_t wanted) {
  const std::int32_t rows = design_.row_count;
  const auto trials = static_cast<double>(
      std::max<std::int64_t>(design_.trials_per_subject, 1));
  first_rows_.clear();
  double before = 0;  // trials of the rows before
  std::int32_t row = 1;
  std::int32_t last_segment = -1;
  for (const kernel::Phase& phase : design_.phases) {
    for (std::int32_t b = 0; b < phase.block_count; ++b, ++row) {
      const auto segment = static_cast<std::int32_t>(
          std::min<double>(wanted - 1, before / trials * wanted));
      if (segment != last_segment) {
        first_rows_.push_back(row);
        last_segment = segment;
      }
      before += phase.trial_type_count;
    }
  }
  if (first_rows_.empty()) first_rows_.push_back(1);
  first_rows_.push_back(rows + 1);
  segments_ = static_cast<std::int32_t>(first_rows_.size()) - 1;
}

void Job::Open(std::int64_t batch) {
  Slot& slot = SlotOf(batch);
  for (std::int32_t s = 0; s < segments_; ++s) {
    slot.tasks[static_cast<std::size_t>(s)].gate.store(
        static_cast<std::uint64_t>(batch) << 32, std::memory_order_relaxed);
  }
  for (std::int32_t c = 0; c < checkpoints_; ++c) {
    slot.checkpoints[static_cast<std::size_t>(c)].store(
        nullptr, std::memory_order_relaxed);
    slot.checkpoint_users[static_cast<std::size_t>(c)].store(
        std::min(checkpoint_every_, segments_ - c * checkpoint_every_),
        std::memory_order_relaxed);
  }
  slot.progress.store(0, std::memory_order_relaxed);
  slot.subjects.store(nullptr, std::memory_order_relaxed);
  slot.drained.store(0, std::memory_order_relaxed);
  slot.batch.store(batch, std::memory_order_seq_cst);
  // Its first task waits for the batch before it alone.
  if (segment_[0].turn.load(std::memory_order_seq_cst) == batch &&
      MakeReady(batch, 0)) {
    Offer(0);
  }
}

bool Job::MakeReady(std::int64_t batch, std::int32_t segment) {
  std::atomic<std::int64_t>& readied =
      SlotOf(batch).tasks[static_cast<std::size_t>(segment)].readied;
  std::int64_t seen = readied.load(std::memory_order_seq_cst);
  while (seen < batch) {
    if (readied.compare_exchange_weak(seen, batch, std::memory_order_seq_cst)) {
      return true;
    }
  }
  return false;
}

void Job::Offer(std::int32_t segment) {
  ready_[static_cast<std::size_t>(segment / 64)].fetch_or(
      std::uint64_t{1} << (segment % 64), std::memory_order_seq_cst);
  run_.Wake(false);
}

bool Job::Claim(TaskRef& task) {
  for (std::size_t w = ready_.size(); w-- > 0;) {
    std::uint64_t bits = ready_[w].load(std::memory_order_relaxed);
    while (bits != 0) {
      const int bit = 63 - std::countl_zero(bits);
      if (ready_[w].compare_exchange_weak(bits,
                                          bits & ~(std::uint64_t{1} << bit),
                                          std::memory_order_seq_cst)) {
        const auto segment = static_cast<std::int32_t>(w * 64) + bit;
        // The bit stands for the segment's turn, which only the task
        // claimed here moves on.
        task = {index_, segment_[segment].turn.load(std::memory_order_seq_cst),
                segment};
        return true;
      }
    }
  }
  return false;
}

bool Job::HeldAlone(const TaskRef& task) const {
  const std::uint64_t gate = SlotOf(task.batch)
                                 .tasks[static_cast<std::size_t>(task.segment)]
                                 .gate.load(std::memory_order_seq_cst);
  return gate == (static_cast<std::uint64_t>(task.batch) << 32 | 1);
}

bool Job::Enter(std::int64_t batch, std::int32_t segment) {
  std::atomic<std::uint64_t>& gate =
      SlotOf(batch).tasks[static_cast<std::size_t>(segment)].gate;
  std::uint64_t seen = gate.load(std::memory_order_seq_cst);
  for (;;) {
    if ((seen >> 32) != static_cast<std::uint64_t>(batch) ||
        (seen & kPublished) != 0) {
      return false;
    }
    if (gate.compare_exchange_weak(seen, seen + 1, std::memory_order_seq_cst)) {
      return true;
    }
  }
}

void Job::Leave(std::int64_t batch, std::int32_t segment,
                SubjectsMemory* subjects, SegmentSums* sums,
                std::size_t thread) {
  Pool& pool = pools_[thread];
  Slot& slot = SlotOf(batch);
  const std::uint64_t before =
      slot.tasks[static_cast<std::size_t>(segment)].gate.fetch_sub(
          1, std::memory_order_seq_cst);
  if ((before & kPublished) == 0 || (before & kCount) != 1) return;
  // The last out of a published task: its inputs are read no more. At a
  // checkpoint the subjects are the checkpoint's, given back once no task
  // may start from them; elsewhere they are the batch's own, given back
  // unless they are what it goes on with.
  const Task& task = slot.tasks[static_cast<std::size_t>(segment)];
  if (sums != nullptr) {
    pool.sums[static_cast<std::size_t>(segment)].push_back(sums);
  }
  if (subjects != nullptr && segment % checkpoint_every_ != 0 &&
      (segment + 1 == segments_ ||
       task.output.load(std::memory_order_seq_cst) != subjects)) {
    GiveSubjects(subjects);
  }
  const auto group = static_cast<std::size_t>(segment / checkpoint_every_);
  if (group > 0 && slot.checkpoint_users[group].fetch_sub(
                       1, std::memory_order_seq_cst) == 1) {
    GiveSubjects(slot.checkpoints[group].load(std::memory_order_seq_cst));
  }
  if (slot.drained.fetch_add(1, std::memory_order_seq_cst) + 1 == segments_) {
    run_.BatchDone(*this, batch);
  }
}

SubjectsMemory* Job::TakeSubjects() {
  return run_.spare().Take(subjects_bytes_);
}

void Job::GiveSubjects(SubjectsMemory* memory) { run_.spare().Give(memory); }

SegmentSums* Job::TakeSums(Pool& pool, std::int32_t segment) {
  std::vector<SegmentSums*>& free =
      pool.sums[static_cast<std::size_t>(segment)];
  if (!free.empty()) {
    SegmentSums* sums = free.back();
    free.pop_back();
    return sums;
  }
  pool.made_sums.push_back(std::make_unique<SegmentSums>());
  return pool.made_sums.back().get();
}

std::optional<TaskRef> Job::Execute(std::size_t thread, const TaskRef& task,
                                    bool taken_over) {
  const std::int64_t b = task.batch;
  const std::int32_t s = task.segment;
  Slot& slot = SlotOf(b);
  // Read before entering: entered, the task was not published before, so
  // these are still its inputs, and stay so while this execution is inside.
  SubjectsMemory* in_subjects =
      s > 0 ? slot.subjects.load(std::memory_order_seq_cst) : nullptr;
  SegmentSums* in_sums =
      b > 0 ? segment_[s].sums.load(std::memory_order_seq_cst) : nullptr;
  const std::int32_t from = s - s % checkpoint_every_;  // the checkpoint
  SubjectsMemory* checkpoint =
      taken_over && from > 0 && from < s
          ? slot.checkpoints[static_cast<std::size_t>(from / checkpoint_every_)]
                .load(std::memory_order_seq_cst)
          : nullptr;
  if (!Enter(b, s)) return std::nullopt;
  Pool& pool = pools_[thread];
  Running& running = run_.running(thread);
  const std::int64_t start = NowNs();
  running.since.store(start, std::memory_order_relaxed);
  running.task.store(Pack(task), std::memory_order_release);
  if (taken_over) run_.Count(&ScheduleCounts::taken_over);
  run_.Pause(ScheduleStep::kTaskStarts, b, s);

  const kernel::Subjects subjects = SubjectsOf(b);
  // The subjects this execution takes on: the batch's own, as they are; at
  // a checkpoint, a copy; taken over, a copy of the checkpoint (or a fresh
  // start), taken again through the segments since, whose sums are folded.
  SubjectsMemory* out_subjects = in_subjects;
  const bool own = s == from || taken_over;
  if (own) {
    out_subjects = TakeSubjects();
    const SubjectsMemory* source = s == from ? in_subjects : checkpoint;
    if (source == nullptr) {
      kernel::StartSubjects(
          subjects, params_,
          first_state_ + RandomSource::kIncrement * design_.draws_per_subject *
                             static_cast<std::uint64_t>(b * batch_),
          out_subjects->get());
    } else {
      kernel::CopySubjects(subjects, source->get(), out_subjects->get());
    }
    if (from < s) {
      Replay replay;
      kernel::AdvanceSubjects(subjects, params_, out_subjects->get(),
                              FirstRow(from), FirstRow(s) - 1, replay);
    }
  }
  SegmentSums* out_sums = TakeSums(pool, s);
  if (in_sums != nullptr) {
    out_sums->curves = in_sums->curves;
    if (in_sums->spread && out_sums->spread) {
      *out_sums->spread = *in_sums->spread;
    } else if (in_sums->spread) {
      out_sums->spread = std::make_unique<SpreadSums>(*in_sums->spread);
    }
  } else {
    const std::int32_t rows = LastRow(s) - FirstRow(s) + 1;
    out_sums->curves = BlockCurves(design_.cue_count, rows);
    if (spread_) {
      out_sums->spread = std::make_unique<SpreadSums>(design_.cue_count,
                                                      design_.compounds, rows);
    }
  }
  Sink sink(*this, *out_sums, FirstRow(s), b == 0);
  kernel::AdvanceSubjects(subjects, params_, out_subjects->get(), FirstRow(s),
                          LastRow(s), sink);
  running.task.store(0, std::memory_order_release);

  std::optional<TaskRef> next;
  const std::uint64_t before =
      slot.tasks[static_cast<std::size_t>(s)].gate.fetch_or(
          kPublished, std::memory_order_seq_cst);
  if ((before & kPublished) == 0) {
    tasks_ns_.fetch_add(NowNs() - start, std::memory_order_relaxed);
    tasks_done_.fetch_add(1, std::memory_order_relaxed);
    next = Publish(thread, b, s, out_subjects, own, out_sums);
  } else {
    // Dropped; the batch's own subjects, worked on as they were, are the
    // inputs the last to leave gives back.
    run_.Count(&ScheduleCounts::dropped);
    if (own) GiveSubjects(out_subjects);
    pool.sums[static_cast<std::size_t>(s)].push_back(out_sums);
  }
  Leave(b, s, in_subjects, in_sums, thread);
  return next;
}

std::optional<TaskRef> Job::Publish(std::size_t thread, std::int64_t b,
                                    std::int32_t s, SubjectsMemory* subjects,
                                    bool own, SegmentSums* sums) {
  Pool& pool = pools_[thread];
  Slot& slot = SlotOf(b);
  const bool last_batch = b + 1 == batches_;
  const bool last_segment = s + 1 == segments_;
  if (last_batch) {
    // The group's sums of the segment's rows.
    const std::int32_t first = FirstRow(s);
    const std::int32_t rows = LastRow(s) - first + 1;
    const std::size_t cells = static_cast<std::size_t>(design_.cue_count) *
                              static_cast<std::size_t>(rows);
    std::copy_n(&sums->curves.v_net(1, 1), cells, &curves_.v_net(1, first));
    std::copy_n(&sums->curves.alpha(1, 1), cells, &curves_.alpha(1, first));
    if (spread_) spread_->SetRows(first, *sums->spread);
    pool.sums[static_cast<std::size_t>(s)].push_back(sums);
  } else {
    segment_[s].sums.store(sums, std::memory_order_seq_cst);
  }
  segment_[s].turn.store(b + 1, std::memory_order_seq_cst);
  slot.tasks[static_cast<std::size_t>(s)].output.store(
      subjects, std::memory_order_seq_cst);
  if (last_segment) {
    // Read no more; the batch's own, worked on as they were, are the
    // inputs the last to leave gives back.
    if (own) GiveSubjects(subjects);
  } else {
    if ((s + 1) % checkpoint_every_ == 0) {
      slot.checkpoints[static_cast<std::size_t>((s + 1) / checkpoint_every_)]
          .store(subjects, std::memory_order_seq_cst);
    }
    slot.subjects.store(subjects, std::memory_order_seq_cst);
  }
  slot.progress.store(s + 1, std::memory_order_seq_cst);
  if (last_batch &&
      finished_segments_.fetch_add(1, std::memory_order_acq_rel) + 1 ==
          segments_) {
    run_.Wake(true);
  }
  // After the count: a report of every subject done then means the sums
  // are complete, so a stop asked for from it cannot abandon them.
  if (last_segment) Progress();

  // The batch after, at this segment: waiting for these sums alone, or for
  // its own subjects too.
  if (!last_batch) {
    const Slot& after = SlotOf(b + 1);
    if (after.batch.load(std::memory_order_seq_cst) == b + 1 &&
        after.progress.load(std::memory_order_seq_cst) == s &&
        MakeReady(b + 1, s)) {
      Offer(s);
    }
  }
  std::optional<TaskRef> next;
  // This batch's next segment, which this thread goes on with.
  if (!last_segment &&
      segment_[s + 1].turn.load(std::memory_order_seq_cst) == b &&
      MakeReady(b, s + 1)) {
    next = TaskRef{index_, b, s + 1};
  }
  run_.Pause(ScheduleStep::kTaskPublished, b, s);
  return next;
}

std::int64_t Job::TakeOverAfterNs() const {
  if (tuning_.take_over_after_ns >= 0) return tuning_.take_over_after_ns;
  const std::int64_t done = tasks_done_.load(std::memory_order_relaxed);
  const double mean =
      done > 0
          ? static_cast<double>(tasks_ns_.load(std::memory_order_relaxed)) /
                static_cast<double>(done)
          : kTrialNs * static_cast<double>(design_.trials_per_subject) *
                batch_ / segments_;
  return std::max(kLeastTakeOverNs,
                  static_cast<std::int64_t>(kTakeOverMeans * mean));
}

void Job::Progress() {
  if (!execution_.on_progress) return;
  // Batches whose every segment is published: those before the last
  // segment's turn.
  const std::int64_t done =
      segment_[segments_ - 1].turn.load(std::memory_order_seq_cst);
  const auto subjects = static_cast<std::int32_t>(
      std::min<std::int64_t>(done * batch_, subjects_));
  const std::lock_guard guard(progress_lock_);
  if (subjects <= reported_) return;
  reported_ = subjects;
  execution_.on_progress(
      {experiment_, subjects,
       static_cast<double>(subjects) / static_cast<double>(subjects_)});
}

void Job::ReportEnd() {
  const std::lock_guard guard(progress_lock_);
  if (reported_ < subjects_ && execution_.on_progress) {
    execution_.on_progress({experiment_, subjects_, 1.0});
  }
}

ScheduledRun::ScheduledRun(std::span<const ExperimentJob> jobs,
                           const RunParameters& params, std::int32_t subjects,
                           std::int32_t threads,
                           const ExecutionOptions& execution,
                           const ScheduleTuning& tuning)
    : tuning_(tuning),
      execution_(execution),
      params_(jobs.size(), params),
      running_(std::make_unique<Running[]>(static_cast<std::size_t>(threads))),
      threads_(static_cast<std::size_t>(threads)) {
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    if (jobs[j].model) params_[j].model = *jobs[j].model;
  }
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    jobs_.push_back(std::make_unique<Job>(
        *this, j, jobs[j], params_[j], subjects, threads, execution, tuning));
  }
  OpenBatches();
}

void ScheduledRun::OpenBatches() {
  const std::lock_guard guard(open_lock_);
  for (const std::unique_ptr<Job>& job : jobs_) {
    while (job->MayOpen() &&
           (open_bytes_ == 0 ||
            open_bytes_ + job->subjects_bytes() <= kOpenBytes)) {
      open_bytes_ += job->subjects_bytes();
      job->OpenNext();
    }
  }
}

void ScheduledRun::BatchDone(Job& job, std::int64_t batch) {
  {
    const std::lock_guard guard(open_lock_);
    open_bytes_ -= job.subjects_bytes();
    job.Freed(batch);
  }
  OpenBatches();
}

void ScheduledRun::Wake(bool all) {
  events_.fetch_add(1, std::memory_order_seq_cst);
  // With nobody waiting this costs one load of a quiet line.
  if (sleepers_.load(std::memory_order_seq_cst) == 0) return;
  { const std::lock_guard guard(idle_lock_); }
  if (all) {
    idle_.notify_all();
  } else {
    idle_.notify_one();
  }
}

bool ScheduledRun::AllComplete() const {
  for (std::size_t j = first_open_.load(std::memory_order_acquire);
       j < jobs_.size(); ++j) {
    if (!jobs_[j]->Complete()) return false;
  }
  return true;
}

std::optional<TaskRef> ScheduledRun::Find(std::size_t thread,
                                          bool& taken_over) {
  std::size_t first = first_open_.load(std::memory_order_acquire);
  while (first < jobs_.size() && jobs_[first]->Complete()) {
    // Any thread may move the hint on; it only grows.
    first_open_.compare_exchange_strong(first, first + 1,
                                        std::memory_order_acq_rel);
    first = first_open_.load(std::memory_order_acquire);
  }
  TaskRef task{};
  for (std::size_t j = first; j < jobs_.size(); ++j) {
    if (jobs_[j]->Claim(task)) {
      taken_over = false;
      return task;
    }
  }
  // None ready: the task held longest past its job's time, if any.
  const std::int64_t now = NowNs();
  std::optional<TaskRef> oldest;
  std::int64_t oldest_since = now;
  for (std::size_t t = 0; t < threads_; ++t) {
    if (t == thread) continue;
    const std::uint64_t word = running_[t].task.load(std::memory_order_acquire);
    if (word == 0) continue;
    const std::int64_t since =
        running_[t].since.load(std::memory_order_relaxed);
    if (running_[t].task.load(std::memory_order_acquire) != word) continue;
    const TaskRef held = Unpack(word);
    if (since >= oldest_since ||
        now - since < jobs_[held.job]->TakeOverAfterNs() ||
        !jobs_[held.job]->HeldAlone(held)) {
      continue;
    }
    oldest = held;
    oldest_since = since;
  }
  taken_over = oldest.has_value();
  return oldest;
}

void ScheduledRun::Wait(int& looks,
                        const std::function<void(std::size_t job)>* hand_over) {
  if (looks == 0) Count(&ScheduleCounts::waits);
  if (looks++ < tuning_.spins) {
    std::this_thread::yield();
    return;
  }
  // Blocks until something changes, or a while passes in which a task may
  // come to be held too long. Counted first, then looked at again, so
  // that no offer slips past.
  const std::uint64_t seen = events_.load(std::memory_order_seq_cst);
  sleepers_.fetch_add(1, std::memory_order_seq_cst);
  bool change = abandoned() || AllComplete() ||
                (hand_over != nullptr && handed_ < jobs_.size() &&
                 jobs_[handed_]->Complete());
  std::int64_t after = kLeastTakeOverNs;
  for (std::size_t j = first_open_.load(std::memory_order_acquire);
       !change && j < jobs_.size(); ++j) {
    change = jobs_[j]->HasReady();
    after = std::min(after, jobs_[j]->TakeOverAfterNs());
  }
  if (!change) {
    Count(&ScheduleCounts::blocks);
    std::unique_lock guard(idle_lock_);
    idle_.wait_for(
        guard, std::chrono::nanoseconds(std::max<std::int64_t>(after, 1000)),
        [&] { return events_.load(std::memory_order_seq_cst) != seen; });
  }
  sleepers_.fetch_sub(1, std::memory_order_seq_cst);
  if (abandoned() || execution_.stop.stop_requested()) {
    Count(&ScheduleCounts::abandoned_waits);
  }
}

void ScheduledRun::Work(std::size_t thread,
                        const std::function<void(std::size_t job)>* hand_over) {
  std::optional<TaskRef> next;
  int looks = 0;
  for (;;) {
    if (abandoned()) return;
    // Looked at between tasks, and by a thread that waits whenever it wakes.
    if (execution_.stop.stop_requested()) return Abandon();
    if (hand_over != nullptr) {
      if (HandOverComplete(*hand_over)) return;
    } else if (AllComplete()) {
      return;
    }
    bool taken_over = false;
    if (!next) next = Find(thread, taken_over);
    if (!next) {
      Wait(looks, hand_over);
      continue;
    }
    looks = 0;
    const TaskRef task = *next;
    next = jobs_[task.job]->Execute(thread, task, taken_over);
  }
}

}  // namespace

std::int32_t ResolveThreads(std::int32_t requested) {
  // Not the machine's hardware threads: a process held to fewer processors
  // (taskset, a cpuset) would otherwise hold more threads than they run.
  return requested > 0 ? requested : platform::UsableProcessors();
}

void SimulateInOrder(
    std::span<const ExperimentJob> jobs, const RunParameters& params,
    std::int32_t subjects, const ExecutionOptions& execution,
    const std::function<void(std::size_t job, BlockCurves sums)>& done,
    const ScheduleTuning& tuning) {
  if (jobs.empty() || subjects <= 0) return;
  // Threads beyond the batches of all the jobs would find nothing to do:
  // a small run of several groups runs them side by side, one a thread.
  // Nor more than the trials give work for: a thread made for less than
  // about kTrialsPerThread costs more than it gives (a run of 100 subjects
  // of experiment 2, 0.2 ms on one thread, took 4 ms on seven).
  const kernel::Kernel kernel = KernelFor(execution);
  const std::int32_t asked = std::max(ResolveThreads(execution.threads), 1);
  std::int64_t batches = 0;
  double trials = 0;
  for (const ExperimentJob& job : jobs) {
    batches += ShapeOf(job.design, subjects, asked, kernel, tuning).batches;
    trials += static_cast<double>(job.design.trials_per_subject) * subjects;
  }
  const auto worth = static_cast<std::int64_t>(
      std::ceil(trials / (tuning.trials_per_thread > 0
                              ? static_cast<double>(tuning.trials_per_thread)
                              : kTrialsPerThread)));
  const auto threads = static_cast<std::int32_t>(std::clamp<std::int64_t>(
      asked, 1, std::max<std::int64_t>(std::min(batches, worth), 1)));
  ScheduledRun run(jobs, params, subjects, threads, execution, tuning);
  std::exception_ptr failure;  // a helper's
  std::mutex failure_lock;
  bool stopped = false;
  {
    // Each helper starts work as soon as it exists: creating a thread takes
    // tens of microseconds here, and 14 of them about 0.4 ms, a sixth of an
    // explorer run of 1,000 subjects, which the threads made first spend
    // working. Should one fail to start, the run is abandoned, which ends
    // the waits of those already working.
    std::vector<JoiningThread> helpers;
    try {
      for (std::int32_t t = 1; t < threads; ++t) {
        helpers.emplace_back([&run, &failure, &failure_lock, t] {
          try {
            run.Work(static_cast<std::size_t>(t), nullptr);
          } catch (...) {
            {
              const std::lock_guard guard(failure_lock);
              if (!failure) failure = std::current_exception();
            }
            run.Abandon();
          }
        });
      }
    } catch (...) {
      run.Abandon();
      throw;
    }
    try {
      const std::function<void(std::size_t)> hand_over = [&](std::size_t j) {
        Job& job = run.job(j);
        job.ReportEnd();
        if (job.spread() != nullptr) {
          job.spread()->Finish(subjects, job.curves());
        }
        done(j, std::move(job.curves()));
      };
      run.Work(0, &hand_over);
      // Stopped: what was complete is still handed over, in order.
      stopped = !run.HandOverComplete(hand_over);
    } catch (...) {
      // The helpers leave once the run is abandoned.
      run.Abandon();
      throw;
    }
    if (stopped) run.Abandon();
  }
  if (failure) std::rethrow_exception(failure);
  if (stopped) throw RunStopped();
}

}  // namespace pkhsim
