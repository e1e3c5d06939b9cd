// The scalar kernel: kScalarSubjects subjects interleaved in one thread,
// each trial as ApplyTrial computes it, without a branch on the rule's
// outcome. Runs on every processor.

#include "model/floating_point_contract.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <new>

#include "model/bit_cast.h"
#include "model/kernel_internal.h"
#include "model/random_source.h"
#include "model/trial_rule.h"

namespace pkhsim::kernel::internal {
namespace {

// One subject's state, its trial order and its draws.
struct ScalarSubject {
  std::array<double, kCueEntries> v_e;
  std::array<double, kCueEntries> v_i;
  std::array<double, kCueEntries> alpha;
  std::array<std::int32_t, kMaxBlockTrials> order;
  RandomSource source;
};

void Start(ScalarSubject& subject, const PreparedGroup& d,
           const RuleConstants& k, std::uint64_t state) {
  const std::int32_t live = LiveEntries(d.cue_count);
  std::fill_n(subject.v_e.begin(), live, 0.0);
  std::fill_n(subject.v_i.begin(), live, 0.0);
  std::fill_n(subject.alpha.begin(), live, 0.0);
  for (std::int32_t c = 1; c <= d.cue_count; ++c) {
    subject.alpha[c] = k.startalpha;
  }
  subject.source = RandomSource(state);
}

inline void Swap(ScalarSubject& subject, std::int32_t i, std::int32_t j) {
  const std::int32_t kept = subject.order[i];
  subject.order[i] = subject.order[j];
  subject.order[j] = kept;
}

// The trial order of a block of n trials shuffled; `shift` is
// PowerOfTwoShift(n).
inline void Shuffle(ScalarSubject& subject, std::int32_t n,
                    std::int32_t shift) {
  if (n == 1) {
    // One trial: its draw changes no order, and need not be made.
    subject.source.Skip(1);
    return;
  }
  if (shift != 0) {
    for (std::int32_t i = 0; i < n; ++i) {
      Swap(subject, i, PowerOfTwoIndex(subject.source.Next(), shift));
    }
    return;
  }
  for (std::int32_t i = 0; i < n; ++i) {
    Swap(subject, i, PositionOfDraw(subject.source.Next(), n) - 1);
  }
}

CueValues ValuesOf(const ScalarSubject& subject) {
  return CueValues::Arrays(subject.v_e.data(), subject.v_i.data(),
                           subject.alpha.data());
}

// `if_true` or `if_false` by their bits, with no jump: the compiler turns a
// plain conditional on doubles back into a branch.
inline double Select(bool condition, double if_true, double if_false) {
  const std::uint64_t mask = 0 - static_cast<std::uint64_t>(condition);
  return BitCast<double>((BitCast<std::uint64_t>(if_true) & mask) |
                         (BitCast<std::uint64_t>(if_false) & ~mask));
}

// One trial, as ApplyTrial computes it. Both branches' candidates are
// formed and one is kept, which saves the mispredicted jumps of a branch
// taken at random; the kept values are the same bits either way.
template <LearningModel kModel>
inline void Apply(ScalarSubject& subject, const Trial& t,
                  const RuleConstants& k) {
  double* v_e = subject.v_e.data();
  double* v_i = subject.v_i.data();
  double* alpha = subject.alpha.data();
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

// One trial of more than two cues, as ApplyTrial computes it: `reads` and
// `writes` hold its `width` slots, an unused slot reading cue 0 (adding
// +0.0 to the sums) and writing the spare entry. Selected as in Apply.
template <LearningModel kModel>
inline void ApplyWide(ScalarSubject& subject, const std::int32_t* reads,
                      const std::int32_t* writes, std::int32_t width,
                      double outcome, const RuleConstants& k) {
  double* v_e = subject.v_e.data();
  double* v_i = subject.v_i.data();
  double* alpha = subject.alpha.data();
  double v_e_sum = v_e[reads[0]];
  double v_i_sum = v_i[reads[0]];
  for (std::int32_t j = 1; j < width; ++j) {
    v_e_sum = v_e_sum + v_e[reads[j]];
    v_i_sum = v_i_sum + v_i[reads[j]];
  }
  const double v_sum = v_e_sum - v_i_sum;
  const bool excitatory = outcome >= v_sum;  // false for not-a-number
  const double d_e = kModel == LearningModel::PKH ? outcome : outcome - v_sum;
  const double d_i = v_sum - outcome;
  const double error = std::fabs(outcome - v_sum);
  for (std::int32_t j = 0; j < width; ++j) {
    const std::int32_t c = writes[j];
    const double e = d_e * alpha[c] * k.beta_e + v_e[c];
    const double i = d_i * alpha[c] * k.beta_i + v_i[c];
    v_e[c] = Select(excitatory, e, v_e[c]);
    v_i[c] = Select(excitatory, v_i[c], i);
    alpha[c] = error * k.gamma + k.keep * alpha[c];
  }
}

// Blocks first_block to end_block - 1 of one phase, the first of them row
// `row`, for kScalarSubjects subjects interleaved; those beyond `count` are
// subjects past the end, whose results are dropped, so that every block of
// the pass's subjects is handed over in one pass. The trial orders start
// afresh at the phase's first block and go on from the subjects' own
// otherwise.
template <LearningModel kModel>
void SimulatePhase(const Phase& phase, const RuleConstants& k,
                   ScalarSubject* subjects, std::int32_t row,
                   std::int32_t first_block, std::int32_t end_block,
                   std::int32_t first_subject, std::int32_t count,
                   const CueValues* values, BlockSink& sink) {
  const std::int32_t n = phase.trial_type_count;
  if (first_block == 0) {
    for (std::int32_t s = 0; s < kScalarSubjects; ++s) {
      for (std::int32_t i = 0; i < n; ++i) subjects[s].order[i] = i;
    }
  }
  for (std::int32_t block = first_block; block < end_block; ++block, ++row) {
    if (!phase.fixed) {
      for (std::int32_t s = 0; s < kScalarSubjects; ++s) {
        Shuffle(subjects[s], n, phase.draw_shift);
      }
    }
    if (phase.width == 2) {
      const Trial* trials = phase.trials.data();
      for (std::int32_t i = 0; i < n; ++i) {
        for (std::int32_t s = 0; s < kScalarSubjects; ++s) {
          Apply<kModel>(subjects[s], trials[subjects[s].order[i]], k);
        }
      }
    } else {
      const std::int32_t w = phase.width;
      for (std::int32_t i = 0; i < n; ++i) {
        for (std::int32_t s = 0; s < kScalarSubjects; ++s) {
          const std::int32_t t = subjects[s].order[i];
          ApplyWide<kModel>(subjects[s], &phase.reads[t * w],
                            &phase.writes[t * w], w, phase.outcomes[t], k);
        }
      }
    }
    sink.Put(row, first_subject, count, values);
  }
}

// Rows first_row to last_row of one pass of kScalarSubjects subjects, which
// have gone through the rows before.
template <LearningModel kModel>
void AdvancePass(const PreparedGroup& d, const RuleConstants& k,
                 ScalarSubject* subjects, std::int32_t first_subject,
                 std::int32_t count, std::int32_t first_row,
                 std::int32_t last_row, BlockSink& sink) {
  // The subjects stay where they are: their values are handed over from
  // the same places after every block.
  CueValues values[kScalarSubjects];
  for (std::int32_t s = 0; s < count; ++s) values[s] = ValuesOf(subjects[s]);
  std::int32_t row = 1;  // the phase's first
  for (const Phase& phase : d.phases) {
    const std::int32_t end_row = row + phase.block_count;
    if (end_row > first_row) {
      const std::int32_t first_block = first_row > row ? first_row - row : 0;
      SimulatePhase<kModel>(phase, k, subjects, row + first_block, first_block,
                            (last_row < end_row ? last_row + 1 : end_row) - row,
                            first_subject, count, values, sink);
    }
    if (end_row > last_row) return;
    row = end_row;
  }
}

template <LearningModel kModel>
void AdvanceAll(const PreparedGroup& d, const RuleConstants& k,
                ScalarSubject* subjects, std::int32_t count,
                std::int32_t first_row, std::int32_t last_row,
                BlockSink& sink) {
  for (std::int32_t done = 0; done < count; done += kScalarSubjects) {
    AdvancePass<kModel>(d, k, subjects + done, done,
                        std::min(kScalarSubjects, count - done), first_row,
                        last_row, sink);
  }
}

template <LearningModel kModel>
void ApplyAll(const RuleConstants& k, FourSubjects states, TrialSteps steps) {
  ScalarSubject subjects[4];
  for (std::size_t s = 0; s < 4; ++s) {
    subjects[s].v_e.fill(0.0);
    subjects[s].v_i.fill(0.0);
    subjects[s].alpha.fill(0.0);
    for (std::int32_t c = 0; c <= kMaxCue; ++c) {
      subjects[s].v_e[c] = states[s].v_e[c];
      subjects[s].v_i[c] = states[s].v_i[c];
      subjects[s].alpha[c] = states[s].alpha[c];
    }
  }
  for (const std::array<Trial, 4>& step : steps) {
    for (std::size_t s = 0; s < 4; ++s) Apply<kModel>(subjects[s], step[s], k);
  }
  for (std::size_t s = 0; s < 4; ++s) {
    for (std::int32_t c = 0; c <= kMaxCue; ++c) {
      states[s].v_e[c] = subjects[s].v_e[c];
      states[s].v_i[c] = subjects[s].v_i[c];
      states[s].alpha[c] = subjects[s].alpha[c];
    }
  }
}

template <LearningModel kModel>
void ApplyWideAll(const RuleConstants& k, FourSubjects states,
                  const WideSteps& steps) {
  ScalarSubject subjects[4];
  for (std::size_t s = 0; s < 4; ++s) {
    subjects[s].v_e.fill(0.0);
    subjects[s].v_i.fill(0.0);
    subjects[s].alpha.fill(0.0);
    for (std::int32_t c = 0; c <= kMaxGroupCues; ++c) {
      subjects[s].v_e[c] = states[s].v_e[c];
      subjects[s].v_i[c] = states[s].v_i[c];
      subjects[s].alpha[c] = states[s].alpha[c];
    }
  }
  const std::size_t w = static_cast<std::size_t>(steps.width);
  for (std::size_t t = 0; t < steps.outcomes.size(); ++t) {
    ApplyWide<kModel>(subjects[t % 4], &steps.reads[t * w],
                      &steps.writes[t * w], steps.width, steps.outcomes[t], k);
  }
  for (std::size_t s = 0; s < 4; ++s) {
    for (std::int32_t c = 0; c <= kMaxGroupCues; ++c) {
      states[s].v_e[c] = subjects[s].v_e[c];
      states[s].v_i[c] = subjects[s].v_i[c];
      states[s].alpha[c] = subjects[s].alpha[c];
    }
  }
}

}  // namespace

void ApplyWideTrialsScalar(const RuleConstants& k, LearningModel model,
                           FourSubjects states, const WideSteps& steps) {
  if (model == LearningModel::PKHPlus) {
    ApplyWideAll<LearningModel::PKHPlus>(k, states, steps);
  } else {
    ApplyWideAll<LearningModel::PKH>(k, states, steps);
  }
}

std::size_t ScalarSubjectBytes() { return sizeof(ScalarSubject); }

void StartScalar(const PreparedGroup& design, const RuleConstants& k,
                 std::uint64_t first_state, std::int32_t total, void* memory) {
  auto* subjects = static_cast<ScalarSubject*>(memory);
  for (std::int32_t s = 0; s < total; ++s) {
    new (&subjects[s]) ScalarSubject;
    Start(subjects[s], design, k,
          first_state + RandomSource::kIncrement * design.draws_per_subject *
                            static_cast<std::uint64_t>(s));
  }
}

void CopyScalar(const PreparedGroup& design, std::int32_t total,
                const void* from, void* to) {
  // What of each subject its next blocks read: the group's entries, the
  // source and the used part of the trial order.
  const std::int32_t live = LiveEntries(design.cue_count);
  std::int32_t order = 0;
  for (const Phase& phase : design.phases) {
    order = std::max(order, phase.trial_type_count);
  }
  const auto* source = static_cast<const ScalarSubject*>(from);
  auto* target = static_cast<ScalarSubject*>(to);
  for (std::int32_t s = 0; s < total; ++s) {
    std::copy_n(source[s].v_e.begin(), live, target[s].v_e.begin());
    std::copy_n(source[s].v_i.begin(), live, target[s].v_i.begin());
    std::copy_n(source[s].alpha.begin(), live, target[s].alpha.begin());
    std::copy_n(source[s].order.begin(), order, target[s].order.begin());
    target[s].source = source[s].source;
  }
}

void AdvanceScalar(const PreparedGroup& design, const RuleConstants& k,
                   LearningModel model, void* memory, std::int32_t count,
                   std::int32_t first_row, std::int32_t last_row,
                   BlockSink& sink) {
  auto* subjects = static_cast<ScalarSubject*>(memory);
  if (model == LearningModel::PKHPlus) {
    AdvanceAll<LearningModel::PKHPlus>(design, k, subjects, count, first_row,
                                       last_row, sink);
  } else {
    AdvanceAll<LearningModel::PKH>(design, k, subjects, count, first_row,
                                   last_row, sink);
  }
}

void ApplyTrialsScalar(const RuleConstants& k, LearningModel model,
                       FourSubjects states, TrialSteps steps) {
  if (model == LearningModel::PKHPlus) {
    ApplyAll<LearningModel::PKHPlus>(k, states, steps);
  } else {
    ApplyAll<LearningModel::PKH>(k, states, steps);
  }
}

}  // namespace pkhsim::kernel::internal
