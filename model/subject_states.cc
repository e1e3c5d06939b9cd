#include "model/floating_point_contract.h"

#include "model/subject_states.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "model/joining_thread.h"
#include "model/random_source.h"
#include "model/subject_kernel.h"

namespace pkhsim {
namespace {

// Records each block of a batch's subjects into SubjectBatch's layout.
class RecordSink final : public kernel::BlockSink {
 public:
  RecordSink(std::int32_t cues, std::int32_t count, std::vector<double>& out)
      : cues_(cues), count_(count), out_(out) {}

  // `first` and `count` describe one run within the batch, while count_ is the whole batch and
  // sets the row length. With 4 subjects and 2 cues, row 2 starts at double 24. The vector must
  // already have its full size.
  void Put(std::int32_t row, std::int32_t first, std::int32_t count,
           const kernel::CueValues* values) override {
    kernel::RecordStates(cues_, values, count,
                         out_.data() + (static_cast<std::size_t>(row - 1) *
                                            static_cast<std::size_t>(count_) +
                                        static_cast<std::size_t>(first)) *
                                           3 * static_cast<std::size_t>(cues_));
  }

 private:
  std::int32_t cues_;
  std::int32_t count_;
  std::vector<double>& out_;
};

struct Group {
  GroupDesign design;
  kernel::PreparedGroup prepared;
  std::uint64_t first_state;
  std::int64_t first_batch;  // counted over all groups
  std::int32_t per_batch;    // subjects in each of its batches but the last
};

// Subjects of a batch of `group`: kBatchValues values of their states,
// rounded down to whole vectors of the vector kernel, 1 to
// kSubjectsPerBatch.
std::int32_t SubjectsPerBatch(const kernel::PreparedGroup& group) {
  constexpr std::int32_t kVector = 4;
  const std::size_t values = kernel::RecordSize(group);
  const auto fit = static_cast<std::int32_t>(
      std::min<std::size_t>(kBatchValues / values, kSubjectsPerBatch));
  return fit >= kVector ? fit / kVector * kVector : std::max(fit, 1);
}

// The group of `batch`, counted over all groups.
std::size_t GroupOfBatch(const std::vector<Group>& groups, std::int64_t batch) {
  std::size_t g = 0;
  while (g + 1 < groups.size() && groups[g + 1].first_batch <= batch) ++g;
  return g;
}

}  // namespace

void StreamSubjectStates(
    const Design& design, const RunParameters& params,
    const ExecutionOptions& execution,
    const std::function<void(const SubjectBatch&, std::string& text)>& format,
    const std::function<void(const std::string&)>& write) {
  const std::int32_t subjects = params.subjects;
  if (subjects <= 0) return;
  // The groups' sources as RunDesign draws them: one source reseeded with
  // the seed, each group starting where the group before's last subject's
  // draws end.
  RandomSource source;
  source.Reseed(static_cast<std::uint64_t>(params.seed));
  std::vector<Group> groups;
  std::int64_t batches = 0;  // of the groups so far
  for (std::size_t g = 0; g < design.groups.size(); ++g) {
    GroupDesign group = BuildGroupDesign(design, g, params.lambda);
    kernel::PreparedGroup prepared = kernel::Prepare(group);
    const std::uint64_t state = source.state();
    source.Skip(prepared.draws_per_subject *
                static_cast<std::uint64_t>(subjects));
    const std::int32_t per_batch = SubjectsPerBatch(prepared);
    groups.push_back(
        {std::move(group), std::move(prepared), state, batches, per_batch});
    batches += (subjects + per_batch - 1) / per_batch;
  }
  const kernel::Kernel kernel = execution.scalar_kernel
                                    ? kernel::Kernel::kScalar
                                    : kernel::FastestKernel();
  const auto threads = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(ResolveThreads(execution.threads), 1, batches));
  // Texts ready and not yet written, by batch: batch k's text goes into
  // slot k mod window, which the writer frees once it has written batch
  // k - window from it. One a thread, and a few more to carry the threads
  // over a batch that takes longer.
  const std::int64_t window =
      std::min<std::int64_t>(static_cast<std::int64_t>(threads) + 4, batches);
  // Each waiter waits for one value of one atomic, which one thread sets,
  // and wakes only the one thread that waits for it: the writer for the
  // batch it writes next, a formatter for its slot. (One condition for
  // all, its every change waking every thread, kept the writer a third of
  // its time in the system's wake-ups.) A failure sets both of every slot
  // to kFailed, so that every wait ends.
  constexpr std::int64_t kFailed = -2;
  struct Slot {
    std::atomic<std::int64_t> ready{-1};  // the batch whose text it holds
    std::atomic<std::int64_t> free_for;   // the batch that may fill it next
    std::string text;                     // its buffer kept from batch to batch
  };
  std::vector<Slot> slots(static_cast<std::size_t>(window));
  for (std::int64_t k = 0; k < window; ++k) {
    slots[static_cast<std::size_t>(k)].free_for.store(k);
  }
  std::atomic<std::int64_t> next{0};  // the next batch to claim
  std::atomic<bool> failed{false};
  std::mutex failure_lock;
  std::exception_ptr failure;  // the first, under failure_lock
  const auto fail = [&](std::exception_ptr error) {
    {
      const std::lock_guard guard(failure_lock);
      if (error && !failure) failure = std::move(error);
    }
    failed.store(true);
    for (Slot& slot : slots) {
      slot.ready.store(kFailed);
      slot.ready.notify_all();
      slot.free_for.store(kFailed);
      slot.free_for.notify_all();
    }
  };
  // Waits until `value` holds `wanted`; false once the stream failed.
  const auto wait_for = [&](std::atomic<std::int64_t>& value,
                            std::int64_t wanted) {
    for (;;) {
      const std::int64_t seen = value.load();
      if (seen == wanted) return true;
      if (seen == kFailed || failed.load()) return false;
      value.wait(seen);
    }
  };

