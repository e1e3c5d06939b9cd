// The vector kernel: the trial rule on four subjects at once in AVX2
// registers, one subject in each lane, each subject's cue states gathered
// from and scattered to its own memory. The same operations in the same
// order as the scalar kernel's Apply, lane by lane, and never a multiply
// fused with an add, whatever the flags (model/floating_point_contract.h),
// so every lane's result is bit for bit ApplyTrial's. Shuffles stay scalar,
// subject after subject: on the integer units they run beside the vector
// work.
//
// The only file compiled with -mavx2; its functions are called only after
// subject_kernel.cc has found AVX2 on the processor. What it defines itself,
// but for the entry points of kernel_internal.h, has internal linkage, so
// that the linker cannot take an AVX2 copy of it for a plain one elsewhere.
// The inline functions it takes from headers (the draws, PositionOfDraw,
// PowerOfTwoIndex) must be inlined, not emitted as AVX2 copies under their
// shared names: the file is optimised in every build, and
// tests/vector_kernel_symbols.sh checks that its object defines no other code.

#include "model/floating_point_contract.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "model/kernel_internal.h"
#include "model/random_source.h"
#include "model/trial_rule.h"

#ifndef __AVX2__
#error "the vector kernel must be compiled with -mavx2"
#endif

namespace pkhsim::kernel::internal {
namespace {

// One cue's state as the vector kernel keeps it (CueLayout::kInterleaved):
// v_e, v_i and alpha side by side, so that two 128-bit loads fetch them.
struct alignas(32) CueState {
  double v_e;
  double v_i;
  double alpha;
  double unused;
};
// Gather and Scatter move {v_e, v_i} and {alpha, unused} as aligned 128-bit
// halves; CueValues::Interleaved describes this layout to the sinks.
static_assert(sizeof(CueState) == 32 && alignof(CueState) == 32);
static_assert(offsetof(CueState, v_e) == 0 && offsetof(CueState, v_i) == 8);
static_assert(offsetof(CueState, alpha) == 16);
static_assert(sizeof(CueState) ==
              CueValues::kInterleavedStride * sizeof(double));

// A trial as the vector kernel reads it: Phase::trial_offsets, a Trial with
// its cues as byte offsets into a subject's CueStates. x86 addresses scale
// an index by at most 8, so an index of 32-byte CueStates (or of 24-byte
// Trials, below) would cost a shift or a multiply at every access; a byte
// offset goes into the address as it is. (9 % fewer instructions a trial
// when it was made so.)
static_assert(Phase::kOffsetScale == sizeof(CueState));
using VectorTrial = Trial;

VectorTrial VectorTrialOf(const Trial& t) {
  constexpr auto kBytes = static_cast<std::int32_t>(sizeof(CueState));
  return {t.cue1 * kBytes, t.read2 * kBytes, t.write2 * kBytes, t.outcome};
}

// One subject's state for groups of up to kEntries - 4 cues (LiveEntries)
// and blocks of up to kOrder trials. Three sizes, so that the subjects of
// a call lie close together, and a batch's copies stay small, for the
// groups most designs have: the tiny one (352 bytes) takes 4 cues and
// blocks of 16 trials, the shipped designs' groups and three of the
// built-in ones among them; the narrow one (under 1 KB) 16 cues and blocks
// of 64 trials; the wide one (6.3 KB) any group within the limits.
template <std::int32_t kEntries, std::int32_t kOrder>
struct VectorSubject {
  static constexpr std::int32_t kMostCues = kEntries - 4;
  static constexpr std::int32_t kMostTrials = kOrder;
  std::array<CueState, kEntries> cues;
  RandomSource source;
  // The block's trial order: byte offsets into the phase's VectorTrials, or
  // a wide phase's trial numbers.
  std::array<std::int32_t, kOrder> order;
};
using TinySubject = VectorSubject<4 + 4, 16>;
using NarrowSubject = VectorSubject<16 + 4, 64>;
using WideSubject = VectorSubject<kCueEntries, kMaxBlockTrials>;
static_assert(LiveEntries(NarrowSubject::kMostCues) == 20 &&
              LiveEntries(WideSubject::kMostCues) == kCueEntries);
static_assert(LiveEntries(TinySubject::kMostCues) == 8);
static_assert(offsetof(TinySubject, cues) == 0 &&
              alignof(TinySubject) == alignof(CueState));
static_assert(offsetof(NarrowSubject, cues) == 0 &&
              alignof(NarrowSubject) == alignof(CueState));
static_assert(offsetof(WideSubject, cues) == 0 &&
              alignof(WideSubject) == alignof(CueState));

// Whether `d` fits the subjects of type Subject.
template <typename Subject>
bool Fits(const PreparedGroup& d) {
  if (d.cue_count > Subject::kMostCues) return false;
  for (const Phase& phase : d.phases) {
    if (phase.trial_type_count > Subject::kMostTrials) return false;
  }
  return true;
}

// The cue state `offset` bytes into the subject's CueStates, as a pointer
// to its v_e: Gather and Scatter take that, so that they serve CueValues
// too, which are laid out as CueStates but aligned only to 16 bytes.
template <typename Subject>
inline double* CueAt(Subject& subject, std::int32_t offset) {
  return &reinterpret_cast<CueState*>(
              reinterpret_cast<char*>(subject.cues.data()) + offset)
              ->v_e;
}

// The trial `offset` bytes into the phase's trial_offsets.
inline const VectorTrial& TrialAt(const VectorTrial* trials,
                                  std::int32_t offset) {
  return *reinterpret_cast<const VectorTrial*>(
      reinterpret_cast<const char*>(trials) + offset);
}

template <typename Subject>
void Start(Subject& subject, const PreparedGroup& d, const RuleConstants& k,
           std::uint64_t state) {
  std::fill_n(subject.cues.begin(), LiveEntries(d.cue_count),
              CueState{0.0, 0.0, 0.0, 0.0});
  for (std::int32_t c = 1; c <= d.cue_count; ++c) {
    subject.cues[c].alpha = k.startalpha;
  }
  subject.source = RandomSource(state);
}

template <typename Subject>
CueValues ValuesOf(const Subject& subject) {
  return CueValues::Interleaved(&subject.cues[0].v_e);
}

// Four subjects' values of one cue each, one subject a lane.
struct Gathered {
  __m256d v_e, v_i, alpha;
};

// Lanes from left (lane 0, subject s0) to right; a bar parts the 128-bit
// halves. sN points at eN iN aN uN (v_e, v_i, alpha, unused), 16-byte
// aligned.
//
//   inserts:   ei02 = e0 i0 | e2 i2     au02 = a0 u0 | a2 u2
//              ei13 = e1 i1 | e3 i3     au13 = a1 u1 | a3 u3
//   unpacks:   v_e   = lo(ei02, ei13) = e0 e1 | e2 e3
//              v_i   = hi(ei02, ei13) = i0 i1 | i2 i3
//              alpha = lo(au02, au13) = a0 a1 | a2 a3
//
// No lane-crossing permutes, which some processors run slowly: each unpack
// stays within its half.
inline Gathered Gather(const double* s0, const double* s1, const double* s2,
                       const double* s3) {
  const __m256d ei02 = _mm256_insertf128_pd(
      _mm256_castpd128_pd256(_mm_load_pd(s0)), _mm_load_pd(s2), 1);
  const __m256d ei13 = _mm256_insertf128_pd(
      _mm256_castpd128_pd256(_mm_load_pd(s1)), _mm_load_pd(s3), 1);
  const __m256d au02 = _mm256_insertf128_pd(
      _mm256_castpd128_pd256(_mm_load_pd(s0 + 2)), _mm_load_pd(s2 + 2), 1);
  const __m256d au13 = _mm256_insertf128_pd(
      _mm256_castpd128_pd256(_mm_load_pd(s1 + 2)), _mm_load_pd(s3 + 2), 1);
  return {_mm256_unpacklo_pd(ei02, ei13), _mm256_unpackhi_pd(ei02, ei13),
          _mm256_unpacklo_pd(au02, au13)};
}

// Gather undone, lanes as above:
//
//   unpacks:   ei02 = lo(v_e, v_i)     = e0 i0 | e2 i2  -> s0 | s2
//              ei13 = hi(v_e, v_i)     = e1 i1 | e3 i3  -> s1 | s3
//              au02 = lo(alpha, alpha) = a0 a0 | a2 a2  -> s0 | s2
//              au13 = hi(alpha, alpha) = a1 a1 | a3 a3  -> s1 | s3
//
// each half stored whole, so the unused value takes a copy of alpha.
inline void Scatter(const Gathered& g, double* s0, double* s1, double* s2,
                    double* s3) {
  const __m256d ei02 = _mm256_unpacklo_pd(g.v_e, g.v_i);
  const __m256d ei13 = _mm256_unpackhi_pd(g.v_e, g.v_i);
  const __m256d au02 = _mm256_unpacklo_pd(g.alpha, g.alpha);
  const __m256d au13 = _mm256_unpackhi_pd(g.alpha, g.alpha);
  _mm_store_pd(s0, _mm256_castpd256_pd128(ei02));
  _mm_store_pd(s2, _mm256_extractf128_pd(ei02, 1));
  _mm_store_pd(s1, _mm256_castpd256_pd128(ei13));
  _mm_store_pd(s3, _mm256_extractf128_pd(ei13, 1));
  _mm_store_pd(s0 + 2, _mm256_castpd256_pd128(au02));
  _mm_store_pd(s2 + 2, _mm256_extractf128_pd(au02, 1));
  _mm_store_pd(s1 + 2, _mm256_castpd256_pd128(au13));
  _mm_store_pd(s3 + 2, _mm256_extractf128_pd(au13, 1));
}

// The rule's parameters, one in every lane.
struct Broadcast {
  __m256d gamma, keep, beta_e, beta_i;
  __m256d magnitude;  // every bit but the sign: `and` gives |x|
};

Broadcast BroadcastOf(const RuleConstants& k) {
  return {_mm256_set1_pd(k.gamma), _mm256_set1_pd(k.keep),
          _mm256_set1_pd(k.beta_e), _mm256_set1_pd(k.beta_i),
          _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL))};
}

