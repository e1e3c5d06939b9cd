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

namespace pkhsim {
namespace {

// Row segments per thread. A batch folds a segment straight into the sums
// when the batch before is through it by the time it gets there; batches
// start about a batch's time divided by the threads apart, so segments take
// a fraction of that. They hold equal numbers of trials (phase 1's rows are
// longer than phase 2's in some experiments).
constexpr std::int32_t kSegmentsPerThread = 8;
constexpr std::int32_t kFewestSegments = 16;
// Batches in flight (claimed, not yet wholly folded) per thread: room for a
// thread to go on while its earlier batch waits for turns.
constexpr std::int64_t kInFlightPerThread = 2;
// Looks at the schedule before a waiting thread blocks.
constexpr int kSpins = 64;
// Bytes of buffers for recorded segments a thread may hold: beyond them it
// waits for its turn rather than record, which bounds the memory of a run
// (15 threads: 45 MiB). They carry the other threads over one that the
// machine holds up for a few milliseconds, which on a shared machine is
// often.
constexpr std::size_t kRecordBytesPerThread = std::size_t{3} << 20;

kernel::Kernel KernelFor(const ExecutionOptions& execution) {
  return execution.scalar_kernel ? kernel::Kernel::kScalar
                                 : kernel::FastestKernel();
}

std::int32_t ResolveThreads(std::int32_t requested) {
  if (requested > 0) return requested;
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? static_cast<std::int32_t>(hardware) : 1;
}

// What the threads share. Batches of one kernel call are claimed in order;
// each row segment has a turn, the batch to fold into it next. A batch that
// finds its turn come at a segment folds the segment straight into the sums
// as it simulates it, and hands the turn on at its end. One that got there
// early records the segment, switches to folding straight in when the turn
// comes during the segment, and otherwise folds the records itself as soon
// as it sees the turn: at its segment ends, between its batches and while it
// waits. Records are folded by the thread that wrote them, soon after, from
// a bounded set of buffers it reuses.
class Schedule {
 public:
  Schedule(std::int32_t experiment, const kernel::Design& design,
           const RunParameters& params, std::uint64_t first_state,
           std::int32_t subjects, std::int32_t threads,
           const ExecutionOptions& execution)
      : experiment_(experiment),
        design_(design),
        params_(params),
        first_state_(first_state),
        subjects_(subjects),
        execution_(execution),
        kernel_(KernelFor(execution)),
        // Alone, a thread folds every block straight in whatever the batch,
        // and takes its subjects through the blocks as fast as it can.
        together_(threads == 1 ? kernel::FastestTogether(kernel_)
                               : kernel::SubjectsPerCall(kernel_)),
        lanes_(kernel::SubjectsPerCall(kernel_)),
        batches_((subjects + lanes_ - 1) / lanes_),
        segments_(SplitRows(design, threads, segment_of_row_, first_rows_)),
        curves_(design.cue_count, design.row_count),
        turns_(static_cast<std::size_t>(segments_)),
        slots_(static_cast<std::size_t>(
            std::min<std::int64_t>(batches_, kInFlightPerThread * threads))) {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      slots_[i].batch.store(static_cast<std::int64_t>(i));
      slots_[i].buffers.resize(static_cast<std::size_t>(segments_));
    }
  }

  BlockCurves& curves() { return curves_; }
  bool abandoned() const { return abandoned_.load(); }

  void Abandon() {
    abandoned_.store(true, std::memory_order_seq_cst);
    Signal();
  }

  // One thread's share: claims and simulates batches until none is left,
  // and folds all it recorded.
  void Work();

