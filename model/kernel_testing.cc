/*
 * Drives parts of the engine on their own. SimulateSubjects and SimulateAndFold both run Simulate
 * and differ in the BlockSink that takes the states: one writes each subject's into its own
 * record, the other adds them to running curves. ApplyTrials and ApplyWideTrials bypass Simulate,
 * turning steps for four subjects into the engine's internal form for the scalar or vector step. A
 * request for the vector kernel throws where it cannot run, with no fall back to the scalar one.
 */
#include "model/floating_point_contract.h"

#include "model/kernel_testing.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include "model/kernel_internal.h"
#include "model/simulation.h"

namespace pkhsim {

SubjectState MakeSubjectState(std::int32_t cue_count, float startalpha) {
  SubjectState state;
  state.cue_count = cue_count;
  for (std::int32_t c = 1; c <= cue_count; ++c) state.alpha[c] = startalpha;
  return state;
}

void ShuffleTrialOrder(std::span<std::int32_t> order, RandomSource& source) {
  const auto count = static_cast<std::int32_t>(order.size());
  for (std::int32_t i = 0; i < count; ++i) {
    // DrawListPosition counts positions from 1, hence the - 1. The draw covers the whole list at
    // every i, so an entry already placed may move again, and j may equal i.
    const std::int32_t j = DrawListPosition(source, count) - 1;
    std::swap(order[static_cast<std::size_t>(i)],
              order[static_cast<std::size_t>(j)]);
  }
}

namespace kernel {
namespace {

// Each subject's state after each block into its own record.
class RecordSink final : public BlockSink {
 public:
  RecordSink(const PreparedGroup& d, double* records)
      : records_(records), record_size_(RecordSize(d)), cues_(d.cue_count) {}

  void Put(std::int32_t row, std::int32_t first, std::int32_t count,
           const CueValues* values) override {
    // Rows count from 1 and take three doubles a cue: with 4 cues, row 2 starts 3 * 1 * 4 = 12
    // doubles into a record.
    const std::size_t row_offset =
        3 * static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(cues_);
    for (std::int32_t i = 0; i < count; ++i) {
      RecordStates(cues_, values + i, 1,
                   records_ +
                       record_size_ * static_cast<std::size_t>(first + i) +
                       row_offset);
    }
  }

 private:
  double* records_;
  std::size_t record_size_;
  std::int32_t cues_;
};

class FoldSink final : public BlockSink {
 public:
  FoldSink(const PreparedGroup& d, BlockCurves& curves)
      : curves_(curves), cues_(d.cue_count) {}

  // The index of the first subject goes unused: FoldStates is not told whose states these are, so
  // the sums rely on Put being called in subject order.
  void Put(std::int32_t row, std::int32_t, std::int32_t count,
           const CueValues* values) override {
    FoldStates(cues_, row, values, count, curves_);
  }

 private:
  BlockCurves& curves_;
  std::int32_t cues_;
};

}  // namespace

void SimulateSubjects(const PreparedGroup& design, const RunParameters& params,
                      std::uint64_t first_state, std::int32_t count,
                      double* records, Kernel kernel) {
  RecordSink sink(design, records);
  Simulate(design, params, first_state, count, sink, kernel);
}

void SimulateAndFold(const PreparedGroup& design, const RunParameters& params,
                     std::uint64_t first_state, std::int32_t count,
                     BlockCurves& curves, Kernel kernel) {
  FoldSink sink(design, curves);
  Simulate(design, params, first_state, count, sink, kernel,
           FastestTogether(kernel));
}

void ApplyTrials(Kernel kernel, const RunParameters& params,
                 std::span<SubjectState, 4> states,
                 std::span<const std::array<TrialType, 4>> steps) {
  std::vector<std::array<Trial, 4>> trials;
  trials.reserve(steps.size());
  for (const std::array<TrialType, 4>& step : steps) {
    trials.push_back({internal::TrialOf(step[0], kMaxCue + 1),
                      internal::TrialOf(step[1], kMaxCue + 1),
                      internal::TrialOf(step[2], kMaxCue + 1),
                      internal::TrialOf(step[3], kMaxCue + 1)});
  }
  const internal::RuleConstants k = internal::RuleConstantsOf(params);
  if (kernel == Kernel::kVector) {
#ifdef PKHSIM_HAVE_VECTOR_KERNEL
    if (FastestKernel() == Kernel::kVector) {
      internal::ApplyTrialsVector(k, params.model, states, trials);
      return;
    }
#endif
    throw std::logic_error("no vector kernel on this processor");
  }
  internal::ApplyTrialsScalar(k, params.model, states, trials);
}

void ApplyWideTrials(Kernel kernel, const RunParameters& params,
                     std::span<SubjectState, 4> states, std::int32_t width,
                     std::span<const std::array<WideTrial, 4>> steps) {
  if (width < 3 || width > kMaxTrialTypeCues) {
    throw std::logic_error("a wide trial step is 3 to 16 slots wide");
  }
  const bool vector = kernel == Kernel::kVector;
  // The vector step takes offsets multiplied by kOffsetScale, the scalar step plain indices.
  const std::int32_t scale = vector ? Phase::kOffsetScale : 1;
  constexpr std::int32_t kSpare = kMaxGroupCues + 1;
  // Flat lists in order of step, subject and slot: subject s of step t, both from 0, has its slots
  // from (4 * t + s) * width and its outcome at 4 * t + s.
  std::vector<std::int32_t> reads;
  std::vector<std::int32_t> writes;
  std::vector<double> outcomes;
  for (const std::array<WideTrial, 4>& step : steps) {
    for (const WideTrial& trial : step) {
      const auto n = static_cast<std::int32_t>(trial.cues.size());
      if (n < 1 || n > width) {
        throw std::logic_error("a wide trial of no cues or past its width");
      }
      for (std::int32_t j = 0; j < width; ++j) {
        const std::int32_t cue = j < n ? trial.cues[j] : 0;
        // Only real slots are checked, as the 0 in a padding slot is no cue. Two slots with the
        // same cue would both write one entry, so a repeat is refused.
        if (j < n &&
            (cue < 1 || cue > kMaxGroupCues ||
             std::count(trial.cues.begin(), trial.cues.end(), cue) != 1)) {
          throw std::logic_error("a wide trial's cues are not distinct cues");
        }
        // Padding reads entry 0 but writes kSpare, so that no padding slot writes to entry 0. Cues
        // 5 and 2 at width 4 read 5, 2, 0, 0 and write 5, 2, kSpare, kSpare, each times scale.
        reads.push_back(cue * scale);
        writes.push_back((j < n ? cue : kSpare) * scale);
      }
      outcomes.push_back(static_cast<double>(trial.outcome));
    }
  }
  const internal::WideSteps wide{width, reads, writes, outcomes};
  const internal::RuleConstants k = internal::RuleConstantsOf(params);
  if (vector) {
#ifdef PKHSIM_HAVE_VECTOR_KERNEL
    if (FastestKernel() == Kernel::kVector) {
      internal::ApplyWideTrialsVector(k, params.model, states, wide);
      return;
    }
#endif
    throw std::logic_error("no vector kernel on this processor");
  }
  internal::ApplyWideTrialsScalar(k, params.model, states, wide);
}

}  // namespace kernel
}  // namespace pkhsim