// One trial for four subjects (subjects[0] to [3], trial tN for subject N),
// as Apply computes it lane by lane: the same operations in the same order
// (multiplications left to right, never fused), so every lane's values are
// bit for bit the scalar kernel's. Slot 2 is read from `read2`: for a
// single-cue trial that is the empty cue 0, all zeros, where Apply reads
// the spare entry it writes; no cue's value is ever computed from the
// spare entry (a probe reads it, but writes nothing else), so what lands
// there does not matter, and every cue ends the same. The two slots never
// hold one cue (TrialOf checks), so the order of the writes does not
// matter either; but for a probe's, which both go to the spare entry.
//
// Always inlined: with two callers (the block loop and ApplyAll) the
// compiler otherwise keeps one out-of-line copy, and the block loop pays a
// call, the spilling of the broadcast constants and the reloading of its
// trial pointers at every step (about 8 % more instructions a trial).
template <LearningModel kModel, typename Subject>
[[gnu::always_inline]] inline void ApplyVector(
    Subject* subjects, const VectorTrial& t0, const VectorTrial& t1,
    const VectorTrial& t2, const VectorTrial& t3, const Broadcast& k) {
  const __m256d outcome =
      _mm256_set_pd(t3.outcome, t2.outcome, t1.outcome, t0.outcome);
  const Gathered one =
      Gather(CueAt(subjects[0], t0.cue1), CueAt(subjects[1], t1.cue1),
             CueAt(subjects[2], t2.cue1), CueAt(subjects[3], t3.cue1));
  const Gathered two =
      Gather(CueAt(subjects[0], t0.read2), CueAt(subjects[1], t1.read2),
             CueAt(subjects[2], t2.read2), CueAt(subjects[3], t3.read2));
  const __m256d v_sum = _mm256_sub_pd(_mm256_add_pd(one.v_e, two.v_e),
                                      _mm256_add_pd(one.v_i, two.v_i));
  // Ordered and quiet: false for not-a-number.
  const __m256d excitatory = _mm256_cmp_pd(outcome, v_sum, _CMP_GE_OQ);
  const __m256d d_e =
      kModel == LearningModel::PKH ? outcome : _mm256_sub_pd(outcome, v_sum);
  const __m256d d_i = _mm256_sub_pd(v_sum, outcome);
  const __m256d error =
      _mm256_and_pd(_mm256_sub_pd(outcome, v_sum), k.magnitude);

  Gathered next[2];
  const Gathered* old[2] = {&one, &two};
  for (int s = 0; s < 2; ++s) {
    const Gathered& g = *old[s];
    const __m256d e = _mm256_add_pd(
        _mm256_mul_pd(_mm256_mul_pd(d_e, g.alpha), k.beta_e), g.v_e);
    const __m256d i = _mm256_add_pd(
        _mm256_mul_pd(_mm256_mul_pd(d_i, g.alpha), k.beta_i), g.v_i);
    next[s].v_e = _mm256_blendv_pd(g.v_e, e, excitatory);
    next[s].v_i = _mm256_blendv_pd(i, g.v_i, excitatory);
    next[s].alpha = _mm256_add_pd(_mm256_mul_pd(error, k.gamma),
                                  _mm256_mul_pd(k.keep, g.alpha));
  }
  Scatter(next[0], CueAt(subjects[0], t0.cue1), CueAt(subjects[1], t1.cue1),
          CueAt(subjects[2], t2.cue1), CueAt(subjects[3], t3.cue1));
  Scatter(next[1], CueAt(subjects[0], t0.write2), CueAt(subjects[1], t1.write2),
          CueAt(subjects[2], t2.write2), CueAt(subjects[3], t3.write2));
}