  // Returns once every batch is folded, or the run is abandoned; true in
  // the first case, when the sums are complete (even if the run was
  // abandoned meanwhile).
  bool WaitUntilFolded() {
    Own own;
    const auto all_folded = [&] {
      return folded_.load(std::memory_order_seq_cst) == batches_;
    };
    WaitUntil(own, all_folded);
    return all_folded();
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

  // A batch in flight. Slot i serves batches i, i + slots, i + 2·slots, ...,
  // each once the one before is wholly folded. All but `batch` belong to the
  // thread that claimed it.
  struct alignas(64) Slot {
    std::atomic<std::int64_t> batch{0};  // the batch it serves now
    std::int64_t serving = 0;
    std::int32_t count = 0;     // subjects
    std::int32_t unfolded = 0;  // segments
    // Recorded segments not yet folded, in order, and their records.
    std::vector<std::int32_t> recorded;
    std::vector<double*> buffers;
  };

  // A thread's own: its batches in flight, oldest first, and its buffers
  // for recorded segments, reused at once.
  struct Own {
    std::vector<Slot*> mine;
    std::vector<std::unique_ptr<double[]>> buffers;
    std::vector<std::vector<double*>> free;  // per segment, exactly sized
    std::size_t bytes = 0;                   // of all the buffers
  };

  class Sink;

  // Splits rows 1 to R into segments of about equal trials; returns their
  // number.
  static std::int32_t SplitRows(const kernel::Design& design,
                                std::int32_t threads,
                                std::vector<std::int32_t>& segment_of_row,
                                std::vector<std::int32_t>& first_rows) {
    const std::int32_t rows = design.row_count;
    const std::int32_t wanted = std::clamp(
        kSegmentsPerThread * threads, std::min(kFewestSegments, rows), rows);
    const auto trials = static_cast<double>(design.draws_per_subject);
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
  Slot& SlotOf(std::int64_t batch) {
    return slots_[static_cast<std::size_t>(batch) % slots_.size()];
  }
  bool TurnCame(std::int64_t batch, std::int32_t segment) const {
    return turns_[static_cast<std::size_t>(segment)].batch.load(
               std::memory_order_seq_cst) == batch;
  }

  // Where subject `first` of the slot's batch has its record of `row` in
  // the buffer of `segment`: row by row from the segment's first, subject
  // by subject within a row, so that each row is written and read in one
  // stream.
  double* RecordOf(const Slot& slot, std::int32_t segment, std::int32_t row,
                   std::int32_t first) const {
    return slot.buffers[static_cast<std::size_t>(segment)] +
           3 * static_cast<std::size_t>(design_.cue_count) *
               (static_cast<std::size_t>(lanes_) *
                    static_cast<std::size_t>(row - FirstRow(segment)) +
                static_cast<std::size_t>(first));
  }

  // Doubles of a buffer for the records of `segment` of one batch.
  std::size_t BufferSize(std::int32_t segment) const {
    return static_cast<std::size_t>(lanes_) * 3 *
           static_cast<std::size_t>(design_.cue_count) *
           static_cast<std::size_t>(LastRow(segment) - FirstRow(segment) + 1);
  }
  // A buffer for `segment`, or none when the thread holds its share.
  double* TakeBuffer(Own& own, std::int32_t segment) {
    if (own.free.empty()) own.free.resize(static_cast<std::size_t>(segments_));
    std::vector<double*>& free = own.free[static_cast<std::size_t>(segment)];
    if (!free.empty()) {
      double* buffer = free.back();
      free.pop_back();
      return buffer;
    }
    const std::size_t size = BufferSize(segment);
    if (own.bytes + size * sizeof(double) > kRecordBytesPerThread &&
        !own.buffers.empty()) {
      return nullptr;
    }
    own.bytes += size * sizeof(double);
    own.buffers.push_back(std::make_unique<double[]>(size));
    return own.buffers.back().get();
  }
  void GiveBuffer(Own& own, std::int32_t segment, double* buffer) {
    own.free[static_cast<std::size_t>(segment)].push_back(buffer);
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
  void FoldRecorded(const Slot& slot, std::int32_t segment,
                    std::int32_t first_row, std::int32_t last_row);
  // The slot's batch has folded `segment`: hands the turn on.
  void HandOn(Slot& slot, std::int32_t segment);
  // The slot's batch is wholly folded: frees the slot for the batch after.
  void Free(Slot& slot, Own& own);
  // Folds every recorded segment of the thread's batches whose turn has
  // come.
  void FoldMine(Own& own);
  // Wakes the threads that wait, if any.
  void Signal();
  template <typename Done>
  void WaitUntil(Own& own, const Done& done);
  void Progress();

  const std::int32_t experiment_;
  const kernel::Design& design_;
  const RunParameters& params_;
  const std::uint64_t first_state_;
  const std::int32_t subjects_;
  const ExecutionOptions& execution_;
  const kernel::Kernel kernel_;
  const std::int32_t together_;
  const std::int32_t lanes_;
  const std::int64_t batches_;
  std::vector<std::int32_t> segment_of_row_;  // from 1
  std::vector<std::int32_t> first_rows_;      // and one past the last
  const std::int32_t segments_;
  BlockCurves curves_;
  std::vector<Turn> turns_;
  std::vector<Slot> slots_;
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
  Sink(Schedule& schedule, Slot& slot, Own& own)
      : s_(schedule), slot_(slot), own_(own) {}

  void Put(std::int32_t row, std::int32_t first, std::int32_t count,
           const kernel::CueValues* values) override {
    if (dead_) return;
    const std::int32_t segment = s_.SegmentOf(row);
    const auto k = static_cast<std::size_t>(segment);
    if (first == 0) {
      if (row == s_.FirstRow(segment)) {
        // Nobody hands this segment's turn past this batch but this batch,
        // so a turn seen here stays until it is handed on.
        direct_ = s_.TurnCame(slot_.serving, segment);
        if (!direct_) {
          slot_.buffers[k] = s_.TakeBuffer(own_, segment);
          if (slot_.buffers[k] == nullptr) {
            // Too far ahead: waits for the turn, folding its own meanwhile.
            s_.WaitUntil(own_,
                         [&] { return s_.TurnCame(slot_.serving, segment); });
            if (s_.abandoned()) {
              dead_ = true;  // nothing more to do for this batch
              return;
            }
            direct_ = true;
          } else {
            slot_.recorded.push_back(segment);
          }
        }
        if (direct_) s_.Prefetch(segment);
      } else if (!direct_ && s_.TurnCame(slot_.serving, segment)) {
        // The turn came while the segment ran: the rows recorded so far are
        // folded while they are still near, and the rest go straight in.
        s_.Prefetch(segment);
        s_.FoldRecorded(slot_, segment, s_.FirstRow(segment), row - 1);
        s_.GiveBuffer(own_, segment, slot_.buffers[k]);
        slot_.recorded.pop_back();
        direct_ = true;
      }
    }
    if (direct_) {
      kernel::FoldStates(s_.design_.cue_count, row, values, count, s_.curves_);
    } else {
      kernel::RecordStates(s_.design_.cue_count, values, count,
                           s_.RecordOf(slot_, segment, row, first));
    }
    if (first + count == slot_.count && row == s_.LastRow(segment)) {
      if (direct_) {
        s_.HandOn(slot_, segment);
        if (slot_.unfolded == 0) s_.Free(slot_, own_);
      }
      // The records of this and earlier batches whose turn has come.
      s_.FoldMine(own_);
    }
  }

 private:
  Schedule& s_;
  Slot& slot_;
  Own& own_;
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

void Schedule::FoldRecorded(const Slot& slot, std::int32_t segment,
                            std::int32_t first_row, std::int32_t last_row) {
  // By the number of cues, 1 to kMaxCue.
  static constexpr auto kFolders =
      RowFolders(std::make_integer_sequence<std::int32_t, kMaxCue>());
  const auto fold = kFolders[static_cast<std::size_t>(design_.cue_count) - 1];
  for (std::int32_t row = first_row; row <= last_row; ++row) {
    fold(RecordOf(slot, segment, row, 0), slot.count, &curves_.v_net(1, row),
         &curves_.alpha(1, row));
  }
}

void Schedule::HandOn(Slot& slot, std::int32_t segment) {
  turns_[static_cast<std::size_t>(segment)].batch.store(
      slot.serving + 1, std::memory_order_seq_cst);
  --slot.unfolded;
  Signal();
}

void Schedule::Free(Slot& slot, Own& own) {
  // Out of the thread's list first: once freed, the slot is another
  // batch's, perhaps another thread's.
  std::erase(own.mine, &slot);
  Progress();
  slot.batch.store(slot.serving + static_cast<std::int64_t>(slots_.size()),
                   std::memory_order_seq_cst);
  folded_.fetch_add(1, std::memory_order_seq_cst);
  Signal();
}

void Schedule::FoldMine(Own& own) {
  std::vector<Slot*> done;
  // Oldest first: a batch's turns come after its predecessors'.
  for (Slot* slot : own.mine) {
    std::erase_if(slot->recorded, [&](std::int32_t segment) {
      if (!TurnCame(slot->serving, segment)) return false;
      Prefetch(segment);
      FoldRecorded(*slot, segment, FirstRow(segment), LastRow(segment));
      GiveBuffer(own, segment,
                 slot->buffers[static_cast<std::size_t>(segment)]);
      HandOn(*slot, segment);
      return true;
    });
    if (slot->unfolded == 0) done.push_back(slot);
  }
  for (Slot* slot : done) Free(*slot, own);
}

void Schedule::Signal() {
  // After a sequentially consistent store of a turn or a slot: with the
  // waiter's count and second look in WaitUntil, a Dekker pair. Either the
  // waiter sees the change, or this sees the waiter and wakes it. With
  // nobody waiting this costs one load of a quiet line.
  if (sleepers_.load(std::memory_order_seq_cst) == 0) return;
  events_.fetch_add(1, std::memory_order_seq_cst);
  events_.notify_all();
}

template <typename Done>
void Schedule::WaitUntil(Own& own, const Done& done) {
  for (int spins = 0;; ++spins) {
    const std::uint32_t seen = events_.load(std::memory_order_seq_cst);
    FoldMine(own);
    if (done() || abandoned()) return;
    if (spins < kSpins) {
      std::this_thread::yield();
      continue;
    }
    // Blocks until something changes: a turn handed on, a slot freed.
    // Counted first, then looked at again, so that no change slips past.
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    FoldMine(own);
    if (!done() && !abandoned()) events_.wait(seen);
    sleepers_.fetch_sub(1, std::memory_order_seq_cst);
  }
}

void Schedule::Progress() {
  if (!execution_.on_progress) return;
  // Subjects whose every segment is folded: the batches before the lowest
  // turn.
  std::int64_t done = batches_;
  for (Turn& turn : turns_) {
    done = std::min(done, turn.batch.load(std::memory_order_acquire));
  }
  if (done <= 0) return;
  const auto subjects = static_cast<std::int32_t>(
      std::min<std::int64_t>(done * lanes_, subjects_));
  const std::lock_guard guard(progress_lock_);
  if (subjects <= reported_) return;
  reported_ = subjects;
  execution_.on_progress(
      {experiment_, subjects,
       static_cast<double>(subjects) / static_cast<double>(subjects_)});
}

void Schedule::Work() {
  Own own;
  for (;;) {
    if (abandoned()) return;
    if (execution_.stop.stop_requested()) return Abandon();
    FoldMine(own);
    const std::int64_t batch = next_batch_.fetch_add(1);
    if (batch >= batches_) break;
    // Its slot, once the batch before in it is wholly folded.
    Slot& slot = SlotOf(batch);
    WaitUntil(own, [&] {
      return slot.batch.load(std::memory_order_seq_cst) == batch;
    });
    if (abandoned()) return;
    slot.serving = batch;
    const auto first = static_cast<std::int32_t>(batch * lanes_);
    slot.count = std::min(lanes_, subjects_ - first);
    slot.unfolded = segments_;
    slot.recorded.clear();
    own.mine.push_back(&slot);
    Sink sink(*this, slot, own);
    kernel::Simulate(design_, params_,
                     first_state_ + RandomSource::kIncrement *
                                        design_.draws_per_subject *
                                        static_cast<std::uint64_t>(first),
                     slot.count, sink, kernel_, together_);
  }
  WaitUntil(own, [&] { return own.mine.empty(); });
}

}  // namespace

void SimulateInOrder(
    std::span<const ExperimentJob> jobs, const RunParameters& params,
    std::int32_t subjects, const ExecutionOptions& execution,
    const std::function<void(std::size_t job, BlockCurves sums)>& done) {
  const std::int32_t lanes = kernel::SubjectsPerCall(KernelFor(execution));
  const std::int64_t batches = (subjects + lanes - 1) / lanes;
  const auto threads = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(ResolveThreads(execution.threads), 1, batches));
  std::vector<std::unique_ptr<Schedule>> schedules;
  for (const ExperimentJob& job : jobs) {
    schedules.push_back(std::make_unique<Schedule>(
        job.experiment, job.design, params, job.first_state, subjects, threads,
        execution));
  }
  const auto abandon_all = [&] {
    for (const auto& schedule : schedules) schedule->Abandon();
  };
  bool stopped = false;
  {
    // The helpers start work only once all exist: should one fail to start,
    // no batch is left waiting for a thread that never comes.
    std::atomic<bool> started{false};
    std::vector<std::jthread> helpers;
    try {
      for (std::int32_t t = 1; t < threads; ++t) {
        helpers.emplace_back([&] {
          started.wait(false);
          for (const auto& schedule : schedules) {
            schedule->Work();
            if (schedule->abandoned()) break;
          }
        });
      }
    } catch (...) {
      abandon_all();
      started.store(true);
      started.notify_all();
      throw;
    }
    started.store(true);
    started.notify_all();
    try {
      for (std::size_t i = 0; i < schedules.size() && !stopped; ++i) {
        Schedule& schedule = *schedules[i];
        schedule.Work();
        stopped = !schedule.WaitUntilFolded();
        if (!stopped) {
          schedule.ReportEnd();
          done(i, std::move(schedule.curves()));
        }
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
