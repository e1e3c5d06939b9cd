// The vector kernel: the trial rule on four subjects at once in AVX2
// registers, one subject in each lane, each subject's cue states gathered
// from and scattered to its own memory. The same operations in the same
// order as the scalar kernel's Apply, lane by lane: this file is compiled
// with AVX2 but never with FMA (the build never fuses), so every lane's
// result is bit for bit ApplyTrial's. Shuffles stay scalar, subject after
// subject: on the integer units they run beside the vector work.
//
// The only file compiled with -mavx2; its functions are called only after
// subject_kernel.cc has found AVX2 on the processor. What it defines itself,
// but for the entry points of kernel_internal.h, has internal linkage, so
// that the linker cannot take an AVX2 copy of it for a plain one elsewhere.
// The inline functions it takes from headers (the draws, PositionOfDraw)
// must be inlined, not emitted as AVX2 copies under their shared names: the
// file is optimised in every build, and tests/vector_kernel_symbols.sh
// checks that its object defines no other code.

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "model/kernel_internal.h"
#include "model/random_source.h"
#include "model/trial_rule.h"

#ifndef __AVX2__
#error "the vector kernel must be compiled with -mavx2"
#endif
#ifdef __FMA__
#error "the vector kernel must not be compiled with FMA: results would differ"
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

// A trial type as the vector kernel reads it: its cues as byte offsets into
// a subject's CueStates. x86 addresses scale an index by at most 8, so an
// index of 32-byte CueStates (or of 24-byte VectorTrials, below) would cost
// a shift or a multiply at every access; a byte offset goes into the
// address as it is. (9 % fewer instructions a trial when it was made so.)
struct VectorTrial {
  std::int32_t cue1;
  std::int32_t read2;
  std::int32_t write2;
  double outcome;
};

VectorTrial VectorTrialOf(const Trial& t) {
  constexpr auto kBytes = static_cast<std::int32_t>(sizeof(CueState));
  return {t.cue1 * kBytes, t.read2 * kBytes, t.write2 * kBytes, t.outcome};
}

struct VectorSubject {
  std::array<CueState, kCueEntries> cues;
  // The block's trial order, as byte offsets into the phase's VectorTrials.
  std::array<std::int32_t, kMaxTrialTypes> order;
  RandomSource source;
};
static_assert(offsetof(VectorSubject, cues) == 0 &&
              alignof(VectorSubject) == alignof(CueState));

// The cue state `offset` bytes into the subject's CueStates, as a pointer
// to its v_e: Gather and Scatter take that, so that they serve CueValues
// too, which are laid out as CueStates but aligned only to 16 bytes.
inline double* CueAt(VectorSubject& subject, std::int32_t offset) {
  return &reinterpret_cast<CueState*>(
              reinterpret_cast<char*>(subject.cues.data()) + offset)
              ->v_e;
}

// The trial type `offset` bytes into the phase's VectorTrials.
inline const VectorTrial& TrialAt(const VectorTrial* trials,
                                  std::int32_t offset) {
  return *reinterpret_cast<const VectorTrial*>(
      reinterpret_cast<const char*>(trials) + offset);
}

void Start(VectorSubject& subject, const Design& d, const RuleConstants& k,
           std::uint64_t state) {
  for (CueState& cue : subject.cues) cue = CueState{0.0, 0.0, 0.0, 0.0};
  for (std::int32_t c = 1; c <= d.cue_count; ++c) {
    subject.cues[c].alpha = k.startalpha;
  }
  subject.source = RandomSource(state);
}

