// The kernels' preparation and dispatch. Compiled without AVX2, so that it
// runs on every processor and chooses the vector kernel only where it can
// run.

#include "model/floating_point_contract.h"

#include "model/subject_kernel.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <memory>
#include <new>
#include <stdexcept>

#include "model/kernel_internal.h"

namespace pkhsim::kernel {

using internal::kFastestVectors;
using internal::kLanes;
using internal::kMostVectors;
using internal::kScalarSubjects;

namespace internal {

RuleConstants RuleConstantsOf(const RunParameters& params) {
  // The widening comes before the subtraction, so the complement of gamma is taken in double
  // whatever type the parameter has.
  return {params.gamma, 1.0 - static_cast<double>(params.gamma), params.beta_e,
          params.beta_i, params.startalpha};
}

Trial TrialOf(const TrialType& t, std::int32_t spare) {
  // Cue 0 is legal in slot 2 alone, where it means an empty slot. The spare entry itself is
  // refused in both, so a caller can't name it as a cue.
  if (t.cue1 < 1 || t.cue1 >= spare || t.cue2 < 0 || t.cue2 >= spare) {
    throw std::logic_error(
        "a trial type presents no cue in slot 1, or a cue past the table");
  }
  // Slot 1 holds at least 1 by now, so an empty slot 2 can't match it: equality here means a real
  // cue given twice.
  if (t.cue1 == t.cue2) {
    throw std::logic_error("a trial type presents one cue in both slots");
  }
  // With three cues the spare entry is 4: cues 2 and 0 give read2 0 and write2 4, while cues 2 and
  // 3 give read2 3 and write2 3.
  return {t.cue1, t.cue2, t.cue2 != 0 ? t.cue2 : spare,
          static_cast<double>(t.outcome)};
}

}  // namespace internal

// The result keeps a pointer to `design`, not a copy, so the prepared group must outlive it.
Subjects SubjectsOf(const PreparedGroup& design, Kernel kernel,
                    std::int32_t count, std::int32_t together) {
  const std::int32_t most = SubjectsPerCall(kernel);
  if (kernel == Kernel::kScalar) {
    together = kScalarSubjects;
  } else {
    // Zero or less asks for the most; any other request is brought into range, so that 1 becomes
    // kLanes.
    together = std::clamp(together <= 0 ? most : together, kLanes, most);
  }
  return {&design, kernel, count, together};
}

namespace {

// Subjects the memory holds: every pass's, those padding it included.
std::int32_t TotalSubjects(const Subjects& s) {
  // Rounds up, so a last, partly filled pass gets whole room: 10 subjects taken 4 at a time need
  // 13 / 4 = 3 passes.
  const std::int32_t passes = (s.count + s.together - 1) / s.together;
#ifdef PKHSIM_HAVE_VECTOR_KERNEL
  if (s.kernel == Kernel::kVector) {
    return passes * internal::VectorPassStride(s.together);
  }
#endif
  return passes * kScalarSubjects;
}

}  // namespace

std::size_t SubjectsBytes(const Subjects& s) {
#ifdef PKHSIM_HAVE_VECTOR_KERNEL
  if (s.kernel == Kernel::kVector) {
    // Built on the same total that StartSubjects and CopySubjects pass on, so the size covers what
    // they are told to handle. The cast comes first to make the product in std::size_t.
    return static_cast<std::size_t>(TotalSubjects(s)) *
           internal::VectorSubjectBytes(*s.design);
  }
#endif
  return static_cast<std::size_t>(TotalSubjects(s)) *
         internal::ScalarSubjectBytes();
}

void StartSubjects(const Subjects& s, const RunParameters& params,
                   std::uint64_t first_state, void* memory) {
  const internal::RuleConstants k = internal::RuleConstantsOf(params);
#ifdef PKHSIM_HAVE_VECTOR_KERNEL
  if (s.kernel == Kernel::kVector) {
    // The total is passed rather than s.count, so the subjects that pad the last pass are started
    // too.
    internal::StartVector(*s.design, k, first_state, TotalSubjects(s), memory);
    return;
  }
#endif
  internal::StartScalar(*s.design, k, first_state, TotalSubjects(s), memory);
}

// Both blocks must be laid out for this same `s`, since its kernel, design and total alone decide
// what is copied.
void CopySubjects(const Subjects& s, const void* from, void* to) {
#ifdef PKHSIM_HAVE_VECTOR_KERNEL
  if (s.kernel == Kernel::kVector) {
    internal::CopyVector(*s.design, TotalSubjects(s), from, to);
    return;
  }
#endif
  internal::CopyScalar(*s.design, TotalSubjects(s), from, to);
}

namespace {

// Hands the blocks of the first subject over as those of all `count`
// subjects of an alike group, at each row for every run of `together` in
// turn.
class AlikeSink final : public BlockSink {
 public:
  AlikeSink(BlockSink& sink, std::int32_t count, std::int32_t together)
      : sink_(sink), count_(count), together_(together) {}