  const auto work = [&] {
    std::vector<double> states;
    for (;;) {
      const std::int64_t batch = next.fetch_add(1);
      if (batch >= batches) return;
      Slot& slot = slots[static_cast<std::size_t>(batch % window)];
      if (!wait_for(slot.free_for, batch)) return;
      try {
        if (execution.stop.stop_requested()) throw RunStopped();
        const std::size_t g = GroupOfBatch(groups, batch);
        const Group& group = groups[g];
        const auto first = static_cast<std::int32_t>(
            (batch - group.first_batch) * group.per_batch);
        const std::int32_t count = std::min(group.per_batch, subjects - first);
        // Every value is written by the sink: kept memory, not cleared.
        states.resize(kernel::RecordSize(group.prepared) *
                      static_cast<std::size_t>(count));
        RecordSink sink(group.prepared.cue_count, count, states);
        kernel::Simulate(
            group.prepared, params,
            group.first_state + RandomSource::kIncrement *
                                    group.prepared.draws_per_subject *
                                    static_cast<std::uint64_t>(first),
            count, sink, kernel, group.per_batch);
        slot.text.clear();
        format(SubjectBatch{static_cast<std::int32_t>(g) + 1, group.design,
                            first + 1, count, states},
               slot.text);
      } catch (...) {
        fail(std::current_exception());
        return;
      }
      slot.ready.store(batch);
      slot.ready.notify_all();
    }
  };

  {
    std::vector<JoiningThread> helpers;
    try {
      for (std::int32_t t = 0; t < threads; ++t) helpers.emplace_back(work);
      for (std::int64_t batch = 0; batch < batches; ++batch) {
        Slot& slot = slots[static_cast<std::size_t>(batch % window)];
        if (!wait_for(slot.ready, batch)) break;
        // Written from its slot, which is freed after.
        write(slot.text);
        slot.free_for.store(batch + window);
        slot.free_for.notify_all();
      }
    } catch (...) {
      fail(std::current_exception());
    }
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace pkhsim
