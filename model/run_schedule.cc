#include "model/floating_point_contract.h"

#include "model/run_schedule.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "model/joining_thread.h"

namespace pkhsim {
namespace {

// Row segments per thread. A batch folds a segment straight into the sums
// when the batch before is through it by the time it gets there; batches
// start about a batch's time divided by the threads apart, so segments take
// a fraction of that. They hold equal numbers of trials (the rows of one
// phase may be far longer than those of another).
constexpr std::int32_t kSegmentsPerThread = 8;
constexpr std::int32_t kFewestSegments = 16;
// A batch's records of one segment take at most about this many bytes
// where rows allow: wide groups are cut into more segments, so that a
// thread that must hold one record buffer whatever its budget holds a
// small one. (The built-in groups' batches record at most 5.7 MB over all
// their rows, which the segments above already cut finer.)
constexpr double kMostSegmentBytes = 1 << 20;

// Memory for record buffers that a thread keeps from one experiment of a
// run to the next. Fresh memory costs a page fault for each page first
// written, in the system's time: allocated anew for every experiment,
// the records of a run of 1,000 subjects on 15 threads took about 4,000
// faults and 9 to 11 ms of system time, against 28 to 39 ms of machine
// time in all.
class RecordMemory {
 public:
  // A block of at least `size` doubles, its capacity in `capacity`: the
  // smallest kept block that holds it and is at most twice as large, else
  // a new one, and then every kept block is let go, so that a thread holds
  // little more than its record budget.
  std::unique_ptr<double[]> Take(std::size_t size, std::size_t& capacity) {
    auto best = kept_.end();
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if (it->first >= size && it->first / 2 <= size &&
          (best == kept_.end() || it->first < best->first)) {
        best = it;
      }
    }
    if (best == kept_.end()) {
      kept_.clear();
      capacity = size;
      return std::make_unique<double[]>(size);
    }
    capacity = best->first;
    std::unique_ptr<double[]> block = std::move(best->second);
    kept_.erase(best);
    return block;
  }

  void Keep(std::size_t capacity, std::unique_ptr<double[]> block) {
    kept_.emplace_back(capacity, std::move(block));
  }