// One trial of more than two cues for four subjects, as ApplyWide in the
// scalar kernel computes it lane by lane: each lane's `width` slots
// gathered from their reads (byte offsets; an unused slot reads cue 0, so
// its +0.0 leaves the sums as they are), summed in slot order, updated and
// scattered to their writes (an unused slot to the spare entry). The slots
// of a lane hold distinct cues, so every gather sees the state before the
// trial, as the rule does.
template <LearningModel kModel, typename Subject>
inline void ApplyVectorWide(Subject* subjects,
                            const std::int32_t* const reads[4],
                            const std::int32_t* const writes[4],
                            std::int32_t width, const __m256d outcome,
                            const Broadcast& k) {
  // Slot 0 outside the loop: a trial always has it (width is 3 or more).
  Gathered g[kMaxTrialTypeCues];
  g[0] =
      Gather(CueAt(subjects[0], reads[0][0]), CueAt(subjects[1], reads[1][0]),
             CueAt(subjects[2], reads[2][0]), CueAt(subjects[3], reads[3][0]));
  for (std::int32_t j = 1; j < width; ++j) {
    g[j] = Gather(
        CueAt(subjects[0], reads[0][j]), CueAt(subjects[1], reads[1][j]),
        CueAt(subjects[2], reads[2][j]), CueAt(subjects[3], reads[3][j]));
  }
  __m256d v_e_sum = g[0].v_e;
  __m256d v_i_sum = g[0].v_i;
  for (std::int32_t j = 1; j < width; ++j) {
    v_e_sum = _mm256_add_pd(v_e_sum, g[j].v_e);
    v_i_sum = _mm256_add_pd(v_i_sum, g[j].v_i);
  }
  const __m256d v_sum = _mm256_sub_pd(v_e_sum, v_i_sum);
  const __m256d excitatory = _mm256_cmp_pd(outcome, v_sum, _CMP_GE_OQ);
  const __m256d d_e =
      kModel == LearningModel::PKH ? outcome : _mm256_sub_pd(outcome, v_sum);
  const __m256d d_i = _mm256_sub_pd(v_sum, outcome);
  const __m256d error =
      _mm256_and_pd(_mm256_sub_pd(outcome, v_sum), k.magnitude);
  for (std::int32_t j = 0; j < width; ++j) {
    Gathered next;
    const __m256d e = _mm256_add_pd(
        _mm256_mul_pd(_mm256_mul_pd(d_e, g[j].alpha), k.beta_e), g[j].v_e);
    const __m256d i = _mm256_add_pd(
        _mm256_mul_pd(_mm256_mul_pd(d_i, g[j].alpha), k.beta_i), g[j].v_i);
    next.v_e = _mm256_blendv_pd(g[j].v_e, e, excitatory);
    next.v_i = _mm256_blendv_pd(i, g[j].v_i, excitatory);
    next.alpha = _mm256_add_pd(_mm256_mul_pd(error, k.gamma),
                               _mm256_mul_pd(k.keep, g[j].alpha));
    Scatter(next, CueAt(subjects[0], writes[0][j]),
            CueAt(subjects[1], writes[1][j]), CueAt(subjects[2], writes[2][j]),
            CueAt(subjects[3], writes[3][j]));
  }
}