CueValues ValuesOf(const VectorSubject& subject) {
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
// the spare entry it writes; nothing ever reads the spare entry, so what
// lands there does not matter, and every cue ends the same. The two slots
// never hold one cue (TrialOf checks), so the order of the writes does not
// matter either.
template <LearningModel kModel>
inline void ApplyVector(VectorSubject* subjects, const VectorTrial& t0,
                        const VectorTrial& t1, const VectorTrial& t2,
                        const VectorTrial& t3, const Broadcast& k) {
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

// kVectors vectors of four subjects interleaved, so that one vector's chain
// of dependent operations overlaps the others' work.
template <LearningModel kModel, std::int32_t kVectors>
void SimulateVectors(const Design& d, const RuleConstants& k,
                     std::uint64_t first_state, std::int32_t first_subject,
                     std::int32_t count, BlockSink& sink) {
  constexpr std::int32_t kSubjects = kLanes * kVectors;
  VectorSubject subjects[kSubjects];
  // Subjects beyond `count` are subjects past the end, whose results are
  // dropped: a whole vector costs no more than part of one.
  for (std::int32_t s = 0; s < kSubjects; ++s) {
    Start(subjects[s], d, k,
          first_state + RandomSource::kIncrement * d.draws_per_subject *
                            static_cast<std::uint64_t>(s));
  }
  const Broadcast broadcast = BroadcastOf(k);
  // The subjects stay where they are: their values are handed over from
  // the same places after every block.
  CueValues values[kSubjects];
  for (std::int32_t s = 0; s < count; ++s) values[s] = ValuesOf(subjects[s]);
  std::int32_t row = 1;
  for (const Phase& phase : d.phases) {
    const std::int32_t n = phase.trial_type_count;
    VectorTrial trials[kMaxTrialTypes];
    for (std::int32_t i = 0; i < n; ++i) {
      trials[i] = VectorTrialOf(phase.trials[i]);
    }
    for (VectorSubject& subject : subjects) {
      for (std::int32_t i = 0; i < n; ++i) {
        subject.order[i] = i * static_cast<std::int32_t>(sizeof(VectorTrial));
      }
    }
    for (std::int32_t block = 0; block < phase.block_count; ++block, ++row) {
      for (std::int32_t i = 0; i < n; ++i) {
        for (VectorSubject& subject : subjects) {
          const std::int32_t j = PositionOfDraw(subject.source.Next(), n) - 1;
          const std::int32_t kept = subject.order[i];
          subject.order[i] = subject.order[j];
          subject.order[j] = kept;
        }
      }
      for (std::int32_t i = 0; i < n; ++i) {
        for (std::int32_t v = 0; v < kVectors; ++v) {
          VectorSubject* four = subjects + kLanes * v;
          ApplyVector<kModel>(four, TrialAt(trials, four[0].order[i]),
                              TrialAt(trials, four[1].order[i]),
                              TrialAt(trials, four[2].order[i]),
                              TrialAt(trials, four[3].order[i]), broadcast);
        }
      }
      sink.Put(row, first_subject, count, values);
    }
  }
}

// One pass of `count` subjects (at most kLanes × kMostVectors) through
// every block. Each width is its own instantiation, its subjects' state an
// array of fixed size and its loop over vectors of fixed length; the widths
// 1, 2, 3, 4 (every count of the fastest single-thread pass, 16 subjects)
// and then 6, 8, 12, 16 take every count in at most a quarter more vectors
// than hold it, with half the instantiations that one width per count
// would make.
template <LearningModel kModel>
void SimulatePass(const Design& d, const RuleConstants& k, std::uint64_t state,
                  std::int32_t first_subject, std::int32_t count,
                  BlockSink& sink) {
  static_assert(kMostVectors == 16);
  const std::int32_t vectors = (count + kLanes - 1) / kLanes;
  if (vectors <= 1) {
    SimulateVectors<kModel, 1>(d, k, state, first_subject, count, sink);
  } else if (vectors <= 2) {
    SimulateVectors<kModel, 2>(d, k, state, first_subject, count, sink);
  } else if (vectors <= 3) {
    SimulateVectors<kModel, 3>(d, k, state, first_subject, count, sink);
  } else if (vectors <= 4) {
    SimulateVectors<kModel, 4>(d, k, state, first_subject, count, sink);
  } else if (vectors <= 6) {
    SimulateVectors<kModel, 6>(d, k, state, first_subject, count, sink);
  } else if (vectors <= 8) {
    SimulateVectors<kModel, 8>(d, k, state, first_subject, count, sink);
  } else if (vectors <= 12) {
    SimulateVectors<kModel, 12>(d, k, state, first_subject, count, sink);
  } else {
    SimulateVectors<kModel, 16>(d, k, state, first_subject, count, sink);
  }
}

template <LearningModel kModel>
void SimulateAll(const Design& d, const RuleConstants& k, std::uint64_t state,
                 std::int32_t count, std::int32_t together, BlockSink& sink) {
  const std::uint64_t step = RandomSource::kIncrement * d.draws_per_subject;
  for (std::int32_t done = 0; done < count; done += together) {
    SimulatePass<kModel>(d, k, state + step * static_cast<std::uint64_t>(done),
                         done, std::min(together, count - done), sink);
  }
}

template <LearningModel kModel>
void ApplyAll(const RuleConstants& k, FourSubjects states, TrialSteps steps) {
  VectorSubject subjects[kLanes];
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

}  // namespace

void SimulateVector(const Design& design, const RuleConstants& k,
                    LearningModel model, std::uint64_t first_state,
                    std::int32_t count, std::int32_t together,
                    BlockSink& sink) {
  if (model == LearningModel::PKHPlus) {
    SimulateAll<LearningModel::PKHPlus>(design, k, first_state, count, together,
                                        sink);
  } else {
    SimulateAll<LearningModel::PKH>(design, k, first_state, count, together,
                                    sink);
  }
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
// instruction. Cues past the last are read (the layout holds cues 0 to
// kMaxCue, a whole number of vectors past cue 0) and their sums never
// stored.
void FoldInterleaved(std::int32_t cues, double* v_net, double* alpha,
                     const CueValues* values, std::int32_t count) {
  static_assert(kMaxCue % kLanes == 0);
  for (std::int32_t c = 0; c < cues; c += kLanes) {
    const __m256i keep = _mm256_cmpgt_epi64(_mm256_set1_epi64x(cues - c),
                                            _mm256_set_epi64x(3, 2, 1, 0));
    __m256d v = _mm256_maskload_pd(v_net + c, keep);
    __m256d a = _mm256_maskload_pd(alpha + c, keep);
    for (std::int32_t i = 0; i < count; ++i) {
      const double* first =
          values[i].cue0() + CueValues::kInterleavedStride * (c + 1);
      constexpr std::ptrdiff_t kStride = CueValues::kInterleavedStride;
      const Gathered g = Gather(first, first + kStride, first + 2 * kStride,
                                first + 3 * kStride);
      v = _mm256_sub_pd(_mm256_add_pd(g.v_e, v), g.v_i);
      a = _mm256_add_pd(g.alpha, a);
    }
    _mm256_maskstore_pd(v_net + c, keep, v);
    _mm256_maskstore_pd(alpha + c, keep, a);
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
