// The scalar kernel: kScalarSubjects subjects interleaved in one thread,
// each trial as ApplyTrial computes it, without a branch on the rule's
// outcome. Runs on every processor.

#include "model/floating_point_contract.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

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

// kScalarSubjects subjects interleaved; those beyond `count` are subjects
// past the end, whose results are dropped, so that every block of the
// call's subjects is handed over in one pass.
template <LearningModel kModel>
void SimulateGroup(const PreparedGroup& d, const RuleConstants& k,
                   std::uint64_t first_state, std::int32_t first_subject,
                   std::int32_t count, BlockSink& sink) {
  ScalarSubject subjects[kScalarSubjects];
  for (std::int32_t s = 0; s < kScalarSubjects; ++s) {
    Start(subjects[s], d, k,
          first_state + RandomSource::kIncrement * d.draws_per_subject *
                            static_cast<std::uint64_t>(s));
  }
  // The subjects stay where they are: their values are handed over from
  // the same places after every block.
  CueValues values[kScalarSubjects];
  for (std::int32_t s = 0; s < count; ++s) values[s] = ValuesOf(subjects[s]);
  std::int32_t row = 1;
  for (const Phase& phase : d.phases) {
    const std::int32_t n = phase.trial_type_count;
    for (ScalarSubject& subject : subjects) {
      for (std::int32_t i = 0; i < n; ++i) subject.order[i] = i;
    }
    for (std::int32_t block = 0; block < phase.block_count; ++block, ++row) {
      if (!phase.fixed) {
        for (ScalarSubject& subject : subjects) {
          Shuffle(subject, n, phase.draw_shift);
        }
      }
      if (phase.width == 2) {
        const Trial* trials = phase.trials.data();
        for (std::int32_t i = 0; i < n; ++i) {
          for (ScalarSubject& subject : subjects) {
            Apply<kModel>(subject, trials[subject.order[i]], k);
          }
        }
      } else {
        const std::int32_t w = phase.width;
        for (std::int32_t i = 0; i < n; ++i) {
          for (ScalarSubject& subject : subjects) {
            const std::int32_t t = subject.order[i];
            ApplyWide<kModel>(subject, &phase.reads[t * w],
                              &phase.writes[t * w], w, phase.outcomes[t], k);
          }
        }
      }
      sink.Put(row, first_subject, count, values);
    }
  }
}

template <LearningModel kModel>
void SimulateAll(const PreparedGroup& d, const RuleConstants& k,
                 std::uint64_t state, std::int32_t count, BlockSink& sink) {
  const std::uint64_t step = RandomSource::kIncrement * d.draws_per_subject;
  for (std::int32_t done = 0; done < count; done += kScalarSubjects) {
    SimulateGroup<kModel>(d, k, state + step * static_cast<std::uint64_t>(done),
                          done, std::min(kScalarSubjects, count - done), sink);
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

void SimulateScalar(const PreparedGroup& design, const RuleConstants& k,
                    LearningModel model, std::uint64_t first_state,
                    std::int32_t count, BlockSink& sink) {
  if (model == LearningModel::PKHPlus) {
    SimulateAll<LearningModel::PKHPlus>(design, k, first_state, count, sink);
  } else {
    SimulateAll<LearningModel::PKH>(design, k, first_state, count, sink);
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