// The trial orders of `count` subjects for a block of n trials shuffled,
// the draws' list positions (from 0) by `index`: for each position i, one
// draw of each subject in turn, so that the subjects' draws and swaps
// overlap.
template <typename Subject, typename Index>
[[gnu::always_inline]] inline void Shuffle(Subject* subjects,
                                           std::int32_t count, std::int32_t n,
                                           Index index) {
  for (std::int32_t i = 0; i < n; ++i) {
    for (std::int32_t s = 0; s < count; ++s) {
      Subject& subject = subjects[s];
      const std::int32_t j = index(subject.source.Next());
      const std::int32_t kept = subject.order[i];
      subject.order[i] = subject.order[j];
      subject.order[j] = kept;
    }
  }
}

// Blocks first_block to end_block - 1 of one phase for kVectors vectors of
// four subjects, the first of them row `row`; the trial orders start afresh
// at the phase's first block and go on from the subjects' own otherwise.
// Its own function for each kind of phase (kWide: trials of more than two
// cues), so that the narrow loop holds nothing of the wide one in its
// registers.
template <LearningModel kModel, typename Subject, std::int32_t kVectors,
          bool kWide>
void SimulatePhase(const Phase& phase, Subject* subjects,
                   const Broadcast& broadcast, std::int32_t row,
                   std::int32_t first_block, std::int32_t end_block,
                   std::int32_t first_subject, std::int32_t count,
                   const CueValues* values, BlockSink& sink) {
  constexpr std::int32_t kSubjects = kLanes * kVectors;
  const std::int32_t n = phase.trial_type_count;
  const std::int32_t width = phase.width;
  const Trial* trials = phase.trial_offsets.data();
  const std::int32_t* reads = phase.read_offsets.data();
  const std::int32_t* writes = phase.write_offsets.data();
  const double* outcomes = phase.outcomes.data();
  // Order entries: byte offsets of Trials, or a wide phase's trial numbers.
  constexpr std::int32_t kStep =
      kWide ? 1 : static_cast<std::int32_t>(sizeof(Trial));
  if (first_block == 0) {
    for (std::int32_t s = 0; s < kSubjects; ++s) {
      for (std::int32_t i = 0; i < n; ++i) subjects[s].order[i] = i * kStep;
    }
  }
  const bool shuffled = !phase.fixed;
  const std::int32_t shift = phase.draw_shift;
  for (std::int32_t block = first_block; block < end_block; ++block, ++row) {
    if (shuffled && n == 1) {
      // One trial: its draw changes no order, and need not be made.
      for (std::int32_t s = 0; s < kSubjects; ++s) subjects[s].source.Skip(1);
    } else if (shuffled && shift != 0) {
      Shuffle(subjects, kSubjects, n, [shift](std::uint64_t bits) {
        return PowerOfTwoIndex(bits, shift);
      });
    } else if (shuffled) {
      Shuffle(subjects, kSubjects, n,
              [n](std::uint64_t bits) { return PositionOfDraw(bits, n) - 1; });
    }
    for (std::int32_t i = 0; i < n; ++i) {
      for (std::int32_t v = 0; v < kVectors; ++v) {
        Subject* four = subjects + kLanes * v;
        if constexpr (!kWide) {
          ApplyVector<kModel>(four, TrialAt(trials, four[0].order[i]),
                              TrialAt(trials, four[1].order[i]),
                              TrialAt(trials, four[2].order[i]),
                              TrialAt(trials, four[3].order[i]), broadcast);
        } else {
          const std::int32_t t0 = four[0].order[i];
          const std::int32_t t1 = four[1].order[i];
          const std::int32_t t2 = four[2].order[i];
          const std::int32_t t3 = four[3].order[i];
          const std::int32_t* const four_reads[4] = {
              reads + t0 * width, reads + t1 * width, reads + t2 * width,
              reads + t3 * width};
          const std::int32_t* const four_writes[4] = {
              writes + t0 * width, writes + t1 * width, writes + t2 * width,
              writes + t3 * width};
          ApplyVectorWide<kModel>(four, four_reads, four_writes, width,
                                  _mm256_set_pd(outcomes[t3], outcomes[t2],
                                                outcomes[t1], outcomes[t0]),
                                  broadcast);
        }
      }
    }
    sink.Put(row, first_subject, count, values);
  }
}

