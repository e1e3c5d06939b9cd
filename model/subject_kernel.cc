#include "model/subject_kernel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>

#include "model/simulation.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace pkhsim::kernel {
namespace {

// Cue slots: 0 (always empty), cues 1 to 8, and the spare write slot.
constexpr std::int32_t kSpareSlot = kMaxCue + 1;
constexpr std::int32_t kSlots = kMaxCue + 2;
// Subjects interleaved in one thread by the scalar kernel. Their trials are
// independent, so the processor overlaps one subject's chain of dependent
// operations with the others' work.
constexpr std::int32_t kScalarLanes = 8;
// Subjects in one vector of the vector kernel, and vectors it takes through
// each block together: a call of kVectorLanes × kVectorsInterleaved
// subjects hands each block's state over for all of them at once. That many
// subjects (64) make a batch of the parallel run: its sums move from
// processor to processor once per batch, so batches are large; their state
// (20 KB) still fits the nearest cache.
constexpr std::int32_t kVectorLanes = 4;
constexpr std::int32_t kVectorsInterleaved = 16;
// Vectors taken through each block together that give one thread the most
// trials a second: few, so that their state stays in the nearest cache.
constexpr std::int32_t kFastestVectors = 4;

struct Constants {
  double gamma;
  double keep;  // 1 - gamma
  double beta_e;
  double beta_i;
  double startalpha;
};

Constants ConstantsOf(const RunParameters& params) {
  return {params.gamma, 1.0 - static_cast<double>(params.gamma), params.beta_e,
          params.beta_i, params.startalpha};
}

// One subject's state, its trial order and its draws.
struct Lane {
  std::array<double, kSlots> v_e;
  std::array<double, kSlots> v_i;
  std::array<double, kSlots> alpha;
  std::array<std::int32_t, kMaxTrialTypes> order;
  RandomSource source;
};

void StartLane(Lane& lane, const Design& d, const Constants& k,
               std::uint64_t state) {
  lane.v_e.fill(0.0);
  lane.v_i.fill(0.0);
  lane.alpha.fill(0.0);
  for (std::int32_t c = 1; c <= d.cue_count; ++c) lane.alpha[c] = k.startalpha;
  lane.source = RandomSource(state);
}

inline void Shuffle(Lane& lane, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t j = PositionOfDraw(lane.source.Next(), n) - 1;
    const std::int32_t kept = lane.order[i];
    lane.order[i] = lane.order[j];
    lane.order[j] = kept;
  }
}

CueValues ValuesOf(const Lane& lane) {
  return {lane.v_e.data(), lane.v_i.data(), lane.alpha.data(), 1};
}

class RecordSink final : public BlockSink {
 public:
  RecordSink(const Design& d, double* records)
      : records_(records), record_size_(RecordSize(d)), cues_(d.cue_count) {}