 private:
  std::vector<std::pair<std::size_t, std::unique_ptr<double[]>>> kept_;
};

kernel::Kernel KernelFor(const ExecutionOptions& execution) {
  return execution.scalar_kernel ? kernel::Kernel::kScalar
                                 : kernel::FastestKernel();
}

// What the threads share, and how they share it.
//
// A batch b goes through these states:
//   unclaimed    b >= next_batch_.
//   claimed      a thread took b from next_batch_ and waits until its
//                InFlightBatch (b mod the InFlightBatches) serves b, which
//                happens once batch b - InFlightBatches is wholly folded.
//   in flight    the thread simulates b, in the order of the rows. At the
//                start of each segment s it looks at turn s:
//                  turn s == b: it folds s straight into the sums as it goes
//                    and hands the turn on (to b + 1) at the segment's end;
//                  otherwise it records s in a record buffer, and folds the
//                    records once it sees turn s == b (at its segment ends,
//                    between its batches and while it waits), then hands
//                    the turn on; should the turn come while s runs, it folds
//                    the rows recorded so far and goes on straight in;
//                  otherwise, its record budget spent, it waits for turn
//                    s == b (folding its own records meanwhile) and then
//                    folds straight in.
//   folded       every segment handed on: the InFlightBatch goes to batch
//                b + InFlightBatches and folded_ counts b.
//
// Invariants:
//   - turn s only grows, by one, and only the thread of batch turn s moves
//     it, after folding s; so the sums of a segment's rows are written by
//     one thread at a time, batch after batch, and each batch's subjects in
//     order: the sums a single thread forms.
//   - turn s == b means every batch before b has folded s; a thread's
//     batches get their turns oldest first.
//   - An InFlightBatch's fields other than `batch` belong to the thread of
//     the batch it serves; its store of `batch` hands them on.
//   - A thread holds at most its record budget of buffers (and always may
//     hold one), each reused once folded; records are folded by the thread
//     that wrote them.
//   - The oldest batch not yet folded has all its turns, so its thread can
//     always fold it: the schedule always moves on.
//
// Who wakes whom: a thread waits for an InFlightBatch (freed by the thread
// of the batch before in it), for a turn (handed on by the thread of the
// batch before), for its own records' turns at the end of its share, and,
// the calling thread, for every batch to be folded. Every hand-on, freeing
// and abandonment wakes every blocked thread (one event count for all);
// each looks again at what it waits for, folds what it can, and blocks
// again (Signal and WaitUntil say why no wake-up is lost). A thread looks
// for a stop between batches, once its claimed batch has its
// InFlightBatch, and abandons the experiment when it sees one; the calling
// thread abandons every experiment when `done` throws. Abandonment ends
// every wait: a batch waiting for its turn then puts nothing more, and the
// sums stay incomplete.
class Schedule {
 public:
  Schedule(std::int32_t experiment, const kernel::PreparedGroup& design,
           const RunParameters& params, std::uint64_t first_state,
           std::int32_t subjects, std::int32_t threads,
           const ExecutionOptions& execution, const ScheduleTuning& tuning)
      : experiment_(experiment),
        design_(design),
        params_(params),
        first_state_(first_state),
        subjects_(subjects),
        execution_(execution),
        tuning_(tuning),
        kernel_(KernelFor(execution)),
        // Alone, a thread folds every block straight in whatever the batch,
        // and takes its subjects through the blocks as fast as it can.
        together_(threads == 1 ? kernel::FastestTogether(kernel_)
                               : kernel::SubjectsPerCall(kernel_)),
        batch_size_(kernel::SubjectsPerCall(kernel_)),
        batches_((subjects + batch_size_ - 1) / batch_size_),
        segments_(SplitRows(design, threads, batch_size_, segment_of_row_,
                            first_rows_)),
        curves_(design.cue_count, design.row_count),
        spread_(execution.spread
                    ? std::make_unique<SpreadSums>(
                          design.cue_count, design.compounds, design.row_count)
                    : nullptr),
        turns_(static_cast<std::size_t>(segments_)),
        in_flight_(static_cast<std::size_t>(std::min<std::int64_t>(
            batches_, std::int64_t{std::max(tuning.in_flight_per_thread, 1)} *
                          threads))) {
    for (std::size_t i = 0; i < in_flight_.size(); ++i) {
      in_flight_[i].batch.store(static_cast<std::int64_t>(i));
      in_flight_[i].buffers.resize(static_cast<std::size_t>(segments_));
    }
  }

  BlockCurves& curves() { return curves_; }
  // The spread's sums when asked for, else null.
  const SpreadSums* spread() const { return spread_.get(); }
  bool abandoned() const { return abandoned_.load(); }

  void Abandon() {
    abandoned_.store(true, std::memory_order_seq_cst);
    Signal();
  }

  // One thread's share: claims and simulates batches until none is left,
  // and folds all it recorded; its record buffers come from `memory`.
  void Work(RecordMemory& memory);

  // Whether every batch is folded: the sums are complete.
  bool Folded() const {
    return folded_.load(std::memory_order_seq_cst) == batches_;
  }

  // Returns once every batch is folded, or the run is abandoned; true in
  // the first case, when the sums are complete (even if the run was
  // abandoned meanwhile).
  bool WaitUntilFolded() {
    ThreadState thread;
    WaitUntil(thread, [&] { return Folded(); });
    return Folded();
  }

  // Tells of the end of the experiment if the last report did not.
  void ReportEnd() {
    const std::lock_guard guard(progress_lock_);
    if (reported_ < subjects_ && execution_.on_progress) {
      execution_.on_progress({experiment_, subjects_, 1.0});
    }
  }

 private:
  struct alignas(64) Turn {
    std::atomic<std::int64_t> batch{0};
  };

  // A batch in flight. InFlightBatch i of N serves batches i, i + N,
  // i + 2·N, ..., each once the one before is wholly folded. All but `batch`
  // belong to the thread that claimed the batch it serves.
  struct alignas(64) InFlightBatch {
    std::atomic<std::int64_t> batch{0};  // the batch it serves now
    std::int64_t serving = 0;
    std::int32_t count = 0;     // subjects
    std::int32_t unfolded = 0;  // segments
    // Recorded segments not yet folded, in order, and their records.
    std::vector<std::int32_t> recorded;
    std::vector<double*> buffers;
  };