// Rows first_row to last_row of kVectors vectors of four subjects, which
// have gone through the rows before, interleaved so that one vector's
// chain of dependent operations overlaps the others' work. Subjects beyond
// `count` are subjects past the end, whose results are dropped: a whole
// vector costs no more than part of one.
template <LearningModel kModel, typename Subject, std::int32_t kVectors>
void AdvanceVectors(const PreparedGroup& d, const RuleConstants& k,
                    Subject* subjects, std::int32_t first_subject,
                    std::int32_t count, std::int32_t first_row,
                    std::int32_t last_row, BlockSink& sink) {
  const Broadcast broadcast = BroadcastOf(k);
  // The subjects stay where they are: their values are handed over from
  // the same places after every block.
  CueValues values[kLanes * kVectors];
  for (std::int32_t s = 0; s < count; ++s) values[s] = ValuesOf(subjects[s]);
  std::int32_t row = 1;  // the phase's first
  for (const Phase& phase : d.phases) {
    const std::int32_t end_row = row + phase.block_count;
    if (end_row > first_row) {
      const std::int32_t first_block = first_row > row ? first_row - row : 0;
      const std::int32_t end_block =
          (last_row < end_row ? last_row + 1 : end_row) - row;
      if (phase.width > 2) {
        SimulatePhase<kModel, Subject, kVectors, true>(
            phase, subjects, broadcast, row + first_block, first_block,
            end_block, first_subject, count, values, sink);
      } else {
        SimulatePhase<kModel, Subject, kVectors, false>(
            phase, subjects, broadcast, row + first_block, first_block,
            end_block, first_subject, count, values, sink);
      }
    }
    if (end_row > last_row) return;
    row = end_row;
  }
}

// Vectors a pass of `count` subjects takes: each width is its own
// instantiation, its subjects' state an array of fixed size and its loop
// over vectors of fixed length; the widths 1, 2, 3, 4 (every count of the
// fastest single-thread pass, 16 subjects) and then 6, 8, 12, 16 take every
// count in at most a quarter more vectors than hold it, with half the
// instantiations that one width per count would make.
constexpr std::int32_t PassVectors(std::int32_t count) {
  static_assert(kMostVectors == 16);
  const std::int32_t vectors = (count + kLanes - 1) / kLanes;
  if (vectors <= 4) return vectors < 1 ? 1 : vectors;
  if (vectors <= 6) return 6;
  if (vectors <= 8) return 8;
  if (vectors <= 12) return 12;
  return 16;
}

