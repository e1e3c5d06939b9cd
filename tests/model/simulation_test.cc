#include "model/simulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace pkhsim {
namespace {

TEST(ShuffleTrialOrderTest, SwapsEachPositionWithADrawnOne) {
  // From state 1234567 the draws give positions 2, 1, 3, 1 (worked from the
  // generator's published outputs): [1 2 3 4] -> [2 1 3 4] -> [1 2 3 4]
  // -> [1 2 3 4] -> [4 2 3 1].
  RandomSource source(1234567);
  std::array<std::int32_t, 4> order = {1, 2, 3, 4};
  ShuffleTrialOrder(order, source);
  EXPECT_EQ(order, (std::array<std::int32_t, 4>{4, 2, 3, 1}));
}

TEST(ShuffleTrialOrderTest, AlwaysAPermutationDrawingOneNumberPerEntry) {
  RandomSource source(99);
  for (int n = 1; n <= 16; ++n) {
    std::vector<std::int32_t> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 1);
    for (int block = 0; block < 200; ++block) {
      const std::uint64_t before = source.state();
      ShuffleTrialOrder(order, source);
      ASSERT_EQ(source.state(),
                before + RandomSource::kIncrement * static_cast<unsigned>(n));
      std::vector<std::int32_t> sorted = order;
      std::sort(sorted.begin(), sorted.end());
      for (int k = 0; k < n; ++k) ASSERT_EQ(sorted[k], k + 1);
    }
  }
}

TEST(DrawListPositionTest, LargestDrawStaysWithinTheList) {
  // This state's next output is all ones, so u = 1 - 2^-53; u x 16 + 1 and
  // u x 1 + 1 round up to 17 and 2 in double precision.
  constexpr std::uint64_t kAllOnesNext = 0x31628af67b2131abULL;
  for (const int count : {1, 2, 16, 99999}) {
    RandomSource source(kAllOnesNext);
    EXPECT_EQ(DrawListPosition(source, count), count);
  }
  RandomSource source(kAllOnesNext);
  EXPECT_EQ(DrawSeed(source), 99999);
}

TEST(RunExperimentTest, RecordsEveryBlockAndDrawsOncePerTrial) {
  const struct {
    int experiment;
    int cue_count;
    int rows;
    int trials_per_subject;
  } cases[] = {
      {1, 8, 312, 2688}, {2, 4, 160, 640}, {3, 4, 464, 1856}, {4, 4, 176, 832}};
  RunParameters params;
  params.subjects = 3;
  for (const auto& c : cases) {
    RandomSource source(5);
    const BlockCurves curves = RunExperiment(c.experiment, params, source);
    EXPECT_EQ(curves.cue_count(), c.cue_count);
    EXPECT_EQ(curves.row_count(), c.rows);
    EXPECT_EQ(source.state(),
              5 + RandomSource::kIncrement * 3u *
                      static_cast<unsigned>(c.trials_per_subject));
  }
}

TEST(RunExperimentTest, NoSubjectsRecordNothingAndBuildNoDesign) {
  for (const int subjects : {0, -5}) {
    RunParameters params;
    params.subjects = subjects;
    params.lambda = 3e9f;  // never converted: no design is built
    RandomSource source(5);
    const BlockCurves curves = RunExperiment(1, params, source);
    EXPECT_EQ(curves.cue_count(), 0);
    EXPECT_EQ(curves.row_count(), 0);
    EXPECT_EQ(source.state(), 5u);
  }
}

struct Recorded {
  int experiment;
  int seed;
  int cue_count;
  int rows;
};

std::vector<Recorded> RunAndRecord(RunParameters& params,
                                   const RunOptions& options) {
  std::vector<Recorded> calls;
  RunSimulation(
      params,
      [&calls](const ExperimentResults& r) {
        calls.push_back({r.experiment, r.params.seed, r.curves.cue_count(),
                         r.curves.row_count()});
        EXPECT_EQ(r.cue_names[1], "A");
        EXPECT_EQ(r.cue_names[8], "Y2");
      },
      options);
  return calls;
}

TEST(RunSimulationTest, HandsOverEachExperimentInOrderWithTheRunsSeed) {
  RunParameters params;
  params.subjects = 1;
  RunOptions options;
  options.seed = 4242;
  const std::vector<Recorded> calls = RunAndRecord(params, options);
  ASSERT_EQ(calls.size(), 4u);
  const int rows[] = {312, 160, 464, 176};
  for (int e = 0; e < 4; ++e) {
    EXPECT_EQ(calls[e].experiment, e + 1);
    EXPECT_EQ(calls[e].seed, 4242);
    EXPECT_EQ(calls[e].rows, rows[e]);
  }
  EXPECT_EQ(params.seed, 4242);
}

TEST(RunSimulationTest, ClockSeededRunsDrawTheirSeedFromTheClockState) {
  for (const std::uint64_t clock : {0ULL, 1ULL, 1766372400123456789ULL}) {
    RunParameters params;
    params.subjects = 0;
    RunOptions options;
    options.clock_state = clock;
    RunAndRecord(params, options);
    RandomSource expected(clock);
    EXPECT_EQ(params.seed, DrawSeed(expected));
    EXPECT_GE(params.seed, kMinSeed);
    EXPECT_LE(params.seed, kMaxSeed);
  }
}

TEST(RunSimulationTest, SameSeedGivesTheSameMeans) {
  RunParameters params;
  params.subjects = 2;
  RandomSource first(4242), second(4242);
  const BlockCurves a = RunExperiment(4, params, first);
  const BlockCurves b = RunExperiment(4, params, second);
  for (int r = 1; r <= a.row_count(); ++r) {
    for (int c = 1; c <= a.cue_count(); ++c) {
      ASSERT_EQ(a.v_net(c, r), b.v_net(c, r));
      ASSERT_EQ(a.alpha(c, r), b.alpha(c, r));
    }
  }
}

TEST(RunSimulationTest, FailuresEndTheRun) {
  RunParameters params;
  RunOptions options;
  options.seed = 0;
  EXPECT_THROW(RunAndRecord(params, options), std::invalid_argument);
  options.seed = 100000;
  EXPECT_THROW(RunAndRecord(params, options), std::invalid_argument);

  options.seed = 7;
  params.lambda = 3e9f;
  params.subjects = 1;
  std::vector<int> handled;
  EXPECT_THROW(
      RunSimulation(
          params,
          [&](const ExperimentResults& r) { handled.push_back(r.experiment); },
          options),
      std::overflow_error);
  EXPECT_TRUE(handled.empty());

  params.lambda = 1;
  EXPECT_THROW(RunSimulation(
                   params,
                   [&](const ExperimentResults& r) {
                     handled.push_back(r.experiment);
                     if (r.experiment == 2) throw std::runtime_error("disk");
                   },
                   options),
               std::runtime_error);
  EXPECT_EQ(handled, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace pkhsim