  // What one thread keeps to itself in one experiment: its batches in
  // flight, oldest first, and its record buffers, reused at once.
  // Its buffers come from, and go back to, the thread's RecordMemory.
  struct ThreadState {
    explicit ThreadState(RecordMemory* memory = nullptr) : memory(memory) {}
    ~ThreadState() {
      if (memory == nullptr) return;
      for (auto& [capacity, block] : buffers) {
        memory->Keep(capacity, std::move(block));
      }
    }
    ThreadState(const ThreadState&) = delete;
    ThreadState& operator=(const ThreadState&) = delete;

    RecordMemory* memory;
    std::vector<InFlightBatch*> in_flight;
    // With their capacities, at least the size each was taken for.
    std::vector<std::pair<std::size_t, std::unique_ptr<double[]>>> buffers;
    std::vector<std::vector<double*>> free;  // per segment, exactly sized
    std::size_t bytes = 0;                   // of all the buffers
  };

  class Sink;

  // Splits rows 1 to R into segments of about equal trials; returns their
  // number.
  static std::int32_t SplitRows(const kernel::PreparedGroup& design,
                                std::int32_t threads, std::int32_t batch_size,
                                std::vector<std::int32_t>& segment_of_row,
                                std::vector<std::int32_t>& first_rows) {
    const std::int32_t rows = design.row_count;
    const double batch_record_bytes =
        static_cast<double>(kernel::RecordSize(design)) * sizeof(double) *
        batch_size;
    const std::int32_t wanted = std::clamp(
        std::max(kSegmentsPerThread * threads,
                 static_cast<std::int32_t>(
                     std::ceil(batch_record_bytes / kMostSegmentBytes))),
        std::min(kFewestSegments, rows), rows);
    const auto trials = static_cast<double>(design.trials_per_subject);
    segment_of_row.assign(static_cast<std::size_t>(rows) + 1, 0);
    first_rows.clear();
    double before = 0;  // trials of the rows before
    std::int32_t row = 1;
    for (const kernel::Phase& phase : design.phases) {
      for (std::int32_t b = 0; b < phase.block_count; ++b, ++row) {
        const auto segment = static_cast<std::int32_t>(
            std::min<double>(wanted - 1, std::floor(before / trials * wanted)));
        if (first_rows.empty() ||
            segment != segment_of_row[static_cast<std::size_t>(row) - 1]) {
          first_rows.push_back(row);
        }
        segment_of_row[static_cast<std::size_t>(row)] =
            static_cast<std::int32_t>(first_rows.size()) - 1;
        before += phase.trial_type_count;
      }
    }
    first_rows.push_back(rows + 1);
    return static_cast<std::int32_t>(first_rows.size()) - 1;
  }

  std::int32_t SegmentOf(std::int32_t row) const {
    return segment_of_row_[static_cast<std::size_t>(row)];
  }
  std::int32_t FirstRow(std::int32_t segment) const {
    return first_rows_[static_cast<std::size_t>(segment)];
  }
  std::int32_t LastRow(std::int32_t segment) const {
    return first_rows_[static_cast<std::size_t>(segment) + 1] - 1;
  }
  InFlightBatch& InFlightOf(std::int64_t batch) {
    return in_flight_[static_cast<std::size_t>(batch) % in_flight_.size()];
  }
  bool TurnCame(std::int64_t batch, std::int32_t segment) const {
    return turns_[static_cast<std::size_t>(segment)].batch.load(
               std::memory_order_seq_cst) == batch;
  }

  // Where subject `first` of the batch in flight has its record of `row` in
  // the buffer of `segment`: row by row from the segment's first, subject
  // by subject within a row, so that each row is written and read in one
  // stream.
  double* RecordOf(const InFlightBatch& in_flight, std::int32_t segment,
                   std::int32_t row, std::int32_t first) const {
    return in_flight.buffers[static_cast<std::size_t>(segment)] +
           3 * static_cast<std::size_t>(design_.cue_count) *
               (static_cast<std::size_t>(batch_size_) *
                    static_cast<std::size_t>(row - FirstRow(segment)) +
                static_cast<std::size_t>(first));
  }

