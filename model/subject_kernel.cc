#include "model/subject_kernel.h"

#include <bit>
#include <cmath>

#include "model/random_source.h"
#include "model/simulation.h"

namespace pkhsim::kernel {
namespace {

// Cue slots: 0 (always empty), cues 1 to 8, and the spare write slot.
constexpr std::int32_t kSpareSlot = kMaxCue + 1;
constexpr std::int32_t kSlots = kMaxCue + 2;
// Subjects interleaved in one thread. Their trials are independent, so the
// processor overlaps the latency of one subject's chain of dependent
// operations with the others' work.
constexpr std::int32_t kLanes = 8;

struct Constants {
  double gamma;
  double keep;  // 1 - gamma
  double beta_e;
  double beta_i;
  double startalpha;
};

struct Lane {
  std::array<double, kSlots> v_e;
  std::array<double, kSlots> v_i;
  std::array<double, kSlots> alpha;
  std::array<std::int32_t, kMaxTrialTypes> order;
  RandomSource source;
};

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

inline void Shuffle(Lane& lane, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t j = DrawListPosition(lane.source, n) - 1;
    const std::int32_t kept = lane.order[i];
    lane.order[i] = lane.order[j];
    lane.order[j] = kept;
  }
}

template <LearningModel kModel, std::int32_t kCount>
void SimulateLanes(const Design& d, const Constants& k,
                   std::uint64_t first_state, double* records) {
  const std::int32_t cues = d.cue_count;
  const std::size_t record_size = RecordSize(d);
  Lane lanes[kCount];
  for (std::int32_t l = 0; l < kCount; ++l) {
    Lane& lane = lanes[l];
    lane.v_e.fill(0.0);
    lane.v_i.fill(0.0);
    lane.alpha.fill(0.0);
    for (std::int32_t c = 1; c <= cues; ++c) lane.alpha[c] = k.startalpha;
    lane.source = RandomSource(first_state + RandomSource::kIncrement *
                                                 d.draws_per_subject *
                                                 static_cast<std::uint64_t>(l));
  }

  double* row_out = records;
  for (const Phase& phase : d.phases) {
    const std::int32_t n = phase.trial_type_count;
    for (Lane& lane : lanes) {
      for (std::int32_t i = 0; i < n; ++i) lane.order[i] = i;
    }
    for (std::int32_t block = 0; block < phase.block_count; ++block) {
      for (Lane& lane : lanes) Shuffle(lane, n);
      for (std::int32_t i = 0; i < n; ++i) {
        for (Lane& lane : lanes) {
          Apply<kModel>(lane, phase.trials[lane.order[i]], k);
        }
      }
      for (std::int32_t l = 0; l < kCount; ++l) {
        double* out = row_out + record_size * static_cast<std::size_t>(l);
        const Lane& lane = lanes[l];
        for (std::int32_t c = 1; c <= cues; ++c) {
          *out++ = lane.v_e[c];
          *out++ = lane.v_i[c];
          *out++ = lane.alpha[c];
        }
      }
      row_out += 3 * static_cast<std::size_t>(cues);
    }
  }
}

template <LearningModel kModel>
void SimulateAll(const Design& d, const Constants& k, std::uint64_t state,
                 std::int32_t count, double* records) {
  const std::uint64_t lane_step =
      RandomSource::kIncrement * d.draws_per_subject;
  const std::size_t record_size = RecordSize(d);
  std::int32_t done = 0;
  for (; done + kLanes <= count; done += kLanes) {
    SimulateLanes<kModel, kLanes>(d, k, state + lane_step * done,
                                  records + record_size * done);
  }
  for (; done < count; ++done) {
    SimulateLanes<kModel, 1>(d, k, state + lane_step * done,
                             records + record_size * done);
  }
}

}  // namespace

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

void SimulateSubjects(const Design& design, const RunParameters& params,
                      std::uint64_t first_state, std::int32_t count,
                      double* records) {
  const Constants k{params.gamma, 1.0 - static_cast<double>(params.gamma),
                    params.beta_e, params.beta_i, params.startalpha};
  if (params.model == LearningModel::PKH) {
    SimulateAll<LearningModel::PKH>(design, k, first_state, count, records);
  } else {
    SimulateAll<LearningModel::PKHPlus>(design, k, first_state, count, records);
  }
}

void FoldRecords(const Design& design, const double* records,
                 std::int32_t count, std::int32_t first_row,
                 std::int32_t last_row, BlockCurves& curves) {
  const std::int32_t cues = design.cue_count;
  const std::size_t record_size = RecordSize(design);
  for (std::int32_t s = 0; s < count; ++s) {
    const double* record = records + record_size * static_cast<std::size_t>(s);
    for (std::int32_t r = first_row; r <= last_row; ++r) {
      const double* cell = record + 3 * static_cast<std::size_t>(r - 1) * cues;
      double* v_net = &curves.v_net(1, r);
      double* alpha = &curves.alpha(1, r);
      for (std::int32_t c = 0; c < cues; ++c, cell += 3) {
        v_net[c] = (cell[0] + v_net[c]) - cell[1];
        alpha[c] = cell[2] + alpha[c];
      }
    }
  }
}

}  // namespace pkhsim::kernel
