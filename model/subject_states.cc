#include "model/floating_point_contract.h"

#include "model/subject_states.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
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
};

}  // namespace

void StreamSubjectStates(
    const Design& design, const RunParameters& params,
    const ExecutionOptions& execution,
    const std::function<std::string(const SubjectBatch&)>& format,
    const std::function<void(const std::string&)>& write) {
  const std::int32_t subjects = params.subjects;
  if (subjects <= 0) return;
  // The groups' sources as RunDesign draws them: one source reseeded with
  // the seed, each group starting where the group before's last subject's
  // draws end.
  RandomSource source;
  source.Reseed(static_cast<std::uint64_t>(params.seed));
  const std::int64_t batches_per_group =
      (subjects + kSubjectsPerBatch - 1) / kSubjectsPerBatch;
  std::vector<Group> groups;
  for (std::size_t g = 0; g < design.groups.size(); ++g) {
    GroupDesign group = BuildGroupDesign(design, g, params.lambda);
    kernel::PreparedGroup prepared = kernel::Prepare(group);
    const std::uint64_t state = source.state();
    source.Skip(prepared.draws_per_subject *
                static_cast<std::uint64_t>(subjects));
    groups.push_back({std::move(group), std::move(prepared), state,
                      static_cast<std::int64_t>(g) * batches_per_group});
  }
  const std::int64_t batches =
      batches_per_group * static_cast<std::int64_t>(groups.size());
  const kernel::Kernel kernel = execution.scalar_kernel
                                    ? kernel::Kernel::kScalar
                                    : kernel::FastestKernel();
  const auto threads = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(ResolveThreads(execution.threads), 1, batches));
  // Texts ready and not yet written, by batch; the threads run at most
  // `window` batches ahead of the one being written: one each, and a few
  // more to carry them over a batch that takes longer.
  const std::int64_t window = static_cast<std::int64_t>(threads) + 4;
  std::vector<std::optional<std::string>> ready(
      static_cast<std::size_t>(window));
  std::mutex lock;
  std::condition_variable changed;
  std::int64_t next = 0;     // the next batch to claim
  std::int64_t written = 0;  // batches taken to be written
  bool failed = false;
  std::exception_ptr failure;

  const auto work = [&] {
    std::vector<double> states;
    for (;;) {
      std::int64_t batch = 0;
      {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] {
          return failed || next >= batches || next < written + window;
        });
        if (failed || next >= batches) return;
        batch = next++;
      }
      try {
        if (execution.stop.stop_requested()) throw RunStopped();
        const Group& group =
            groups[static_cast<std::size_t>(batch / batches_per_group)];
        const auto first = static_cast<std::int32_t>(
            (batch - group.first_batch) * kSubjectsPerBatch);
        const std::int32_t count =
            std::min(kSubjectsPerBatch, subjects - first);
        states.assign(kernel::RecordSize(group.prepared) *
                          static_cast<std::size_t>(count),
                      0.0);
        RecordSink sink(group.prepared.cue_count, count, states);
        kernel::Simulate(
            group.prepared, params,
            group.first_state + RandomSource::kIncrement *
                                    group.prepared.draws_per_subject *
                                    static_cast<std::uint64_t>(first),
            count, sink, kernel, kSubjectsPerBatch);
        std::string text = format(SubjectBatch{
            static_cast<std::int32_t>(batch / batches_per_group) + 1,
            group.design, first + 1, count, states});
        const std::lock_guard guard(lock);
        ready[static_cast<std::size_t>(batch % window)] = std::move(text);
      } catch (...) {
        const std::lock_guard guard(lock);
        if (!failed) failure = std::current_exception();
        failed = true;
      }
      changed.notify_all();
    }
  };

  {
    std::vector<JoiningThread> helpers;
    const auto stop_all = [&] {
      {
        const std::lock_guard guard(lock);
        failed = true;
      }
      changed.notify_all();
    };
    try {
      for (std::int32_t t = 0; t < threads; ++t) helpers.emplace_back(work);
      for (std::int64_t batch = 0; batch < batches; ++batch) {
        std::string text;
        {
          std::unique_lock guard(lock);
          std::optional<std::string>& slot =
              ready[static_cast<std::size_t>(batch % window)];
          changed.wait(guard, [&] { return failed || slot.has_value(); });
          if (failed) break;
          text = std::move(*slot);
          slot.reset();
          written = batch + 1;
        }
        // The slot is free before the write, so the threads go on meanwhile.
        changed.notify_all();
        write(text);
      }
    } catch (...) {
      stop_all();
      throw;
    }
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace pkhsim
