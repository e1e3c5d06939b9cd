// The kernels' preparation and dispatch. Compiled without AVX2, so that it
// runs on every processor and chooses the vector kernel only where it can
// run.

#include "model/subject_kernel.h"

#include <algorithm>
#include <stdexcept>

#include "model/kernel_internal.h"

namespace pkhsim::kernel {

using internal::kFastestVectors;
using internal::kLanes;
using internal::kMostVectors;
using internal::kScalarSubjects;
using internal::kSpareEntry;

namespace internal {

RuleConstants RuleConstantsOf(const RunParameters& params) {
  return {params.gamma, 1.0 - static_cast<double>(params.gamma), params.beta_e,
          params.beta_i, params.startalpha};
}

Trial TrialOf(const TrialType& t) {
  if (t.cue1 < 1 || t.cue1 > kMaxCue || t.cue2 < 0 || t.cue2 > kMaxCue) {
    throw std::logic_error(
        "a trial type presents no cue in slot 1, or a cue past the table");
  }
  if (t.cue1 == t.cue2) {
    throw std::logic_error("a trial type presents one cue in both slots");
  }
  return {t.cue1, t.cue2, t.cue2 != 0 ? t.cue2 : kSpareEntry,
          static_cast<double>(t.outcome)};
}

}  // namespace internal

void Simulate(const Design& d, const RunParameters& params, std::uint64_t state,
              std::int32_t count, BlockSink& sink, Kernel kernel,
              std::int32_t together) {
  const internal::RuleConstants k = internal::RuleConstantsOf(params);
#ifdef PKHSIM_HAVE_VECTOR_KERNEL
  if (kernel == Kernel::kVector) {
    const std::int32_t most = SubjectsPerCall(kernel);
    together = std::clamp(together <= 0 ? most : together, kLanes, most);
    internal::SimulateVector(d, k, params.model, state, count, together, sink);
    return;
  }
#endif
  internal::SimulateScalar(d, k, params.model, state, count, sink);
}

Kernel FastestKernel() {
#ifdef PKHSIM_HAVE_VECTOR_KERNEL
  if (__builtin_cpu_supports("avx2")) return Kernel::kVector;
#endif
  return Kernel::kScalar;
}

Design Prepare(const ExperimentDesign& design) {
  Design d{};
  d.cue_count = design.phases[0].cue_count;
  for (std::int32_t p = 0; p < kPhaseCount; ++p) {
    const PhaseDesign& source = design.phases[p];
    Phase& phase = d.phases[p];
    phase.block_count = source.block_count;
    phase.trial_type_count = source.trial_type_count;
    for (std::int32_t no = 1; no <= source.trial_type_count; ++no) {
      phase.trials[no - 1] = internal::TrialOf(source.trial_types[no]);
    }
    d.row_count += source.block_count;
    d.draws_per_subject += static_cast<std::uint64_t>(source.block_count) *
                           static_cast<std::uint64_t>(source.trial_type_count);
  }
  return d;
}

std::size_t RecordSize(const Design& design) {
  return 3 * static_cast<std::size_t>(design.row_count) *
         static_cast<std::size_t>(design.cue_count);
}

std::int32_t FastestTogether(Kernel kernel) {
  return kernel == Kernel::kVector ? kLanes * kFastestVectors : kScalarSubjects;
}

std::int32_t SubjectsPerCall(Kernel kernel) {
  return kernel == Kernel::kVector ? kLanes * kMostVectors : kScalarSubjects;
}

}  // namespace pkhsim::kernel
