#ifndef PKHSIM_MODEL_KERNEL_INTERNAL_H_
#define PKHSIM_MODEL_KERNEL_INTERNAL_H_

// What the kernel's files share: the rule's constants, the size of a
// subject's state, and what each kernel offers the dispatch in
// subject_kernel.cc. Not for use outside the kernel's files.

#include "model/floating_point_contract.h"

#include <array>
#include <cstdint>
#include <span>

#include "model/design.h"
#include "model/subject_kernel.h"
#include "model/trial_rule.h"
#include "pkhsim/parameters.h"

namespace pkhsim {

struct SubjectState;

namespace kernel::internal {

// Entries of a subject's per-cue state: cue 0 (always empty), cues 1 to K,
// the spare entry K + 1 an unused slot writes, and, up to a multiple of
// kLanes past cue 0, the entries the AVX2 fold reads and never stores (K up
// to kMaxGroupCues). A kernel starts only the entries a group reaches,
// LiveEntries of them, so that its state takes memory by the group's cues.
inline constexpr std::int32_t kCueEntries = kMaxGroupCues + 4;
inline constexpr std::int32_t LiveEntries(std::int32_t cue_count) {
  return cue_count + 4 < kCueEntries ? cue_count + 4 : kCueEntries;
}

// Subjects interleaved in one thread by the scalar kernel. Their trials are
// independent, so the processor overlaps one subject's chain of dependent
// operations with the others' work.
inline constexpr std::int32_t kScalarSubjects = 8;

// Lanes of a vector (doubles in an AVX2 register), each holding one
// subject in the vector kernel, and vectors it takes through each block
// together at most: a call of kLanes × kMostVectors subjects hands each
// block's state over for all of them at once. That many subjects (64) make
// a batch of the parallel run: its sums move from processor to processor
// once per batch, so batches are large; their state (20 KB) still fits the
// nearest cache.
inline constexpr std::int32_t kLanes = 4;
inline constexpr std::int32_t kMostVectors = 16;
// Vectors taken through each block together that give one thread the most
// trials a second: few, so that their state stays in the nearest cache.
inline constexpr std::int32_t kFastestVectors = 4;

// The rule's parameters as the kernels use them, widened to double.
struct RuleConstants {
  double gamma;
  double keep;  // 1 - gamma
  double beta_e;
  double beta_i;
  double startalpha;
};

RuleConstants RuleConstantsOf(const RunParameters& params);

// The kernels' Trial for a trial type, an empty slot 2 writing `spare` (the
// entry past the last cue). Throws std::logic_error unless slot 1 holds a
// cue (1 to spare - 1) and slot 2 another one or none (0): the kernels compute
// both slots from the state before the trial, and keep cue 0 empty.
Trial TrialOf(const TrialType& trial_type, std::int32_t spare);

// Four subjects, one trial each per step (steps[i][s] for subject s).
using FourSubjects = std::span<SubjectState, 4>;
using TrialSteps = std::span<const std::array<Trial, 4>>;

// The scalar kernel's part of StartSubjects, CopySubjects and
// AdvanceSubjects: `total` subjects of ScalarSubjectBytes each, of which
// the first `count` are the batch's, taken through each block
// kScalarSubjects together (the rest padding its last pass).
std::size_t ScalarSubjectBytes();
void StartScalar(const PreparedGroup& design, const RuleConstants& k,
                 std::uint64_t first_state, std::int32_t total, void* memory);
void CopyScalar(const PreparedGroup& design, std::int32_t total,
                const void* from, void* to);
void AdvanceScalar(const PreparedGroup& design, const RuleConstants& k,
                   LearningModel model, void* memory, std::int32_t count,
                   std::int32_t first_row, std::int32_t last_row,
                   BlockSink& sink);

// The scalar kernel's trial step on given states, step after step.
void ApplyTrialsScalar(const RuleConstants& k, LearningModel model,
                       FourSubjects states, TrialSteps steps);

// Steps of wide trials (as a wide phase holds them): in step t subject s
// takes trial 4·t + s, whose `width` slots start at (4·t + s) · width in
// `reads` and `writes`, its outcome at 4·t + s in `outcomes`. Cues are cue
// numbers for the scalar kernel, Phase::kOffsetScale byte offsets for the
// vector one; an unused slot writes cue kMaxGroupCues + 1.
struct WideSteps {
  std::int32_t width;
  std::span<const std::int32_t> reads;
  std::span<const std::int32_t> writes;
  std::span<const double> outcomes;
};

// The scalar kernel's wide trial step on given states, entries 0 to
// kMaxGroupCues.
void ApplyWideTrialsScalar(const RuleConstants& k, LearningModel model,
                           FourSubjects states, const WideSteps& steps);

#ifdef PKHSIM_HAVE_VECTOR_KERNEL
// The vector kernel (AVX2, to be called only where the processor has it):
// its part of StartSubjects, CopySubjects and AdvanceSubjects, subjects of
// VectorSubjectBytes each, `together` (kLanes to kLanes × kMostVectors) of
// them through each block at a time, each pass VectorPassStride subjects
// after the one before (the pass's vectors, some of them padding).
std::size_t VectorSubjectBytes(const PreparedGroup& design);
std::int32_t VectorPassStride(std::int32_t together);
void StartVector(const PreparedGroup& design, const RuleConstants& k,
                 std::uint64_t first_state, std::int32_t total, void* memory);
void CopyVector(const PreparedGroup& design, std::int32_t total,
                const void* from, void* to);
void AdvanceVector(const PreparedGroup& design, const RuleConstants& k,
                   LearningModel model, void* memory, std::int32_t count,
                   std::int32_t together, std::int32_t first_row,
                   std::int32_t last_row, BlockSink& sink);

// The vector kernel's trial step on given states, step after step, the four
// subjects in one vector.
void ApplyTrialsVector(const RuleConstants& k, LearningModel model,
                       FourSubjects states, TrialSteps steps);

// The vector kernel's wide trial step on given states, the four subjects in
// one vector.
void ApplyWideTrialsVector(const RuleConstants& k, LearningModel model,
                           FourSubjects states, const WideSteps& steps);

// FoldStates and RecordStates for values in the kInterleaved layout, with
// AVX2.
void FoldInterleaved(std::int32_t cues, double* v_net, double* alpha,
                     const CueValues* values, std::int32_t count);
void RecordInterleaved(std::int32_t cues, const CueValues* values,
                       std::int32_t count, double* out);
// FoldSpreadStates for values in the kInterleaved layout, with AVX2.
void FoldSpreadInterleaved(std::int32_t cues, const SpreadRow& row,
                           const CueValues* values, std::int32_t count);
#endif

}  // namespace kernel::internal
}  // namespace pkhsim

#endif  // PKHSIM_MODEL_KERNEL_INTERNAL_H_
