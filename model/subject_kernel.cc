// The kernels' preparation and dispatch. Compiled without AVX2, so that it
// runs on every processor and chooses the vector kernel only where it can
// run.

#include "model/floating_point_contract.h"

#include "model/subject_kernel.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>

#include "model/kernel_internal.h"

namespace pkhsim::kernel {

using internal::kFastestVectors;
using internal::kLanes;
using internal::kMostVectors;
using internal::kScalarSubjects;

namespace internal {

RuleConstants RuleConstantsOf(const RunParameters& params) {
  return {params.gamma, 1.0 - static_cast<double>(params.gamma), params.beta_e,
          params.beta_i, params.startalpha};
}

Trial TrialOf(const TrialType& t, std::int32_t spare) {
  if (t.cue1 < 1 || t.cue1 >= spare || t.cue2 < 0 || t.cue2 >= spare) {
    throw std::logic_error(
        "a trial type presents no cue in slot 1, or a cue past the table");
  }
  if (t.cue1 == t.cue2) {
    throw std::logic_error("a trial type presents one cue in both slots");
  }
  return {t.cue1, t.cue2, t.cue2 != 0 ? t.cue2 : spare,
          static_cast<double>(t.outcome)};
}

}  // namespace internal

void Simulate(const PreparedGroup& d, const RunParameters& params,
              std::uint64_t state, std::int32_t count, BlockSink& sink,
              Kernel kernel, std::int32_t together) {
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

namespace {

// The phase's cues as the vector kernel reads them.
void AddOffsets(Phase& phase) {
  constexpr std::int32_t kScale = Phase::kOffsetScale;
  static_assert(kScale == CueValues::kInterleavedStride * sizeof(double));
  for (const Trial& t : phase.trials) {
    phase.trial_offsets.push_back(
        {t.cue1 * kScale, t.read2 * kScale, t.write2 * kScale, t.outcome});
  }
  for (const std::int32_t cue : phase.reads) {
    phase.read_offsets.push_back(cue * kScale);
  }
  for (const std::int32_t cue : phase.writes) {
    phase.write_offsets.push_back(cue * kScale);
  }
}

}  // namespace

PreparedGroup Prepare(const GroupDesign& group) {
  assert(group.cue_count() >= 1 && group.cue_count() <= kMaxGroupCues);
  assert(group.phases.size() <= std::size_t{kMaxGroupPhases});
  PreparedGroup d{};
  d.cue_count = group.cue_count();
  d.spare_entry = d.cue_count + 1;
  d.row_count = RowCountOf(group);
  d.trials_per_subject = TrialsPerSubjectOf(group);
  d.draws_per_subject = DrawsPerSubjectOf(group);
  for (const GroupCompound& compound : group.compounds) {
    d.compounds.push_back(compound.cues);
  }
  for (const GroupPhase& source : group.phases) {
    assert(!source.trials.empty() &&
           source.trials.size() <= std::size_t{kMaxBlockTrials});
    Phase& phase = d.phases.emplace_back();
    phase.block_count = source.block_count;
    phase.trial_type_count = static_cast<std::int32_t>(source.trials.size());
    phase.fixed = source.fixed;
    phase.draw_shift = PowerOfTwoShift(phase.trial_type_count);
    std::size_t width = 2;
    for (const GroupTrial& trial : source.trials) {
      assert(!trial.cues.empty() &&
             trial.cues.size() <= std::size_t{kMaxTrialTypeCues});
      width = std::max(width, trial.cues.size());
    }
    phase.width = static_cast<std::int32_t>(width);
    for (const GroupTrial& trial : source.trials) {
      const auto outcome = static_cast<double>(trial.outcome);
      if (width == 2 && trial.probe) {
        phase.trials.push_back({d.spare_entry, 0, d.spare_entry, outcome});
        continue;
      }
      if (width == 2) {
        phase.trials.push_back(internal::TrialOf(
            {trial.cues[0], trial.cues.size() == 2 ? trial.cues[1] : 0,
             trial.outcome},
            d.spare_entry));
        continue;
      }
      for (std::size_t j = 0; j < width; ++j) {
        const bool used = !trial.probe && j < trial.cues.size();
        phase.reads.push_back(used ? trial.cues[j] : 0);
        phase.writes.push_back(used ? trial.cues[j] : d.spare_entry);
      }
      phase.outcomes.push_back(outcome);
    }
    AddOffsets(phase);
  }
  return d;
}

std::size_t RecordSize(const PreparedGroup& design) {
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