  // Doubles of a buffer for the records of `segment` of one batch.
  std::size_t BufferSize(std::int32_t segment) const {
    return static_cast<std::size_t>(batch_size_) * 3 *
           static_cast<std::size_t>(design_.cue_count) *
           static_cast<std::size_t>(LastRow(segment) - FirstRow(segment) + 1);
  }
  // A buffer for `segment`, or none when the thread's record budget is
  // spent.
  double* TakeBuffer(ThreadState& thread, std::int32_t segment) {
    if (thread.free.empty()) {
      thread.free.resize(static_cast<std::size_t>(segments_));
    }
    std::vector<double*>& free = thread.free[static_cast<std::size_t>(segment)];
    if (!free.empty()) {
      double* buffer = free.back();
      free.pop_back();
      return buffer;
    }
    const std::size_t size = BufferSize(segment);
    if (thread.bytes + size * sizeof(double) >
            tuning_.record_bytes_per_thread &&
        !thread.buffers.empty()) {
      return nullptr;
    }
    std::size_t capacity = size;
    std::unique_ptr<double[]> block = thread.memory
                                          ? thread.memory->Take(size, capacity)
                                          : std::make_unique<double[]>(size);
    // Its whole capacity counts against the budget.
    thread.bytes += capacity * sizeof(double);
    thread.buffers.emplace_back(capacity, std::move(block));
    return thread.buffers.back().second.get();
  }
  void GiveBuffer(ThreadState& thread, std::int32_t segment, double* buffer) {
    thread.free[static_cast<std::size_t>(segment)].push_back(buffer);
  }

  // Asks for the segment's sums ahead of their folding: they come from the
  // thread that folded them last, all at once rather than line by line.
  void Prefetch(std::int32_t segment) {
    for (std::int32_t row = FirstRow(segment); row <= LastRow(segment); ++row) {
      const double* v_net = &curves_.v_net(1, row);
      const double* alpha = &curves_.alpha(1, row);
      for (std::int32_t c = 0; c < design_.cue_count; c += 8) {
        __builtin_prefetch(v_net + c, 1);
        __builtin_prefetch(alpha + c, 1);
      }
    }
  }

  // Folds the segment's recorded rows first_row to last_row, row by row,
  // subject by subject.
  void FoldRecorded(const InFlightBatch& in_flight, std::int32_t segment,
                    std::int32_t first_row, std::int32_t last_row);
  // The batch in flight has folded `segment`: hands the turn on.
  void HandOn(InFlightBatch& in_flight, std::int32_t segment);
  // The batch in flight is wholly folded: frees its InFlightBatch for the
  // batch after.
  void Free(InFlightBatch& in_flight, ThreadState& thread);
  // Folds every recorded segment of the thread's batches whose turn has
  // come.
  void FoldMine(ThreadState& thread);
  // Wakes the threads that wait, if any.
  void Signal();
  // Returns once done() holds or the run is abandoned, folding the thread's
  // records whose turn has come meanwhile.
  template <typename Done>
  void WaitUntil(ThreadState& thread, const Done& done);
  void Progress();

  void Count(std::atomic<std::int64_t> ScheduleCounts::*count) {
    if (tuning_.counts != nullptr) {
      (tuning_.counts->*count).fetch_add(1, std::memory_order_relaxed);
    }
  }
  void Pause(ScheduleStep step, std::int64_t batch, std::int32_t segment) {
    if (tuning_.pause) tuning_.pause(step, batch, segment);
  }