// One pass of `count` subjects (at most kLanes × kMostVectors) through rows
// first_row to last_row, in the width PassVectors gives.
template <LearningModel kModel, typename Subject>
void AdvancePass(const PreparedGroup& d, const RuleConstants& k,
                 Subject* subjects, std::int32_t first_subject,
                 std::int32_t count, std::int32_t first_row,
                 std::int32_t last_row, BlockSink& sink) {
  switch (PassVectors(count)) {
    case 1:
      return AdvanceVectors<kModel, Subject, 1>(
          d, k, subjects, first_subject, count, first_row, last_row, sink);
    case 2:
      return AdvanceVectors<kModel, Subject, 2>(
          d, k, subjects, first_subject, count, first_row, last_row, sink);
    case 3:
      return AdvanceVectors<kModel, Subject, 3>(
          d, k, subjects, first_subject, count, first_row, last_row, sink);
    case 4:
      return AdvanceVectors<kModel, Subject, 4>(
          d, k, subjects, first_subject, count, first_row, last_row, sink);
    case 6:
      return AdvanceVectors<kModel, Subject, 6>(
          d, k, subjects, first_subject, count, first_row, last_row, sink);
    case 8:
      return AdvanceVectors<kModel, Subject, 8>(
          d, k, subjects, first_subject, count, first_row, last_row, sink);
    case 12:
      return AdvanceVectors<kModel, Subject, 12>(
          d, k, subjects, first_subject, count, first_row, last_row, sink);
    default:
      return AdvanceVectors<kModel, Subject, 16>(
          d, k, subjects, first_subject, count, first_row, last_row, sink);
  }
}

// A batch's passes, each of `together` subjects but the last, at
// `stride` subjects from one another.
template <LearningModel kModel, typename Subject>
void AdvanceAll(const PreparedGroup& d, const RuleConstants& k,
                Subject* subjects, std::int32_t count, std::int32_t together,
                std::int32_t stride, std::int32_t first_row,
                std::int32_t last_row, BlockSink& sink) {
  for (std::int32_t done = 0, pass = 0; done < count;
       done += together, ++pass) {
    AdvancePass<kModel, Subject>(d, k, subjects + pass * stride, done,
                                 std::min(together, count - done), first_row,
                                 last_row, sink);
  }
}

// Entries of a subject's trial order that the group's blocks use.
std::int32_t OrderEntries(const PreparedGroup& d) {
  std::int32_t most = 0;
  for (const Phase& phase : d.phases) {
    most = std::max(most, phase.trial_type_count);
  }
  return most;
}

template <typename Subject>
void StartAll(const PreparedGroup& d, const RuleConstants& k,
              std::uint64_t first_state, std::int32_t total, void* memory) {
  Subject* subjects = static_cast<Subject*>(memory);
  for (std::int32_t s = 0; s < total; ++s) {
    new (&subjects[s]) Subject;
    Start(subjects[s], d, k,
          first_state + RandomSource::kIncrement * d.draws_per_subject *
                            static_cast<std::uint64_t>(s));
  }
}

// What of each subject its next blocks read: the group's cue entries, the
// source and the used part of the trial order.
template <typename Subject>
void CopyAll(const PreparedGroup& d, std::int32_t total, const void* from,
             void* to) {
  const auto cue_bytes =
      static_cast<std::size_t>(LiveEntries(d.cue_count)) * sizeof(CueState);
  const auto order_bytes =
      static_cast<std::size_t>(OrderEntries(d)) * sizeof(std::int32_t);
  const Subject* source = static_cast<const Subject*>(from);
  Subject* target = static_cast<Subject*>(to);
  for (std::int32_t s = 0; s < total; ++s) {
    __builtin_memcpy(target[s].cues.data(), source[s].cues.data(), cue_bytes);
    target[s].source = source[s].source;
    __builtin_memcpy(target[s].order.data(), source[s].order.data(),
                     order_bytes);
  }
}

template <LearningModel kModel>
void ApplyAll(const RuleConstants& k, FourSubjects states, TrialSteps steps) {
  NarrowSubject subjects[kLanes];
  static_assert(kMaxCue <= NarrowSubject::kMostCues);
  for (std::size_t s = 0; s < kLanes; ++s) {
    for (CueState& cue : subjects[s].cues) cue = CueState{0.0, 0.0, 0.0, 0.0};
    for (std::int32_t c = 0; c <= kMaxCue; ++c) {
      subjects[s].cues[c] = {states[s].v_e[c], states[s].v_i[c],
                             states[s].alpha[c], 0.0};
    }
  }
  const Broadcast broadcast = BroadcastOf(k);
  for (const std::array<Trial, 4>& step : steps) {
    ApplyVector<kModel>(subjects, VectorTrialOf(step[0]),
                        VectorTrialOf(step[1]), VectorTrialOf(step[2]),
                        VectorTrialOf(step[3]), broadcast);
  }
  for (std::size_t s = 0; s < kLanes; ++s) {
    for (std::int32_t c = 0; c <= kMaxCue; ++c) {
      states[s].v_e[c] = subjects[s].cues[c].v_e;
      states[s].v_i[c] = subjects[s].cues[c].v_i;
      states[s].alpha[c] = subjects[s].cues[c].alpha;
    }
  }
}