  void Put(std::int32_t row, std::int32_t first, std::int32_t count,
           const CueValues* values) override {
    for (std::int32_t i = 0; i < count; ++i) {
      RecordState(
          cues_, row, values[i],
          records_ + record_size_ * static_cast<std::size_t>(first + i));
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

// ---------------------------------------------------------------------------
// The scalar kernel.

// `if_true` or `if_false` by their bits, with no jump: the compiler turns a
// plain conditional on doubles back into a branch.
inline double Select(bool condition, double if_true, double if_false) {
  const std::uint64_t mask = 0 - static_cast<std::uint64_t>(condition);
  return std::bit_cast<double>(
      (std::bit_cast<std::uint64_t>(if_true) & mask) |
      (std::bit_cast<std::uint64_t>(if_false) & ~mask));
}

// One trial, as ApplyTrial computes it. Both branches' candidates are
// formed and one is kept, which saves the mispredicted jumps of a branch
// taken at random; the kept values are the same bits either way.
template <LearningModel kModel>
inline void Apply(Lane& lane, const Trial& t, const Constants& k) {
  double* v_e = lane.v_e.data();
  double* v_i = lane.v_i.data();
  double* alpha = lane.alpha.data();
  const std::int32_t c1 = t.cue1;
  const std::int32_t w2 = t.write2;
  const double outcome = t.outcome;
  const double v_sum = (v_e[c1] + v_e[t.read2]) - (v_i[c1] + v_i[t.read2]);
  const bool excitatory = outcome >= v_sum;  // false for not-a-number
  const double d_e = kModel == LearningModel::PKH ? outcome : outcome - v_sum;
  const double d_i = v_sum - outcome;

  const double e1 = d_e * alpha[c1] * k.beta_e + v_e[c1];
  const double i1 = d_i * alpha[c1] * k.beta_i + v_i[c1];
  v_e[c1] = Select(excitatory, e1, v_e[c1]);
  v_i[c1] = Select(excitatory, v_i[c1], i1);
  const double e2 = d_e * alpha[w2] * k.beta_e + v_e[w2];
  const double i2 = d_i * alpha[w2] * k.beta_i + v_i[w2];
  v_e[w2] = Select(excitatory, e2, v_e[w2]);
  v_i[w2] = Select(excitatory, v_i[w2], i2);

  const double error = std::fabs(outcome - v_sum);
  alpha[c1] = error * k.gamma + k.keep * alpha[c1];
  alpha[w2] = error * k.gamma + k.keep * alpha[w2];
}

// kCount subjects interleaved; lanes beyond `count` run subjects past the
// end, whose results are dropped, so that every block of the call's subjects
// is handed over in one pass.
template <LearningModel kModel, std::int32_t kCount>
void ScalarLanes(const Design& d, const Constants& k, std::uint64_t first_state,
                 std::int32_t first_subject, std::int32_t count,
                 BlockSink& sink) {
  Lane lanes[kCount];
  for (std::int32_t l = 0; l < kCount; ++l) {
    StartLane(lanes[l], d, k,
              first_state + RandomSource::kIncrement * d.draws_per_subject *
                                static_cast<std::uint64_t>(l));
  }
  std::int32_t row = 1;
  for (const Phase& phase : d.phases) {
    const std::int32_t n = phase.trial_type_count;
    for (Lane& lane : lanes) {
      for (std::int32_t i = 0; i < n; ++i) lane.order[i] = i;
    }
    for (std::int32_t block = 0; block < phase.block_count; ++block, ++row) {
      for (Lane& lane : lanes) Shuffle(lane, n);
      for (std::int32_t i = 0; i < n; ++i) {
        for (Lane& lane : lanes) {
          Apply<kModel>(lane, phase.trials[lane.order[i]], k);
        }
      }
      CueValues values[kCount];
      for (std::int32_t l = 0; l < count; ++l) values[l] = ValuesOf(lanes[l]);
      sink.Put(row, first_subject, count, values);
    }
  }
}

template <LearningModel kModel>
void ScalarKernel(const Design& d, const Constants& k, std::uint64_t state,
                  std::int32_t count, BlockSink& sink) {
  const std::uint64_t step = RandomSource::kIncrement * d.draws_per_subject;
  for (std::int32_t done = 0; done < count; done += kScalarLanes) {
    ScalarLanes<kModel, kScalarLanes>(
        d, k, state + step * static_cast<std::uint64_t>(done), done,
        std::min(kScalarLanes, count - done), sink);
  }
}

// ---------------------------------------------------------------------------
// The vector kernel: the trial rule on four subjects at once in AVX2
// registers, each subject's cue slots gathered from and scattered to its own
// state. The same operations in the same order as Apply, lane by lane: the
// compiler may use AVX2 here but no FMA (the build never fuses), so every
// lane's result is bit for bit the scalar kernel's. Shuffles stay scalar,
// lane after lane.

#if defined(__x86_64__) && defined(__GNUC__)
#define PKHSIM_HAVE_VECTOR_KERNEL 1
#define PKHSIM_AVX2 __attribute__((target("avx2")))

// A subject's state as the vector kernel keeps it: one cue slot's three
// values side by side, so that one load fetches them all.
struct alignas(32) Slot {
  double v_e;
  double v_i;
  double alpha;
  double unused;
};

// A trial type as the vector kernel reads it: its slots as byte offsets
// into a lane's state, so that the loop scales no index.
struct SlotTrial {
  std::int32_t cue1;
  std::int32_t read2;
  std::int32_t write2;
  double outcome;
};

struct VectorLane {
  std::array<Slot, kSlots> slots;
  // The block's trial order, as byte offsets of the phase's SlotTrials.
  std::array<std::int32_t, kMaxTrialTypes> order;
  RandomSource source;
};

// The slot `offset` bytes into the lane's state.
inline Slot& SlotAt(VectorLane& lane, std::int32_t offset) {
  return *reinterpret_cast<Slot*>(reinterpret_cast<char*>(lane.slots.data()) +
                                  offset);
}

// The trial type `offset` bytes into the phase's SlotTrials.
inline const SlotTrial& TrialAt(const SlotTrial* trials, std::int32_t offset) {
  return *reinterpret_cast<const SlotTrial*>(
      reinterpret_cast<const char*>(trials) + offset);
}

void StartLane(VectorLane& lane, const Design& d, const Constants& k,
               std::uint64_t state) {
  lane.slots.fill(Slot{0.0, 0.0, 0.0, 0.0});
  for (std::int32_t c = 1; c <= d.cue_count; ++c) {
    lane.slots[c].alpha = k.startalpha;
  }
  lane.source = RandomSource(state);
}

CueValues ValuesOf(const VectorLane& lane) {
  const Slot* slots = lane.slots.data();
  return {&slots->v_e, &slots->v_i, &slots->alpha,
          static_cast<std::ptrdiff_t>(sizeof(Slot) / sizeof(double))};
}

// Four subjects, in four vectors of the lanes: v_e, v_i and alpha of one
// slot each (the fourth, unused values are dropped).
struct Gathered {
  __m256d v_e, v_i, alpha;
};

// Built from 128-bit halves (v_e with v_i, alpha with the unused value)
// joined by inserts and unpacks: no lane-crossing permutes, which some
// processors run slowly.
PKHSIM_AVX2 inline Gathered Gather(const Slot& s0, const Slot& s1,
                                   const Slot& s2, const Slot& s3) {
  const __m256d ei02 = _mm256_insertf128_pd(
      _mm256_castpd128_pd256(_mm_load_pd(&s0.v_e)), _mm_load_pd(&s2.v_e), 1);
  const __m256d ei13 = _mm256_insertf128_pd(
      _mm256_castpd128_pd256(_mm_load_pd(&s1.v_e)), _mm_load_pd(&s3.v_e), 1);
  const __m256d au02 =
      _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(&s0.alpha)),
                           _mm_load_pd(&s2.alpha), 1);
  const __m256d au13 =
      _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(&s1.alpha)),
                           _mm_load_pd(&s3.alpha), 1);
  return {_mm256_unpacklo_pd(ei02, ei13), _mm256_unpackhi_pd(ei02, ei13),
          _mm256_unpacklo_pd(au02, au13)};
}