  const std::int32_t experiment_;
  const kernel::PreparedGroup& design_;
  const RunParameters& params_;
  const std::uint64_t first_state_;
  const std::int32_t subjects_;
  const ExecutionOptions& execution_;
  const ScheduleTuning& tuning_;
  const kernel::Kernel kernel_;
  const std::int32_t together_;
  const std::int32_t batch_size_;
  const std::int64_t batches_;
  std::vector<std::int32_t> segment_of_row_;  // from 1
  std::vector<std::int32_t> first_rows_;      // and one past the last
  const std::int32_t segments_;
  BlockCurves curves_;
  // Folded beside the sums, by the same thread at the same turn.
  std::unique_ptr<SpreadSums> spread_;
  std::vector<Turn> turns_;
  std::vector<InFlightBatch> in_flight_;
  alignas(64) std::atomic<std::int64_t> next_batch_{0};
  std::atomic<std::int64_t> folded_{0};  // batches wholly folded
  // Bumped to wake the threads that wait; counted, so that nobody bumps it
  // while nobody waits.
  alignas(64) std::atomic<std::uint32_t> events_{0};
  std::atomic<std::int32_t> sleepers_{0};
  std::atomic<bool> abandoned_{false};
  std::mutex progress_lock_;
  std::int32_t reported_ = 0;  // under progress_lock_
};

// Folds each block straight into the sums where the batch's turn has come
// at that segment, and records it otherwise.
class Schedule::Sink final : public kernel::BlockSink {
 public:
  Sink(Schedule& schedule, InFlightBatch& batch, ThreadState& thread)
      : schedule_(schedule), batch_(batch), thread_(thread) {}

  void Put(std::int32_t row, std::int32_t first, std::int32_t count,
           const kernel::CueValues* values) override {
    if (dead_) return;
    const std::int32_t segment = schedule_.SegmentOf(row);
    const auto k = static_cast<std::size_t>(segment);
    if (first == 0) {
      if (row == schedule_.FirstRow(segment)) {
        // Nobody hands this segment's turn past this batch but this batch,
        // so a turn seen here stays until it is handed on.
        direct_ = schedule_.TurnCame(batch_.serving, segment);
        if (!direct_) {
          batch_.buffers[k] = schedule_.TakeBuffer(thread_, segment);
          if (batch_.buffers[k] == nullptr) {
            // Too far ahead: waits for the turn, folding its own records
            // meanwhile.
            schedule_.Count(&ScheduleCounts::budget_waits);
            schedule_.WaitUntil(thread_, [&] {
              return schedule_.TurnCame(batch_.serving, segment);
            });
            if (schedule_.abandoned()) {
              schedule_.Count(&ScheduleCounts::budget_waits_abandoned);
              dead_ = true;  // nothing more to do for this batch
              return;
            }
            direct_ = true;
          } else {
            batch_.recorded.push_back(segment);
            schedule_.Count(&ScheduleCounts::recorded);
            schedule_.Pause(ScheduleStep::kRecordingStarts, batch_.serving,
                            segment);
          }
        }
        if (direct_) schedule_.Prefetch(segment);
      } else if (!direct_ && schedule_.TurnCame(batch_.serving, segment)) {
        // The turn came while the segment ran: the rows recorded so far are
        // folded while they are still near, and the rest go straight in.
        schedule_.Count(&ScheduleCounts::turns_during_segment);
        schedule_.Prefetch(segment);
        schedule_.FoldRecorded(batch_, segment, schedule_.FirstRow(segment),
                               row - 1);
        schedule_.GiveBuffer(thread_, segment, batch_.buffers[k]);
        batch_.recorded.pop_back();
        direct_ = true;
      }
    }
    if (direct_) {
      kernel::FoldStates(schedule_.design_.cue_count, row, values, count,
                         schedule_.curves_);
      if (schedule_.spread_) {
        schedule_.spread_->Fold(row, values, count,
                                batch_.serving == 0 && first == 0);
      }
    } else {
      kernel::RecordStates(schedule_.design_.cue_count, values, count,
                           schedule_.RecordOf(batch_, segment, row, first));
    }
    if (first + count == batch_.count && row == schedule_.LastRow(segment)) {
      if (direct_) {
        schedule_.HandOn(batch_, segment);
        if (batch_.unfolded == 0) schedule_.Free(batch_, thread_);
      }
      // The records of this and earlier batches whose turn has come.
      schedule_.FoldMine(thread_);
    }
  }