  // The row is passed on, but the incoming first and count are ignored: the loop below makes its
  // own runs from count_ and together_.
  void Put(std::int32_t row, std::int32_t, std::int32_t,
           const CueValues* values) override {
    // The first subject stays where it is: its values, once taken, serve
    // every row.
    if (!filled_) {
      // A CueValues is only a set of pointers, so these copies all look at the first subject's
      // live state and show its new values at each later row without being filled again.
      std::fill_n(all_.begin(), together_, values[0]);
      filled_ = true;
    }
    // With 10 subjects and runs of 4, the sink gets first 0, 4 and 8 with counts 4, 4 and 2.
    for (std::int32_t done = 0; done < count_; done += together_) {
      sink_.Put(row, done, std::min(together_, count_ - done), all_.data());
    }
  }

 private:
  BlockSink& sink_;
  const std::int32_t count_;
  const std::int32_t together_;
  // AdvanceSubjects makes a new AlikeSink on each call, so pointers taken from one block of memory
  // are never used for another.
  bool filled_ = false;
  std::array<CueValues, kLanes * kMostVectors> all_;
};

}  // namespace

void AdvanceSubjects(const Subjects& s, const RunParameters& params,
                     void* memory, std::int32_t first_row,
                     std::int32_t last_row, BlockSink& sink) {
  const internal::RuleConstants k = internal::RuleConstantsOf(params);
  // The subjects of an alike group go through the same states: the first
  // alone (and those its pass takes with it) is taken through the blocks.
  AlikeSink alike(sink, s.count, s.together);
  BlockSink& to = s.design->alike ? alike : sink;
  // With a count of 1 only the first pass moves on. The memory of later passes stays as it was
  // started, and their values must come through AlikeSink.
  const std::int32_t count = s.design->alike ? 1 : s.count;
#ifdef PKHSIM_HAVE_VECTOR_KERNEL
  if (s.kernel == Kernel::kVector) {
    internal::AdvanceVector(*s.design, k, params.model, memory, count,
                            s.together, first_row, last_row, to);
    return;
  }
#endif
  // No `together` is passed: SubjectsOf has already fixed it at kScalarSubjects for this kernel.
  internal::AdvanceScalar(*s.design, k, params.model, memory, count, first_row,
                          last_row, to);
}

void Simulate(const PreparedGroup& d, const RunParameters& params,
              std::uint64_t state, std::int32_t count, BlockSink& sink,
              Kernel kernel, std::int32_t together) {
  if (count <= 0) return;
  const Subjects subjects = SubjectsOf(d, kernel, count, together);
  const std::size_t bytes = SubjectsBytes(subjects);
  struct Free {
    void operator()(void* memory) const {
      ::operator delete (memory, std::align_val_t{kSubjectsAlignment});
    }
  };
  // Memory from the aligned operator new must go back through the aligned operator delete with the
  // same alignment, hence the deleter. The owner also frees it if the sink throws.
  const std::unique_ptr<void, Free> memory(
      ::operator new (bytes, std::align_val_t{kSubjectsAlignment}));
  StartSubjects(subjects, params, state, memory.get());
  AdvanceSubjects(subjects, params, memory.get(), 1, d.row_count, sink);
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
  // Four doubles of 8 bytes make 32 bytes a cue, so cue 3 lies at offset 96. The assertion ties
  // this scale to the stride by which CueValues reads the same layout.
  constexpr std::int32_t kScale = Phase::kOffsetScale;
  static_assert(kScale == CueValues::kInterleavedStride * sizeof(double));
  // Appends to the offset lists, so it must run once for a phase, after its cue lists are
  // complete. Outcomes are values, not places, and stay unscaled.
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
  d.alike = true;
  for (const GroupPhase& source : group.phases) {
    assert(!source.trials.empty() &&
           source.trials.size() <= std::size_t{kMaxBlockTrials});
    // One shuffled phase with two or more trials is enough to make the group not alike; a shuffled
    // phase of a single trial has just one order.
    d.alike = d.alike && (source.fixed || source.trials.size() == 1);
    Phase& phase = d.phases.emplace_back();
    phase.block_count = source.block_count;
    phase.trial_type_count = static_cast<std::int32_t>(source.trials.size());
    phase.fixed = source.fixed;
    // 8 trials give 64 - 3 = 61, while 6, not a power of two, gives 0.
    phase.draw_shift = PowerOfTwoShift(phase.trial_type_count);
    // Starting from 2 sends phases of single cues through the two-slot form as well.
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
        // With four cues the spare entry is 5: a trial of cues 2 and 4 in a phase of width 3 reads
        // 2, 4, 0 and writes 2, 4, 5.
        const bool used = !trial.probe && j < trial.cues.size();
        phase.reads.push_back(used ? trial.cues[j] : 0);
        phase.writes.push_back(used ? trial.cues[j] : d.spare_entry);
      }
      // One outcome a trial, not a slot, so it is indexed by i alone.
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

// A `together` of 0 resolves to SubjectsPerCall, not to this, so a caller who wants this width
// must pass it.
std::int32_t FastestTogether(Kernel kernel) {
  return kernel == Kernel::kVector ? kLanes * kFastestVectors : kScalarSubjects;
}

std::int32_t SubjectsPerCall(Kernel kernel) {
  return kernel == Kernel::kVector ? kLanes * kMostVectors : kScalarSubjects;
}

}  // namespace pkhsim::kernel