PKHSIM_AVX2 inline void Scatter(const Gathered& g, Slot& s0, Slot& s1, Slot& s2,
                                Slot& s3) {
  const __m256d ei02 = _mm256_unpacklo_pd(g.v_e, g.v_i);
  const __m256d ei13 = _mm256_unpackhi_pd(g.v_e, g.v_i);
  const __m256d au02 = _mm256_unpacklo_pd(g.alpha, g.alpha);
  const __m256d au13 = _mm256_unpackhi_pd(g.alpha, g.alpha);
  _mm_store_pd(&s0.v_e, _mm256_castpd256_pd128(ei02));
  _mm_store_pd(&s2.v_e, _mm256_extractf128_pd(ei02, 1));
  _mm_store_pd(&s1.v_e, _mm256_castpd256_pd128(ei13));
  _mm_store_pd(&s3.v_e, _mm256_extractf128_pd(ei13, 1));
  _mm_store_pd(&s0.alpha, _mm256_castpd256_pd128(au02));
  _mm_store_pd(&s2.alpha, _mm256_extractf128_pd(au02, 1));
  _mm_store_pd(&s1.alpha, _mm256_castpd256_pd128(au13));
  _mm_store_pd(&s3.alpha, _mm256_extractf128_pd(au13, 1));
}