 private:
  Schedule& schedule_;
  InFlightBatch& batch_;
  ThreadState& thread_;
  bool direct_ = false;
  bool dead_ = false;  // the run was abandoned
};

// Adds `subjects` records of one row, one after another from `cell`, into
// the row's sums in subject order, each sum held in a register meanwhile:
// the number of cues fixed, so that the compiler can keep them all there.
template <std::int32_t kCues>
void FoldRecordedRow(const double* cell, std::int32_t subjects, double* v_net,
                     double* alpha) {
  double v[kCues];
  double a[kCues];
  for (std::int32_t c = 0; c < kCues; ++c) {
    v[c] = v_net[c];
    a[c] = alpha[c];
  }
  for (std::int32_t s = 0; s < subjects; ++s, cell += 3 * kCues) {
    for (std::int32_t c = 0; c < kCues; ++c) {
      v[c] = (cell[3 * c] + v[c]) - cell[3 * c + 1];
      a[c] = cell[3 * c + 2] + a[c];
    }
  }
  for (std::int32_t c = 0; c < kCues; ++c) {
    v_net[c] = v[c];
    alpha[c] = a[c];
  }
}

template <std::int32_t... kCues>
constexpr auto RowFolders(std::integer_sequence<std::int32_t, kCues...>) {
  return std::array{&FoldRecordedRow<kCues + 1>...};
}

// The same for any number of cues, the sums held in memory: for groups
// wider than the registers hold.
void FoldRecordedRowOfAny(std::int32_t cues, const double* cell,
                          std::int32_t subjects, double* v_net, double* alpha) {
  for (std::int32_t s = 0; s < subjects; ++s, cell += 3 * cues) {
    for (std::int32_t c = 0; c < cues; ++c) {
      v_net[c] = (cell[3 * c] + v_net[c]) - cell[3 * c + 1];
      alpha[c] = cell[3 * c + 2] + alpha[c];
    }
  }
}

// Cues a row's sums are held in registers for: up to the widest of the
// built-in groups and a little beyond.
constexpr std::int32_t kRegisterFoldCues = 16;

void Schedule::FoldRecorded(const InFlightBatch& in_flight,
                            std::int32_t segment, std::int32_t first_row,
                            std::int32_t last_row) {
  // By the number of cues, 1 to kRegisterFoldCues.
  static constexpr auto kFolders =
      RowFolders(std::make_integer_sequence<std::int32_t, kRegisterFoldCues>());
  const std::int32_t cues = design_.cue_count;
  for (std::int32_t row = first_row; row <= last_row; ++row) {
    const double* cell = RecordOf(in_flight, segment, row, 0);
    if (cues <= kRegisterFoldCues) {
      kFolders[static_cast<std::size_t>(cues) - 1](cell, in_flight.count,
                                                   &curves_.v_net(1, row),
                                                   &curves_.alpha(1, row));
    } else {
      FoldRecordedRowOfAny(cues, cell, in_flight.count, &curves_.v_net(1, row),
                           &curves_.alpha(1, row));
    }
    if (spread_) {
      spread_->FoldRecorded(row, cell, in_flight.count, in_flight.serving == 0);
    }
  }
}

void Schedule::HandOn(InFlightBatch& in_flight, std::int32_t segment) {
  turns_[static_cast<std::size_t>(segment)].batch.store(
      in_flight.serving + 1, std::memory_order_seq_cst);
  --in_flight.unfolded;
  Signal();
  Pause(ScheduleStep::kTurnHandedOn, in_flight.serving, segment);
}

void Schedule::Free(InFlightBatch& in_flight, ThreadState& thread) {
  // Out of the thread's list first: once freed, the InFlightBatch is
  // another batch's, perhaps another thread's.
  std::erase(thread.in_flight, &in_flight);
  in_flight.batch.store(
      in_flight.serving + static_cast<std::int64_t>(in_flight_.size()),
      std::memory_order_seq_cst);
  folded_.fetch_add(1, std::memory_order_seq_cst);
  Signal();
  // After the count: a report of every subject done then means the sums
  // are complete, so a stop asked for from it cannot abandon them.
  Progress();
}

void Schedule::FoldMine(ThreadState& thread) {
  std::vector<InFlightBatch*> done;
  // Oldest first: a batch's turns come after its predecessors'.
  for (InFlightBatch* in_flight : thread.in_flight) {
    std::erase_if(in_flight->recorded, [&](std::int32_t segment) {
      if (!TurnCame(in_flight->serving, segment)) return false;
      Prefetch(segment);
      FoldRecorded(*in_flight, segment, FirstRow(segment), LastRow(segment));
      GiveBuffer(thread, segment,
                 in_flight->buffers[static_cast<std::size_t>(segment)]);
      HandOn(*in_flight, segment);
      return true;
    });
    if (in_flight->unfolded == 0) done.push_back(in_flight);
  }
  for (InFlightBatch* in_flight : done) Free(*in_flight, thread);
}

void Schedule::Signal() {
  // After a sequentially consistent store of a turn, an InFlightBatch's
  // batch or the abandonment: with the waiter's count and second look in
  // WaitUntil, a Dekker pair. Either the waiter sees the change, or this
  // sees the waiter and wakes it. With nobody waiting this costs one load
  // of a quiet line.
  if (sleepers_.load(std::memory_order_seq_cst) == 0) return;
  events_.fetch_add(1, std::memory_order_seq_cst);
  events_.notify_all();
}

template <typename Done>
void Schedule::WaitUntil(ThreadState& thread, const Done& done) {
  for (int spins = 0;; ++spins) {
    const std::uint32_t seen = events_.load(std::memory_order_seq_cst);
    FoldMine(thread);
    if (done()) return;
    if (abandoned()) return Count(&ScheduleCounts::abandoned_waits);
    if (spins < tuning_.spins) {
      std::this_thread::yield();
      continue;
    }
    // Blocks until something changes: a turn handed on, an InFlightBatch
    // freed, the run abandoned. Counted first, then looked at again, so
    // that no change slips past.
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    FoldMine(thread);
    if (!done() && !abandoned()) {
      Count(&ScheduleCounts::blocks);
      events_.wait(seen);
    }
    sleepers_.fetch_sub(1, std::memory_order_seq_cst);
  }
}

void Schedule::Progress() {
  if (!execution_.on_progress) return;
  // Subjects whose every segment is folded: the batches before the lowest
  // turn, and no more than the batches counted wholly folded (a batch may
  // hand on its last turn before the one ahead of it is counted).
  std::int64_t done = folded_.load(std::memory_order_seq_cst);
  for (Turn& turn : turns_) {
    done = std::min(done, turn.batch.load(std::memory_order_acquire));
  }
  if (done <= 0) return;
  const auto subjects = static_cast<std::int32_t>(
      std::min<std::int64_t>(done * batch_size_, subjects_));
  const std::lock_guard guard(progress_lock_);
  if (subjects <= reported_) return;
  reported_ = subjects;
  execution_.on_progress(
      {experiment_, subjects,
       static_cast<double>(subjects) / static_cast<double>(subjects_)});
}

void Schedule::Work(RecordMemory& memory) {
  ThreadState thread(&memory);
  for (;;) {
    if (abandoned()) return;
    FoldMine(thread);
    const std::int64_t batch = next_batch_.fetch_add(1);
    if (batch >= batches_) break;
    // Its InFlightBatch, once the batch before in it is wholly folded.
    InFlightBatch& in_flight = InFlightOf(batch);
    const auto free = [&] {
      return in_flight.batch.load(std::memory_order_seq_cst) == batch;
    };
    if (!free()) {
      Count(&ScheduleCounts::in_flight_waits);
      WaitUntil(thread, free);
      if (abandoned()) return;
    }
    Pause(ScheduleStep::kBatchStarts, batch, 0);
    // Looked at between batches, and so after that wait, however long.
    if (execution_.stop.stop_requested()) return Abandon();
    in_flight.serving = batch;
    const auto first = static_cast<std::int32_t>(batch * batch_size_);
    in_flight.count = std::min(batch_size_, subjects_ - first);
    in_flight.unfolded = segments_;
    in_flight.recorded.clear();
    thread.in_flight.push_back(&in_flight);
    Sink sink(*this, in_flight, thread);
    kernel::Simulate(design_, params_,
                     first_state_ + RandomSource::kIncrement *
                                        design_.draws_per_subject *
                                        static_cast<std::uint64_t>(first),
                     in_flight.count, sink, kernel_, together_);
  }
  WaitUntil(thread, [&] { return thread.in_flight.empty(); });
}

}  // namespace

