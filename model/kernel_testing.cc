#include "model/kernel_testing.h"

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
  RecordSink(const Design& d, double* records)
      : records_(records), record_size_(RecordSize(d)), cues_(d.cue_count) {}

  void Put(std::int32_t row, std::int32_t first, std::int32_t count,
           const CueValues* values) override {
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
  FoldSink(const Design& d, BlockCurves& curves)
      : curves_(curves), cues_(d.cue_count) {}

  void Put(std::int32_t row, std::int32_t, std::int32_t count,
           const CueValues* values) override {
    FoldStates(cues_, row, values, count, curves_);
  }

 private:
  BlockCurves& curves_;
  std::int32_t cues_;
};

}  // namespace

void SimulateSubjects(const Design& design, const RunParameters& params,
                      std::uint64_t first_state, std::int32_t count,
                      double* records, Kernel kernel) {
  RecordSink sink(design, records);
  Simulate(design, params, first_state, count, sink, kernel);
}

void SimulateAndFold(const Design& design, const RunParameters& params,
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
    trials.push_back({internal::TrialOf(step[0]), internal::TrialOf(step[1]),
                      internal::TrialOf(step[2]), internal::TrialOf(step[3])});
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

}  // namespace kernel
}  // namespace pkhsim