// One trial for four subjects, as Apply computes it lane by lane: the same
// operations in the same order (multiplications left to right, never
// fused), so every lane's values are bit for bit the scalar kernel's.
// Slot 2 is read from `read2`: for a single-cue trial that is the empty slot
// 0, all zeros, where Apply reads the spare slot it writes; nothing ever
// reads the spare slot, so what lands there does not matter, and every cue
// slot ends the same. The two slots never hold one cue (Prepare checks), so
// the order of the writes does not matter either.
template <LearningModel kModel>
PKHSIM_AVX2 inline void ApplyVector(VectorLane* lanes, const SlotTrial& t0,
                                    const SlotTrial& t1, const SlotTrial& t2,
                                    const SlotTrial& t3, __m256d gamma,
                                    __m256d keep, __m256d beta_e,
                                    __m256d beta_i, __m256d magnitude) {
  const __m256d outcome =
      _mm256_set_pd(t3.outcome, t2.outcome, t1.outcome, t0.outcome);
  const Gathered one =
      Gather(SlotAt(lanes[0], t0.cue1), SlotAt(lanes[1], t1.cue1),
             SlotAt(lanes[2], t2.cue1), SlotAt(lanes[3], t3.cue1));
  const Gathered two =
      Gather(SlotAt(lanes[0], t0.read2), SlotAt(lanes[1], t1.read2),
             SlotAt(lanes[2], t2.read2), SlotAt(lanes[3], t3.read2));
  const __m256d v_sum = _mm256_sub_pd(_mm256_add_pd(one.v_e, two.v_e),
                                      _mm256_add_pd(one.v_i, two.v_i));
  // Ordered and quiet: false for not-a-number.
  const __m256d excitatory = _mm256_cmp_pd(outcome, v_sum, _CMP_GE_OQ);
  const __m256d d_e =
      kModel == LearningModel::PKH ? outcome : _mm256_sub_pd(outcome, v_sum);
  const __m256d d_i = _mm256_sub_pd(v_sum, outcome);
  const __m256d error = _mm256_and_pd(_mm256_sub_pd(outcome, v_sum), magnitude);

  Gathered next[2];
  const Gathered* old[2] = {&one, &two};
  for (int s = 0; s < 2; ++s) {
    const Gathered& g = *old[s];
    const __m256d e = _mm256_add_pd(
        _mm256_mul_pd(_mm256_mul_pd(d_e, g.alpha), beta_e), g.v_e);
    const __m256d i = _mm256_add_pd(
        _mm256_mul_pd(_mm256_mul_pd(d_i, g.alpha), beta_i), g.v_i);
    next[s].v_e = _mm256_blendv_pd(g.v_e, e, excitatory);
    next[s].v_i = _mm256_blendv_pd(i, g.v_i, excitatory);
    next[s].alpha = _mm256_add_pd(_mm256_mul_pd(error, gamma),
                                  _mm256_mul_pd(keep, g.alpha));
  }
  Scatter(next[0], SlotAt(lanes[0], t0.cue1), SlotAt(lanes[1], t1.cue1),
          SlotAt(lanes[2], t2.cue1), SlotAt(lanes[3], t3.cue1));
  Scatter(next[1], SlotAt(lanes[0], t0.write2), SlotAt(lanes[1], t1.write2),
          SlotAt(lanes[2], t2.write2), SlotAt(lanes[3], t3.write2));
}

// kVectors vectors of four subjects interleaved, so that one vector's chain
// of dependent operations overlaps the others' work.
template <LearningModel kModel, std::int32_t kVectors>
PKHSIM_AVX2 void VectorLanes(const Design& d, const Constants& k,
                             std::uint64_t first_state,
                             std::int32_t first_subject, std::int32_t count,
                             BlockSink& sink) {
  constexpr std::int32_t kLanes = kVectorLanes * kVectors;
  VectorLane lanes[kLanes];
  // Lanes beyond `count` run subjects past the end, whose results are
  // dropped: a whole vector costs no more than part of one.
  for (std::int32_t l = 0; l < kLanes; ++l) {
    StartLane(lanes[l], d, k,
              first_state + RandomSource::kIncrement * d.draws_per_subject *
                                static_cast<std::uint64_t>(l));
  }
  const __m256d gamma = _mm256_set1_pd(k.gamma);
  const __m256d keep = _mm256_set1_pd(k.keep);
  const __m256d beta_e = _mm256_set1_pd(k.beta_e);
  const __m256d beta_i = _mm256_set1_pd(k.beta_i);
  const __m256d magnitude =
      _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
  // The lanes stay where they are: their values are handed over from the
  // same places after every block.
  CueValues values[kLanes];
  for (std::int32_t l = 0; l < count; ++l) values[l] = ValuesOf(lanes[l]);
  std::int32_t row = 1;
  for (const Phase& phase : d.phases) {
    const std::int32_t n = phase.trial_type_count;
    constexpr auto kSlotBytes = static_cast<std::int32_t>(sizeof(Slot));
    SlotTrial trials[kMaxTrialTypes];
    for (std::int32_t i = 0; i < n; ++i) {
      const Trial& t = phase.trials[i];
      trials[i] = {t.cue1 * kSlotBytes, t.read2 * kSlotBytes,
                   t.write2 * kSlotBytes, t.outcome};
    }
    for (VectorLane& lane : lanes) {
      for (std::int32_t i = 0; i < n; ++i) {
        lane.order[i] = i * static_cast<std::int32_t>(sizeof(SlotTrial));
      }
    }
    for (std::int32_t block = 0; block < phase.block_count; ++block, ++row) {
      for (std::int32_t i = 0; i < n; ++i) {
        for (VectorLane& lane : lanes) {
          const std::int32_t j = PositionOfDraw(lane.source.Next(), n) - 1;
          const std::int32_t kept = lane.order[i];
          lane.order[i] = lane.order[j];
          lane.order[j] = kept;
        }
      }
      for (std::int32_t i = 0; i < n; ++i) {
        for (std::int32_t v = 0; v < kVectors; ++v) {
          VectorLane* four = lanes + kVectorLanes * v;
          ApplyVector<kModel>(four, TrialAt(trials, four[0].order[i]),
                              TrialAt(trials, four[1].order[i]),
                              TrialAt(trials, four[2].order[i]),
                              TrialAt(trials, four[3].order[i]), gamma, keep,
                              beta_e, beta_i, magnitude);
        }
      }
      sink.Put(row, first_subject, count, values);
    }
  }
}

