#include "model/subject_kernel.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "model/experiment_design.h"
#include "model/random_source.h"
#include "model/simulation.h"

namespace pkhsim::kernel {
namespace {

// The same value, a NaN matching any NaN (its sign comes from the order of
// the processor's operands and never reaches a file).
bool Same(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) ||
         std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

TEST(SubjectKernelTest, VectorAndScalarKernelsRecordTheSameBits) {
  if (FastestKernel() != Kernel::kVector) {
    GTEST_SKIP() << "no vector kernel on this processor";
  }
  RunParameters plus;
  plus.model = LearningModel::PKHPlus;
  plus.gamma = 0.3f;
  plus.beta_e = 0.2f;
  plus.lambda = 2.5f;
  RunParameters extreme;  // strengths overflow into inf and nan
  extreme.gamma = 1.0f;
  extreme.beta_e = 1e30f;
  extreme.beta_i = 3e38f;
  extreme.startalpha = 1e30f;
  extreme.lambda = 1e9f;
  RunParameters negative;
  negative.model = LearningModel::PKHPlus;
  negative.lambda = -1.0f;
  negative.beta_i = 0.9f;
  const struct {
    const char* name;
    RunParameters params;
  } rules[] = {{"PKH", RunParameters{}},
               {"PKH+", plus},
               {"extreme", extreme},
               {"negative lambda", negative}};
  for (const auto& rule : rules) {
    for (std::int32_t experiment = 1; experiment <= kExperimentCount;
         ++experiment) {
      const Design design =
          Prepare(BuildExperimentDesign(experiment, rule.params.lambda));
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
          if (!Same(scalar[i], vector[i])) ++differing;
        }
        EXPECT_EQ(differing, 0u) << rule.name << ", experiment " << experiment
                                 << ", " << count << " subjects";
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
  // Every draw within 2^22 of each whole number of u·n, where rounding
  // could tell the two apart.
  std::int64_t checked = 0;
  for (std::int32_t n = 1; n <= 16; ++n) {
    for (std::int32_t k = 1; k <= n; ++k) {
      // The first m with m·n >= k·2^53.
      const std::uint64_t boundary = ((static_cast<std::uint64_t>(k) << 53) +
                                      static_cast<std::uint64_t>(n) - 1) /
                                     static_cast<std::uint64_t>(n);
      const std::uint64_t from = boundary - (std::uint64_t{1} << 22);
      const std::uint64_t to = std::min(boundary + (std::uint64_t{1} << 22),
                                        (std::uint64_t{1} << 53) - 1);
      std::int64_t wrong = 0;
      for (std::uint64_t m = from; m <= to; ++m) {
        const std::uint64_t bits = m << 11;
        wrong += PositionOfDraw(bits, n) != DoubleFormula(bits, n);
      }
      checked += static_cast<std::int64_t>(to - from + 1);
      ASSERT_EQ(wrong, 0) << "n " << n << ", boundary " << k;
    }
  }
  EXPECT_GT(checked, 1'000'000'000);

  // And on draws of the generator, for every list length the catalogue has
  // and beyond.
  RandomSource source(20261222);
  for (std::int32_t i = 0; i < 4'000'000; ++i) {
    const std::uint64_t bits = source.Next();
    for (const std::int32_t n : {1, 2, 3, 4, 5, 6, 7, 16, 100, 2048}) {
      ASSERT_EQ(PositionOfDraw(bits, n), DoubleFormula(bits, n))
          << bits << ", n " << n;
    }
  }
}

}  // namespace
}  // namespace pkhsim::kernel