std::int32_t ResolveThreads(std::int32_t requested) {
  if (requested > 0) return requested;
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? static_cast<std::int32_t>(hardware) : 1;
}

void SimulateInOrder(
    std::span<const ExperimentJob> jobs, const RunParameters& params,
    std::int32_t subjects, const ExecutionOptions& execution,
    const std::function<void(std::size_t job, BlockCurves sums)>& done,
    const ScheduleTuning& tuning) {
  const std::int32_t batch_size = kernel::SubjectsPerCall(KernelFor(execution));
  // Threads beyond the batches of all the jobs would find nothing to do:
  // a small run of several groups runs them side by side, one a thread.
  const std::int64_t batches = (subjects + batch_size - 1) / batch_size *
                               static_cast<std::int64_t>(jobs.size());
  const auto threads = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(ResolveThreads(execution.threads), 1,
                               std::max<std::int64_t>(batches, 1)));
  // The record buffers of all threads together stay within the run's
  // budget, however many threads are asked for: beyond 16 threads each
  // gets its share of it (and may still always hold one buffer).
  ScheduleTuning shared = tuning;
  shared.record_bytes_per_thread =
      std::min(tuning.record_bytes_per_thread,
               kRecordBytesPerRun / static_cast<std::size_t>(threads));
  std::vector<std::unique_ptr<Schedule>> schedules;
  std::vector<RunParameters> job_params(jobs.size(), params);
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    if (jobs[j].model) job_params[j].model = *jobs[j].model;
    schedules.push_back(std::make_unique<Schedule>(
        jobs[j].experiment, jobs[j].design, job_params[j], jobs[j].first_state,
        subjects, threads, execution, shared));
  }
  const auto abandon_all = [&] {
    for (const auto& schedule : schedules) schedule->Abandon();
  };
  bool stopped = false;
  {
    // Each helper starts work as soon as it exists: creating a thread takes
    // tens of microseconds here, and 14 of them about 0.4 ms, a sixth of an
    // explorer run of 1,000 subjects, which the threads made first spend
    // working. Should one fail to start, every experiment is abandoned, which
    // ends the waits of those already working.
    std::vector<JoiningThread> helpers;
    try {
      for (std::int32_t t = 1; t < threads; ++t) {
        helpers.emplace_back([&] {
          RecordMemory memory;
          for (const auto& schedule : schedules) {
            schedule->Work(memory);
            if (schedule->abandoned()) break;
          }
        });
      }
    } catch (...) {
      abandon_all();
      throw;
    }
    try {
      // The calling thread works through the experiments as the helpers do
      // and hands each over once its sums are complete, in order, looking
      // between experiments: waiting at each for its last batches to fold
      // kept a thread idle for up to a batch's time at each experiment.
      RecordMemory memory;
      std::size_t handed = 0;
      const auto hand_over = [&](Schedule& schedule) {
        schedule.ReportEnd();
        if (schedule.spread() != nullptr) {
          schedule.spread()->Finish(subjects, schedule.curves());
        }
        done(handed, std::move(schedule.curves()));
        ++handed;
      };
      // Experiments before the first one abandoned unfinished are still
      // completed and handed over.
      std::size_t last = schedules.size();
      for (std::size_t i = 0; i < last; ++i) {
        schedules[i]->Work(memory);
        if (schedules[i]->abandoned() && !schedules[i]->Folded()) last = i;
        while (handed < std::min(i + 1, last) && schedules[handed]->Folded()) {
          hand_over(*schedules[handed]);
        }
      }
      stopped = last < schedules.size();
      while (!stopped && handed < last) {
        stopped = !schedules[handed]->WaitUntilFolded();
        if (!stopped) hand_over(*schedules[handed]);
      }
      while (stopped && handed < last && schedules[handed]->WaitUntilFolded()) {
        hand_over(*schedules[handed]);
      }
    } catch (...) {
      // The helpers leave once every experiment is abandoned.
      abandon_all();
      throw;
    }
    if (stopped) abandon_all();
  }
  if (stopped) throw RunStopped();
}

}  // namespace pkhsim