// One pass of `count` subjects (at most kVectorLanes × kVectorsInterleaved)
// through every block, in few more vectors than hold them.
template <LearningModel kModel>
PKHSIM_AVX2 void VectorPass(const Design& d, const Constants& k,
                            std::uint64_t state, std::int32_t first_subject,
                            std::int32_t count, BlockSink& sink) {
  const std::int32_t vectors = (count + kVectorLanes - 1) / kVectorLanes;
  if (vectors <= 1) {
    VectorLanes<kModel, 1>(d, k, state, first_subject, count, sink);
  } else if (vectors <= 2) {
    VectorLanes<kModel, 2>(d, k, state, first_subject, count, sink);
  } else if (vectors <= 3) {
    VectorLanes<kModel, 3>(d, k, state, first_subject, count, sink);
  } else if (vectors <= 4) {
    VectorLanes<kModel, 4>(d, k, state, first_subject, count, sink);
  } else if (vectors <= 6) {
    VectorLanes<kModel, 6>(d, k, state, first_subject, count, sink);
  } else if (vectors <= 8) {
    VectorLanes<kModel, 8>(d, k, state, first_subject, count, sink);
  } else if (vectors <= 12) {
    VectorLanes<kModel, 12>(d, k, state, first_subject, count, sink);
  } else {
    VectorLanes<kModel, kVectorsInterleaved>(d, k, state, first_subject, count,
                                             sink);
  }
}

template <LearningModel kModel>
PKHSIM_AVX2 void VectorKernel(const Design& d, const Constants& k,
                              std::uint64_t state, std::int32_t count,
                              std::int32_t together, BlockSink& sink) {
  const std::uint64_t step = RandomSource::kIncrement * d.draws_per_subject;
  for (std::int32_t done = 0; done < count; done += together) {
    VectorPass<kModel>(d, k, state + step * static_cast<std::uint64_t>(done),
                       done, std::min(together, count - done), sink);
  }
}

// FoldStates for states kept as the vector kernel keeps them, four cues'
// sums at once: each sum is still its own chain of the same additions in
// subject order, but four chains share each instruction. Slots past the
// last cue are read (they exist) and their sums never stored.
PKHSIM_AVX2 void FoldSlots(std::int32_t cues, double* v_net, double* alpha,
                           const CueValues* values, std::int32_t count) {
  for (std::int32_t c = 0; c < cues; c += kVectorLanes) {
    const __m256i keep = _mm256_cmpgt_epi64(_mm256_set1_epi64x(cues - c),
                                            _mm256_set_epi64x(3, 2, 1, 0));
    __m256d v = _mm256_maskload_pd(v_net + c, keep);
    __m256d a = _mm256_maskload_pd(alpha + c, keep);
    for (std::int32_t i = 0; i < count; ++i) {
      const auto* slots = reinterpret_cast<const Slot*>(values[i].v_e) + c + 1;
      const Gathered g = Gather(slots[0], slots[1], slots[2], slots[3]);
      v = _mm256_sub_pd(_mm256_add_pd(g.v_e, v), g.v_i);
      a = _mm256_add_pd(g.alpha, a);
    }
    _mm256_maskstore_pd(v_net + c, keep, v);
    _mm256_maskstore_pd(alpha + c, keep, a);
  }
}