template <LearningModel kModel>
void ApplyWideAll(const RuleConstants& k, FourSubjects states,
                  const WideSteps& steps) {
  WideSubject subjects[kLanes];
  for (std::size_t s = 0; s < kLanes; ++s) {
    for (CueState& cue : subjects[s].cues) cue = CueState{0.0, 0.0, 0.0, 0.0};
    for (std::int32_t c = 0; c <= kMaxGroupCues; ++c) {
      subjects[s].cues[c] = {states[s].v_e[c], states[s].v_i[c],
                             states[s].alpha[c], 0.0};
    }
  }
  const Broadcast broadcast = BroadcastOf(k);
  const std::size_t w = static_cast<std::size_t>(steps.width);
  for (std::size_t t = 0; t + 4 <= steps.outcomes.size(); t += 4) {
    const std::int32_t* const reads[4] = {
        &steps.reads[t * w], &steps.reads[(t + 1) * w],
        &steps.reads[(t + 2) * w], &steps.reads[(t + 3) * w]};
    const std::int32_t* const writes[4] = {
        &steps.writes[t * w], &steps.writes[(t + 1) * w],
        &steps.writes[(t + 2) * w], &steps.writes[(t + 3) * w]};
    const double* o = &steps.outcomes[t];
    ApplyVectorWide<kModel>(subjects, reads, writes, steps.width,
                            _mm256_set_pd(o[3], o[2], o[1], o[0]), broadcast);
  }
  for (std::size_t s = 0; s < kLanes; ++s) {
    for (std::int32_t c = 0; c <= kMaxGroupCues; ++c) {
      states[s].v_e[c] = subjects[s].cues[c].v_e;
      states[s].v_i[c] = subjects[s].cues[c].v_i;
      states[s].alpha[c] = subjects[s].cues[c].alpha;
    }
  }
}

}  // namespace

void ApplyWideTrialsVector(const RuleConstants& k, LearningModel model,
                           FourSubjects states, const WideSteps& steps) {
  if (model == LearningModel::PKHPlus) {
    ApplyWideAll<LearningModel::PKHPlus>(k, states, steps);
  } else {
    ApplyWideAll<LearningModel::PKH>(k, states, steps);
  }
}

namespace {

// f(Subject*), a null pointer of the smallest subject type `design` fits.
template <typename F>
decltype(auto) WithSubjectOf(const PreparedGroup& design, F&& f) {
  if (Fits<TinySubject>(design)) return f(static_cast<TinySubject*>(nullptr));
  if (Fits<NarrowSubject>(design)) {
    return f(static_cast<NarrowSubject*>(nullptr));
  }
  return f(static_cast<WideSubject*>(nullptr));
}

}  // namespace

std::size_t VectorSubjectBytes(const PreparedGroup& design) {
  return WithSubjectOf(design, [](auto* subject) {
    return sizeof(std::remove_pointer_t<decltype(subject)>);
  });
}

std::int32_t VectorPassStride(std::int32_t together) {
  return kLanes * PassVectors(together);
}

void StartVector(const PreparedGroup& design, const RuleConstants& k,
                 std::uint64_t first_state, std::int32_t total, void* memory) {
  WithSubjectOf(design, [&](auto* subject) {
    StartAll<std::remove_pointer_t<decltype(subject)>>(design, k, first_state,
                                                       total, memory);
  });
}

void CopyVector(const PreparedGroup& design, std::int32_t total,
                const void* from, void* to) {
  WithSubjectOf(design, [&](auto* subject) {
    CopyAll<std::remove_pointer_t<decltype(subject)>>(design, total, from, to);
  });
}

void AdvanceVector(const PreparedGroup& design, const RuleConstants& k,
                   LearningModel model, void* memory, std::int32_t count,
                   std::int32_t together, std::int32_t first_row,
                   std::int32_t last_row, BlockSink& sink) {
  const std::int32_t stride = VectorPassStride(together);
  WithSubjectOf(design, [&](auto* subject) {
    auto* subjects = static_cast<decltype(subject)>(memory);
    if (model == LearningModel::PKHPlus) {
      AdvanceAll<LearningModel::PKHPlus>(design, k, subjects, count, together,
                                         stride, first_row, last_row, sink);
    } else {
      AdvanceAll<LearningModel::PKH>(design, k, subjects, count, together,
                                     stride, first_row, last_row, sink);
    }
  });
}

void ApplyTrialsVector(const RuleConstants& k, LearningModel model,
                       FourSubjects states, TrialSteps steps) {
  if (model == LearningModel::PKHPlus) {
    ApplyAll<LearningModel::PKHPlus>(k, states, steps);
  } else {
    ApplyAll<LearningModel::PKH>(k, states, steps);
  }
}

