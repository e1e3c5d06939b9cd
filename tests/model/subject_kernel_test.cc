#include "model/subject_kernel.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/kernel_testing.h"
#include "model/random_source.h"
#include "model/simulation.h"
#include "model/trial_rule.h"
#include "tests/support/built_in_group.h"
#include "tests/support/rule_cases.h"

namespace pkhsim::kernel {
namespace {

using testing_support::SameBits;

TEST(SubjectKernelTest, VectorAndScalarKernelsRecordTheSameBits) {
  if (FastestKernel() != Kernel::kVector) {
    GTEST_SKIP() << "no vector kernel on this processor";
  }
  for (const auto& rule : testing_support::RuleCases()) {
    for (std::int32_t experiment = 1; experiment <= kBuiltInGroupCount;
         ++experiment) {
      const PreparedGroup design = Prepare(
          testing_support::BuiltInGroup(experiment, rule.params.lambda));
      for (const std::int32_t count : {1, 3, 5, 7, 16, 37, 64, 65}) {
        std::vector<double> scalar(RecordSize(design) *
                                   static_cast<std::size_t>(count));
        std::vector<double> vector(scalar.size(), -1.0);
        SimulateSubjects(design, rule.params, 99, count, scalar.data(),
                         Kernel::kScalar);
        SimulateSubjects(design, rule.params, 99, count, vector.data(),
                         Kernel::kVector);
        std::size_t differing = 0;
        for (std::size_t i = 0; i < scalar.size(); ++i) {
          if (!SameBits(scalar[i], vector[i])) ++differing;
        }
        EXPECT_EQ(differing, 0u) << rule.name << ", experiment " << experiment
                                 << ", " << count << " subjects";
      }
    }
  }
}

// x with x ^ (x >> r) == z.
std::uint64_t UndoXorShift(std::uint64_t z, int r) {
  std::uint64_t x = z;
  for (int s = r; s < 64; s += r) x ^= z >> s;
  return x;
}

// The inverse of an odd number mod 2^64 (Newton's iteration).
std::uint64_t InverseOf(std::uint64_t c) {
  std::uint64_t inverse = c;
  for (int i = 0; i < 6; ++i) inverse *= 2 - c * inverse;
  return inverse;
}

// The state of a RandomSource whose next draw is `bits`: its mixing undone.
std::uint64_t StateBefore(std::uint64_t bits) {
  std::uint64_t z = UndoXorShift(bits, 31);
  z = UndoXorShift(z * InverseOf(RandomSource::kMultiplier2), 27);
  z = UndoXorShift(z * InverseOf(RandomSource::kMultiplier1), 30);
  return z - RandomSource::kIncrement;
}

TEST(SubjectKernelTest, KernelsAgreeOnDrawsWithinRoundingOfAWholePosition) {
  if (FastestKernel() != Kernel::kVector) {
    GTEST_SKIP() << "no vector kernel on this processor";
  }
  // Experiment 4 shuffles six trials a block at first, which no shift
  // serves. Subject `s`'s first draw is made to fall just below the
  // boundary k/6, where PositionOfDraw falls back on the double formula.
  const RunParameters params = testing_support::RuleCases()[0].params;
  const PreparedGroup design =
      Prepare(testing_support::BuiltInGroup(4, params.lambda));
  ASSERT_EQ(design.phases[0].trial_type_count, 6);
  ASSERT_EQ(design.phases[0].draw_shift, 0);
  constexpr std::int32_t kCount = 8;
  for (const std::int32_t s : {0, 3, 6}) {
    for (std::uint64_t k = 1; k <= 5; ++k) {
      const std::uint64_t m = ((k << 53) - 1) / 6;  // m·6 just below k·2^53
      const std::uint64_t bits = m << 11 | 0x5A5;
      ASSERT_GE((m * 6) & ((std::uint64_t{1} << 53) - 1),
                (std::uint64_t{1} << 53) - (std::uint64_t{1} << 11) - 1);
      const std::uint64_t first =
          StateBefore(bits) - RandomSource::kIncrement *
                                  design.draws_per_subject *
                                  static_cast<std::uint64_t>(s);
      RandomSource check(first + RandomSource::kIncrement *
                                     design.draws_per_subject *
                                     static_cast<std::uint64_t>(s));
      ASSERT_EQ(check.Next(), bits);
      std::vector<double> scalar(RecordSize(design) * kCount);
      std::vector<double> vector(scalar.size(), -1.0);
      SimulateSubjects(design, params, first, kCount, scalar.data(),
                       Kernel::kScalar);
      SimulateSubjects(design, params, first, kCount, vector.data(),
                       Kernel::kVector);
      std::size_t differing = 0;
      for (std::size_t i = 0; i < scalar.size(); ++i) {
        if (!SameBits(scalar[i], vector[i])) ++differing;
      }
      EXPECT_EQ(differing, 0u) << "subject " << s << ", boundary " << k;
    }
  }
}

TEST(ApplyTrialsTest, EachKernelsTrialStepIsApplyTrialBitForBit) {
  // Four subjects, one a lane, each from its own state (fresh, overflowed,
  // not-a-number, signed zeros) through its own trials, against ApplyTrial
  // on each alone.
  std::array<SubjectState, 4> start;
  const double values[4][3] = {{0.0, 0.0, 0.5},
                               {INFINITY, 1e308, 1e300},
                               {NAN, 0.25, 0.5},
                               {-0.0, -0.0, -1.0}};
  for (std::size_t s = 0; s < 4; ++s) {
    start[s] = MakeSubjectState(kMaxCue, 0.5f);
    for (std::int32_t c = 1; c <= kMaxCue; ++c) {
      start[s].v_e[c] = values[s][0] * c;
      start[s].v_i[c] = values[s][1];
      start[s].alpha[c] = values[s][2];
    }
  }
  const TrialType kinds[] = {{1, 0, 1}, {1, 3, 0},  {2, 0, 1},
                             {2, 4, 0}, {8, 7, -5}, {5, 0, 0}};
  std::vector<std::array<TrialType, 4>> steps;
  for (std::size_t i = 0; i < 24; ++i) {
    steps.push_back({kinds[i % 6], kinds[(i + 1) % 6], kinds[(i * 5 + 2) % 6],
                     kinds[(i / 6 + 3) % 6]});
  }
  for (const auto& rule : testing_support::RuleCases()) {
    std::array<SubjectState, 4> expected = start;
    for (const auto& step : steps) {
      for (std::size_t s = 0; s < 4; ++s) {
        ApplyTrial(expected[s], step[s], rule.params);
      }
    }
    for (const Kernel kernel : {Kernel::kScalar, Kernel::kVector}) {
      if (kernel == Kernel::kVector && FastestKernel() != Kernel::kVector) {
        continue;
      }
      std::array<SubjectState, 4> states = start;
      ApplyTrials(kernel, rule.params, states, steps);
      for (std::size_t s = 0; s < 4; ++s) {
        for (std::int32_t c = 0; c <= kMaxCue; ++c) {
          EXPECT_TRUE(SameBits(states[s].v_e[c], expected[s].v_e[c]) &&
                      SameBits(states[s].v_i[c], expected[s].v_i[c]) &&
                      SameBits(states[s].alpha[c], expected[s].alpha[c]))
              << rule.name << ", kernel " << static_cast<int>(kernel)
              << ", subject " << s << ", cue " << c;
        }
      }
    }
  }
}

TEST(ApplyTrialsTest, EachKernelsWideStepIsApplyTrialBitForBit) {
  // Four subjects over all 64 cues (fresh, overflowed, not-a-number, and
  // ordinary values that differ cue by cue; no -0.0, which no strength
  // holds), each through its own trials of one to sixteen cues padded to
  // sixteen slots, against ApplyTrial on each alone.
  std::array<SubjectState, 4> start;
  for (std::size_t s = 0; s < 4; ++s) {
    start[s] = MakeSubjectState(kMaxGroupCues, 0.5f);
    for (std::int32_t c = 1; c <= kMaxGroupCues; ++c) {
      const double values[4][3] = {{0.0, 0.0, 0.5},
                                   {INFINITY, 1e308, 1e300},
                                   {NAN, 0.25, 0.5},
                                   {0.01 * c, 0.003 * (c % 7), 1.0 / c}};
      start[s].v_e[c] = values[s][0];
      start[s].v_i[c] = values[s][1];
      start[s].alpha[c] = values[s][2];
    }
  }
  // Trial i of subject s: 1 + (i + s) % 16 cues, an odd stride apart (so
  // distinct), reinforced or not by turns.
  std::vector<std::array<WideTrial, 4>> steps;
  for (std::int32_t i = 0; i < 40; ++i) {
    std::array<WideTrial, 4>& step = steps.emplace_back();
    for (std::int32_t s = 0; s < 4; ++s) {
      WideTrial& trial = step[static_cast<std::size_t>(s)];
      const std::int32_t n = 1 + (i + s) % kMaxTrialTypeCues;
      for (std::int32_t j = 0; j < n; ++j) {
        trial.cues.push_back(1 + (i * 5 + s + j * (2 * i + 1)) % 64);
      }
      trial.outcome = (i + s) % 3 == 0 ? 0 : 1;
    }
  }
  for (const auto& rule : testing_support::RuleCases()) {
    std::array<SubjectState, 4> expected = start;
    for (const auto& step : steps) {
      for (std::size_t s = 0; s < 4; ++s) {
        ApplyTrial(expected[s], step[s].cues, step[s].outcome, rule.params);
      }
    }
    for (const Kernel kernel : {Kernel::kScalar, Kernel::kVector}) {
      if (kernel == Kernel::kVector && FastestKernel() != Kernel::kVector) {
        continue;
      }
      std::array<SubjectState, 4> states = start;
      ApplyWideTrials(kernel, rule.params, states, kMaxTrialTypeCues, steps);
      for (std::size_t s = 0; s < 4; ++s) {
        for (std::int32_t c = 0; c <= kMaxGroupCues; ++c) {
          EXPECT_TRUE(SameBits(states[s].v_e[c], expected[s].v_e[c]) &&
                      SameBits(states[s].v_i[c], expected[s].v_i[c]) &&
                      SameBits(states[s].alpha[c], expected[s].alpha[c]))
              << rule.name << ", kernel " << static_cast<int>(kernel)
              << ", subject " << s << ", cue " << c;
        }
      }
    }
  }
}

TEST(ApplyTrialsTest, RefusesTrialsTheKernelsCannotTake) {
  // Slot 1 empty, one cue in both slots, cues past the table.
  const TrialType refused[] = {{0, 1, 1},
                               {3, 3, 1},
                               {kMaxCue + 1, 0, 1},
                               {1, kMaxCue + 1, 1},
                               {1, -1, 1}};
  for (const TrialType& trial : refused) {
    std::array<SubjectState, 4> states;
    const std::array<TrialType, 4> step = {
        TrialType{1, 0, 1}, trial, TrialType{1, 0, 1}, TrialType{1, 0, 1}};
    EXPECT_THROW(ApplyTrials(Kernel::kScalar, RunParameters{}, states,
                             std::span(&step, 1)),
                 std::logic_error)
        << trial.cue1 << ", " << trial.cue2;
  }
}

TEST(FoldStatesTest, AddsAndRecordsEveryCueInSubjectOrderInEitherLayout) {
  // Values with infinities, NaN and signed zeros among them, laid out as
  // separate arrays and interleaved as the vector kernel keeps them (v_e,
  // v_i, alpha and a spare per cue, cues 0 to 9), folded into row 1 of 2 and
  // recorded; the sums are worked out here one addition at a time.
  const double specials[] = {0.0, -0.0, INFINITY, -INFINITY, NAN, 1e308};
  RandomSource source(7);
  for (std::int32_t cues = 1; cues <= kMaxCue; ++cues) {
    for (const std::int32_t count : {1, 2, 5}) {
      std::vector<double> plain(3 * 10 * static_cast<std::size_t>(count));
      std::vector<double> interleaved(4 * 10 * static_cast<std::size_t>(count));
      for (std::size_t i = 0; i < plain.size(); ++i) {
        const std::uint64_t bits = source.Next();
        plain[i] = bits % 7 == 0 ? specials[bits % 6]
                                 : static_cast<double>(bits >> 11) * 0x1.0p-50;
      }
      std::vector<CueValues> as_arrays;
      std::vector<CueValues> as_interleaved;
      for (std::int32_t s = 0; s < count; ++s) {
        const double* own = plain.data() + 30 * s;
        double* cue0 = interleaved.data() + 40 * s;
        for (std::int32_t c = 0; c < 10; ++c) {
          cue0[4 * c] = own[c];
          cue0[4 * c + 1] = own[10 + c];
          cue0[4 * c + 2] = own[20 + c];
          cue0[4 * c + 3] = NAN;
        }
        as_arrays.push_back(CueValues::Arrays(own, own + 10, own + 20));
        as_interleaved.push_back(CueValues::Interleaved(cue0));
      }
      for (const auto* values : {&as_arrays, &as_interleaved}) {
        BlockCurves curves(cues, 2);
        for (std::int32_t r = 1; r <= 2; ++r) {
          for (std::int32_t c = 1; c <= cues; ++c) {
            curves.v_net(c, r) = 0.25 * c + r;
            curves.alpha(c, r) = -0.5 * c - r;
          }
        }
        FoldStates(cues, 1, values->data(), count, curves);
        std::vector<double> records(3 * static_cast<std::size_t>(cues) *
                                        static_cast<std::size_t>(count) +
                                    1);
        records.back() = 42.0;
        RecordStates(cues, values->data(), count, records.data());
        std::size_t at = 0;
        for (std::int32_t s = 0; s < count; ++s) {
          const double* own = plain.data() + 30 * s;
          for (std::int32_t c = 1; c <= cues; ++c) {
            for (const double value : {own[c], own[10 + c], own[20 + c]}) {
              EXPECT_TRUE(SameBits(records[at++], value))
                  << cues << " cues, subject " << s << ", cue " << c
                  << (values == &as_interleaved ? ", interleaved" : "");
            }
          }
        }
        EXPECT_EQ(records.back(), 42.0) << "written past the records";
        for (std::int32_t c = 1; c <= cues; ++c) {
          double v = 0.25 * c + 1;
          double a = -0.5 * c - 1;
          for (std::int32_t s = 0; s < count; ++s) {
            const double* own = plain.data() + 30 * s;
            v = (own[c] + v) - own[10 + c];
            a = own[20 + c] + a;
          }
          const std::string where =
              std::to_string(cues) + " cues, " + std::to_string(count) +
              " subjects, cue " + std::to_string(c) +
              (values == &as_interleaved ? ", interleaved" : "");
          EXPECT_TRUE(SameBits(curves.v_net(c, 1), v)) << where;
          EXPECT_TRUE(SameBits(curves.alpha(c, 1), a)) << where;
          EXPECT_EQ(curves.v_net(c, 2), 0.25 * c + 2) << where;
          EXPECT_EQ(curves.alpha(c, 2), -0.5 * c - 2) << where;
        }
      }
    }
  }
}

// ⌊u·n + 1⌋ for the draw `bits` in double precision, as DrawListPosition
// computes it on the same u.
std::int32_t DoubleFormula(std::uint64_t bits, std::int32_t n) {
  const double u =
      static_cast<double>(static_cast<std::int64_t>(bits >> 11)) * 0x1.0p-53;
  const auto position = static_cast<std::int32_t>(u * n + 1.0);
  return position < n ? position : n;
}

TEST(PositionOfDrawTest, EqualsTheDoubleFormulaNearEveryBoundary) {
  // Rounding can tell the two apart only where u·n lies less than 2^-42
  // below a whole number, that is m·n within 2^11 below a multiple of 2^53.
  // For every list length to 2048 and every boundary k: every m from twice
  // that far below to just above, the fallback's band and the whole-number
  // formula beyond it on either side.
  std::int64_t checked = 0;
  for (std::int32_t n = 1; n <= 2048; ++n) {
    const auto below = static_cast<std::uint64_t>((2 << 11) / n + 2);
    for (std::int32_t k = 1; k <= n; ++k) {
      // The first m with m·n >= k·2^53.
      const std::uint64_t boundary = ((static_cast<std::uint64_t>(k) << 53) +
                                      static_cast<std::uint64_t>(n) - 1) /
                                     static_cast<std::uint64_t>(n);
      const std::uint64_t to =
          std::min(boundary + 2, (std::uint64_t{1} << 53) - 1);
      for (std::uint64_t m = boundary - below; m <= to; ++m) {
        const std::uint64_t bits = m << 11;
        if (PositionOfDraw(bits, n) != DoubleFormula(bits, n)) {
          FAIL() << "n " << n << ", boundary " << k << ", m " << m;
        }
      }
      checked += static_cast<std::int64_t>(to - (boundary - below) + 1);
    }
  }
  EXPECT_GT(checked, 10'000'000);

  // And on draws of the generator, for every list length the built-in design
  // has and beyond.
  RandomSource source(20261222);
  for (std::int32_t i = 0; i < 4'000'000; ++i) {
    const std::uint64_t bits = source.Next();
    for (const std::int32_t n : {1, 2, 3, 4, 5, 6, 7, 16, 100, 2048}) {
      ASSERT_EQ(PositionOfDraw(bits, n), DoubleFormula(bits, n))
          << bits << ", n " << n;
    }
  }
}

TEST(PowerOfTwoIndexTest, EqualsTheDoubleFormulaAtEveryPowerOfTwo) {
  // The shift exists exactly for the powers of two from 2 to 2048.
  for (std::int32_t n = 1; n <= 4096; ++n) {
    const bool power = n >= 2 && n <= 2048 && (n & (n - 1)) == 0;
    EXPECT_EQ(PowerOfTwoShift(n) != 0, power) << n;
  }
  // At every boundary k·2^53 / n, where the double formula rounds: m on
  // either side, with the low 11 bits of the draw all clear and all set,
  // and on the generator's draws.
  RandomSource source(4711);
  for (std::int32_t n = 2; n <= 2048; n *= 2) {
    const std::int32_t shift = PowerOfTwoShift(n);
    ASSERT_EQ(std::int32_t{1} << (64 - shift), n);
    for (std::int32_t k = 1; k <= n; ++k) {
      const std::uint64_t boundary =
          (static_cast<std::uint64_t>(k) << 53) / static_cast<std::uint64_t>(n);
      for (std::uint64_t m = boundary - 3; m <= boundary + 2; ++m) {
        if (m >= std::uint64_t{1} << 53) continue;
        for (const std::uint64_t low :
             {std::uint64_t{0}, std::uint64_t{2047}}) {
          const std::uint64_t bits = m << 11 | low;
          ASSERT_EQ(PowerOfTwoIndex(bits, shift), DoubleFormula(bits, n) - 1)
              << "n " << n << ", m " << m;
        }
      }
    }
    for (std::int32_t i = 0; i < 1'000'000; ++i) {
      const std::uint64_t bits = source.Next();
      ASSERT_EQ(PowerOfTwoIndex(bits, shift), DoubleFormula(bits, n) - 1)
          << bits << ", n " << n;
    }
  }
}

}  // namespace
}  // namespace pkhsim::kernel