// RecordStates for states kept as the vector kernel keeps them: each cue's
// three values come in one load.
PKHSIM_AVX2 void RecordSlots(std::int32_t cues, const CueValues* values,
                             std::int32_t count, double* out) {
  for (std::int32_t i = 0; i < count; ++i) {
    const auto* slots = reinterpret_cast<const Slot*>(values[i].v_e);
    for (std::int32_t c = 1; c <= cues; ++c, out += 3) {
      const __m256d slot = _mm256_loadu_pd(&slots[c].v_e);
      _mm_storeu_pd(out, _mm256_castpd256_pd128(slot));
      _mm_store_sd(out + 2, _mm256_extractf128_pd(slot, 1));
    }
  }
}

// Whether `values` lie in Slots, as the vector kernel keeps them.
bool InSlots(const CueValues& values) {
  return values.stride == sizeof(Slot) / sizeof(double) &&
         values.v_i == values.v_e + 1 && values.alpha == values.v_e + 2;
}
#endif

}  // namespace

void Simulate(const Design& d, const RunParameters& params, std::uint64_t state,
              std::int32_t count, BlockSink& sink, Kernel kernel,
              std::int32_t together) {
  const Constants k = ConstantsOf(params);
  const bool plus = params.model == LearningModel::PKHPlus;
#ifdef PKHSIM_HAVE_VECTOR_KERNEL
  if (kernel == Kernel::kVector) {
    together = std::clamp(together <= 0 ? LanesOf(kernel) : together,
                          kVectorLanes, LanesOf(kernel));
    if (plus) {
      VectorKernel<LearningModel::PKHPlus>(d, k, state, count, together, sink);
    } else {
      VectorKernel<LearningModel::PKH>(d, k, state, count, together, sink);
    }
    return;
  }
#endif
  if (plus) {
    ScalarKernel<LearningModel::PKHPlus>(d, k, state, count, sink);
  } else {
    ScalarKernel<LearningModel::PKH>(d, k, state, count, sink);
  }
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
      const TrialType& t = source.trial_types[no];
      // The kernels rely on it (the catalogue never pairs a cue with
      // itself).
      if (t.cue1 == t.cue2) {
        throw std::logic_error("a trial type presents one cue in both slots");
      }
      phase.trials[no - 1] = {t.cue1, t.cue2, t.cue2 != 0 ? t.cue2 : kSpareSlot,
                              static_cast<double>(t.outcome)};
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
  return kernel == Kernel::kVector ? kVectorLanes * kFastestVectors
                                   : kScalarLanes;
}

std::int32_t LanesOf(Kernel kernel) {
  return kernel == Kernel::kVector ? kVectorLanes * kVectorsInterleaved
                                   : kScalarLanes;
}

void FoldStates(std::int32_t cues, std::int32_t row, const CueValues* values,
                std::int32_t count, BlockCurves& curves) {
  double* v_net = &curves.v_net(1, row);
  double* alpha = &curves.alpha(1, row);
#ifdef PKHSIM_HAVE_VECTOR_KERNEL
  // Only the vector kernel hands over Slots, and only where AVX2 runs.
  if (count > 0 && InSlots(values[0])) {
    FoldSlots(cues, v_net, alpha, values, count);
    return;
  }
#endif
  for (std::int32_t c = 0; c < cues; ++c) {
    // Each sum held while the subjects go in, in order.
    double v = v_net[c];
    double a = alpha[c];
    for (std::int32_t i = 0; i < count; ++i) {
      v = (values[i].VE(c + 1) + v) - values[i].VI(c + 1);
      a = values[i].Alpha(c + 1) + a;
    }
    v_net[c] = v;
    alpha[c] = a;
  }
}

void RecordStates(std::int32_t cues, const CueValues* values,
                  std::int32_t count, double* out) {
#ifdef PKHSIM_HAVE_VECTOR_KERNEL
  if (count > 0 && InSlots(values[0])) {
    RecordSlots(cues, values, count, out);
    return;
  }
#endif
  for (std::int32_t i = 0; i < count; ++i) {
    RecordState(
        cues, 1, values[i],
        out + 3 * static_cast<std::size_t>(cues) * static_cast<std::size_t>(i));
  }
}

void RecordState(std::int32_t cues, std::int32_t row, const CueValues& values,
                 double* record) {
  double* out = record + 3 * static_cast<std::size_t>(row - 1) *
                             static_cast<std::size_t>(cues);
  for (std::int32_t c = 1; c <= cues; ++c) {
    *out++ = values.VE(c);
    *out++ = values.VI(c);
    *out++ = values.Alpha(c);
  }
}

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

}  // namespace pkhsim::kernel