// Four cues' sums at once, one cue a lane: each sum is still its own chain
// of the same additions in subject order, but four chains share each
// instruction. Cues past the last are read (the layout holds entries up to
// a whole number of vectors past cue 0, LiveEntries) and their sums never
// stored.
void FoldInterleaved(std::int32_t cues, double* v_net, double* alpha,
                     const CueValues* values, std::int32_t count) {
  static_assert(kMaxGroupCues % kLanes == 0);
  // Values all of one subject (an alike group's) are gathered once: the
  // same additions of the same values, without the loads.
  bool one = true;
  for (std::int32_t i = 1; i < count; ++i) {
    one = one && values[i].cue0() == values[0].cue0();
  }
  constexpr std::ptrdiff_t kStride = CueValues::kInterleavedStride;
  for (std::int32_t c = 0; c < cues; c += kLanes) {
    const __m256i keep = _mm256_cmpgt_epi64(_mm256_set1_epi64x(cues - c),
                                            _mm256_set_epi64x(3, 2, 1, 0));
    __m256d v = _mm256_maskload_pd(v_net + c, keep);
    __m256d a = _mm256_maskload_pd(alpha + c, keep);
    if (one && count > 0) {
      const double* first = values[0].cue0() + kStride * (c + 1);
      const Gathered g = Gather(first, first + kStride, first + 2 * kStride,
                                first + 3 * kStride);
      for (std::int32_t i = 0; i < count; ++i) {
        v = _mm256_sub_pd(_mm256_add_pd(g.v_e, v), g.v_i);
        a = _mm256_add_pd(g.alpha, a);
      }
    } else {
      for (std::int32_t i = 0; i < count; ++i) {
        const double* first = values[i].cue0() + kStride * (c + 1);
        const Gathered g = Gather(first, first + kStride, first + 2 * kStride,
                                  first + 3 * kStride);
        v = _mm256_sub_pd(_mm256_add_pd(g.v_e, v), g.v_i);
        a = _mm256_add_pd(g.alpha, a);
      }
    }
    _mm256_maskstore_pd(v_net + c, keep, v);
    _mm256_maskstore_pd(alpha + c, keep, a);
  }
}

// Four cues a vector, as FoldInterleaved: lanes are cues c + 1 to c + 4 of
// one subject, each lane's operations those of the plain loop.
void FoldSpreadInterleaved(std::int32_t cues, const SpreadRow& row,
                           const CueValues* values, std::int32_t count) {
  for (std::int32_t c = 0; c < cues; c += kLanes) {
    const __m256i keep = _mm256_cmpgt_epi64(_mm256_set1_epi64x(cues - c),
                                            _mm256_set_epi64x(3, 2, 1, 0));
    const __m256d v_shift = _mm256_maskload_pd(row.v_shift + c, keep);
    const __m256d a_shift = _mm256_maskload_pd(row.a_shift + c, keep);
    __m256d v_sum = _mm256_maskload_pd(row.v_sum + c, keep);
    __m256d v_squares = _mm256_maskload_pd(row.v_squares + c, keep);
    __m256d a_sum = _mm256_maskload_pd(row.a_sum + c, keep);
    __m256d a_squares = _mm256_maskload_pd(row.a_squares + c, keep);
    for (std::int32_t i = 0; i < count; ++i) {
      const double* first =
          values[i].cue0() + CueValues::kInterleavedStride * (c + 1);
      constexpr std::ptrdiff_t kStride = CueValues::kInterleavedStride;
      const Gathered g = Gather(first, first + kStride, first + 2 * kStride,
                                first + 3 * kStride);
      const __m256d v = _mm256_sub_pd(_mm256_sub_pd(g.v_e, g.v_i), v_shift);
      v_sum = _mm256_add_pd(v_sum, v);
      v_squares = _mm256_add_pd(v_squares, _mm256_mul_pd(v, v));
      const __m256d a = _mm256_sub_pd(g.alpha, a_shift);
      a_sum = _mm256_add_pd(a_sum, a);
      a_squares = _mm256_add_pd(a_squares, _mm256_mul_pd(a, a));
    }
    _mm256_maskstore_pd(row.v_sum + c, keep, v_sum);
    _mm256_maskstore_pd(row.v_squares + c, keep, v_squares);
    _mm256_maskstore_pd(row.a_sum + c, keep, a_sum);
    _mm256_maskstore_pd(row.a_squares + c, keep, a_squares);
  }
}

// Each cue's three values come in one load, and go out as two stores.
void RecordInterleaved(std::int32_t cues, const CueValues* values,
                       std::int32_t count, double* out) {
  for (std::int32_t i = 0; i < count; ++i) {
    const double* cue0 = values[i].cue0();
    for (std::int32_t c = 1; c <= cues; ++c, out += 3) {
      const __m256d state =
          _mm256_loadu_pd(cue0 + CueValues::kInterleavedStride * c);
      _mm_storeu_pd(out, _mm256_castpd256_pd128(state));
      _mm_store_sd(out + 2, _mm256_extractf128_pd(state, 1));
    }
  }
}

}  // namespace pkhsim::kernel::internal
