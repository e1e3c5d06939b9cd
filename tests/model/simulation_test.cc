/*
 * Tests a simulation from the inside out: trial shuffling and list draws, then single experiments,
 * then whole designs run for one learning rule or for two. The random state links them: a trial
 * costs one draw, so a test can work out where the source must stand afterwards, and the groups of
 * a run draw one after another from one seed. Runs with several threads, another kernel or only
 * some groups are compared through Identical with a plain sequential loop or with an undisturbed
 * run. Progress reports and stop requests pass through the execution options.
 */
#include "model/simulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "model/built_in_design.h"
#include "model/kernel_testing.h"
#include "model/trial_rule.h"
#include "pkhsim/stop_flag.h"
#include "tests/support/built_in_group.h"
#include "tests/support/plain_experiment.h"
#include "tests/support/rule_cases.h"
#include "tests/support/same_curves.h"

namespace pkhsim {
namespace {

using testing_support::Identical;

TEST(ShuffleTrialOrderTest, SwapsEachPositionWithADrawnOne) {
  // From state 1234567 the draws give positions 2, 1, 3, 1 (worked from the
  // generator's published outputs): [1 2 3 4] -> [2 1 3 4] -> [1 2 3 4]
  // -> [1 2 3 4] -> [4 2 3 1].
  RandomSource source(1234567);
  std::array<std::int32_t, 4> order = {1, 2, 3, 4};
  // Position 2 draws 1 here, a place already passed: the partner comes from the whole list, not
  // just from the part still ahead. A shuffle that narrows its range at each step would give other
  // orders from the same seed.
  ShuffleTrialOrder(order, source);
  EXPECT_EQ(order, (std::array<std::int32_t, 4>{4, 2, 3, 1}));
}

TEST(ShuffleTrialOrderTest, AlwaysAPermutationDrawingOneNumberPerEntry) {
  RandomSource source(99);
  for (int n = 1; n <= 16; ++n) {
    std::vector<std::int32_t> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 1);
    // The order is not reset between blocks, so each shuffle starts from the one before, and a
    // lost or doubled entry would stay visible.
    for (int block = 0; block < 200; ++block) {
      const std::uint64_t before = source.state();
      ShuffleTrialOrder(order, source);
      // The state moves by a fixed increment per draw, so its distance from before counts the
      // draws. The sum wraps modulo 2^64, as unsigned arithmetic does.
      ASSERT_EQ(source.state(),
                before + RandomSource::kIncrement * static_cast<unsigned>(n));
      // Sorting a copy leaves the shuffled order in place for the next block.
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
    // Each count gets a fresh source, because one draw moves the state past the output wanted. The
    // answer must be the last position: for 16 entries, a rounded 17 would index one past the end.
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
    const BlockCurves curves =
        testing_support::RunBuiltInGroup(c.experiment, params, source);
    EXPECT_EQ(curves.cue_count(), c.cue_count);
    EXPECT_EQ(curves.row_count(), c.rows);
    // Three subjects of experiment 1 take 3 x 2688 = 8064 draws, so the source must stand 8064
    // increments after its start at 5. A draw too many or too few would shift the orders of
    // whatever draws from this source next.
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
    const BlockCurves curves =
        testing_support::RunBuiltInGroup(1, params, source);
    EXPECT_EQ(curves.cue_count(), 0);
    EXPECT_EQ(curves.row_count(), 0);
    // The untouched state shows that a run without subjects takes no draws, so an experiment after
    // it would start where this one did.
    EXPECT_EQ(source.state(), 5u);
  }
}

// What a handler call showed, copied into plain integers so that the tests can check it after the
// run has ended.
struct Recorded {
  int experiment;
  int seed;
  int cue_count;
  int rows;
};

// Takes params by reference because the run writes the seed it used into it, and callers check
// that afterwards. The handler also checks names on each call, so tests that use this helper get
// those checks as well.
std::vector<Recorded> RunAndRecord(RunParameters& params,
                                   const RunOptions& options) {
  std::vector<Recorded> calls;
  RunDesign(
      BuiltInDesign(), params,
      [&calls](const GroupResults& r) {
        calls.push_back({r.group, r.params.seed, r.curves.cue_count(),
                         r.curves.row_count()});
        EXPECT_EQ(r.design.group_name, "expt" + std::to_string(r.group));
        EXPECT_EQ(r.design.cue_names.front(), "A");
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
  // Groups are numbered from 1 while the recorded calls are indexed from 0.
  for (int e = 0; e < 4; ++e) {
    EXPECT_EQ(calls[e].experiment, e + 1);
    EXPECT_EQ(calls[e].seed, 4242);
    EXPECT_EQ(calls[e].rows, rows[e]);
  }
  // A seed given in the options is also written back to the caller's parameters, just as one drawn
  // from the clock is.
  EXPECT_EQ(params.seed, 4242);
}

TEST(RunSimulationTest, ClockSeededRunsDrawTheirSeedFromTheClockState) {
  for (const std::uint64_t clock : {0ULL, 1ULL, 1766372400123456789ULL}) {
    RunParameters params;
    // Without subjects there are no trials to run, so the test pays only for the choice of the
    // seed.
    params.subjects = 0;
    RunOptions options;
    options.clock_state = clock;
    RunAndRecord(params, options);
    // Repeats the run's first step by hand: the clock value becomes the generator's state, and one
    // seed is drawn from it.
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
  const BlockCurves a = testing_support::RunBuiltInGroup(4, params, first);
  const BlockCurves b = testing_support::RunBuiltInGroup(4, params, second);
  // Both tables take the cue first and the row second, each counted from 1.
  for (int r = 1; r <= a.row_count(); ++r) {
    for (int c = 1; c <= a.cue_count(); ++c) {
      ASSERT_EQ(a.v_net(c, r), b.v_net(c, r));
      ASSERT_EQ(a.alpha(c, r), b.alpha(c, r));
    }
  }
}

TEST(RunSimulationTest, OnlySomeGroupsGetTheBitsOfTheWholeRun) {
  RunParameters params;
  params.subjects = 37;
  RunOptions options;
  options.seed = 4242;
  options.execution.threads = 3;
  std::vector<BlockCurves> whole;
  RunDesign(
      BuiltInDesign(), params,
      [&](const GroupResults& r) { whole.push_back(r.curves); }, options);
  ASSERT_EQ(whole.size(), 4u);
  // A run that leaves out group 1 must still begin group 2 at the state that group 1's draws would
  // have led to, or its curves differ from those of the whole run.
  for (const std::vector<std::int32_t>& only :
       {std::vector<std::int32_t>{2}, {1, 3}, {4}, {2, 3, 4}}) {
    options.only_groups = only;
    std::vector<std::int32_t> handed;
    double last_fraction = 0;
    // The callback refers to this round's locals, so it is set anew before each run.
    options.execution.on_progress = [&](const RunProgress& p) {
      EXPECT_TRUE(std::count(only.begin(), only.end(), p.group) == 1)
          << "progress of group " << p.group;
      last_fraction = p.fraction;
    };
    RunDesign(
        BuiltInDesign(), params,
        [&](const GroupResults& r) {
          handed.push_back(r.group);
          EXPECT_EQ(r.design.group_name, "expt" + std::to_string(r.group));
          EXPECT_TRUE(Identical(r.curves, whole[r.group - 1]))
              << "group " << r.group;
        },
        options);
    EXPECT_EQ(handed, only);
    // The fraction counts the chosen groups only, so a run of group 2 alone ends at 1 as well.
    EXPECT_DOUBLE_EQ(last_fraction, 1.0);
  }
}

TEST(RunSimulationTest, FailuresEndTheRun) {
  RunParameters params;
  RunOptions options;
  options.seed = 0;
  EXPECT_THROW(RunAndRecord(params, options), std::invalid_argument);
  // One above 99999, the largest seed that DrawSeed gives.
  options.seed = 100000;
  EXPECT_THROW(RunAndRecord(params, options), std::invalid_argument);

  options.seed = 7;
  // 3e9 is above 2147483647, the largest 32-bit integer. With a subject to run, the design is
  // built and the conversion throws, before any group is handed over.
  params.lambda = 3e9f;
  params.subjects = 1;
  std::vector<int> handled;
  EXPECT_THROW(
      RunDesign(
          BuiltInDesign(), params,
          [&](const GroupResults& r) { handled.push_back(r.group); }, options),
      std::overflow_error);
  EXPECT_TRUE(handled.empty());

  params.lambda = 1;
  EXPECT_THROW(RunDesign(
                   BuiltInDesign(), params,
                   [&](const GroupResults& r) {
                     handled.push_back(r.group);
                     if (r.group == 2) throw std::runtime_error("disk");
                   },
                   options),
               std::runtime_error);
  // Group 2 is recorded before its handler throws, and groups 3 and 4 never reach the handler: the
  // exception passes through to the caller unchanged and ends the run.
  EXPECT_EQ(handled, (std::vector<int>{1, 2}));
}

TEST(ParallelRunTest, EveryThreadCountGivesTheSequentialBits) {
  // Subject counts below, at and beyond one batch of either kernel (8 and
  // 64 subjects), and ones that leave a partial batch; both kernels.
  for (const auto& rule : testing_support::RuleCases()) {
    // For example, 37 subjects make four batches of 8 with 5 left over, and 150 make two batches
    // of 64 with 22 left over.
    for (const int subjects : {1, 3, 7, 16, 37, 64, 65, 150}) {
      for (const std::uint64_t seed : {4242u, 99999u}) {
        for (int experiment = 1; experiment <= 4; ++experiment) {
          RunParameters params = rule.params;
          params.subjects = subjects;
          RandomSource sequential(seed);
          const BlockCurves expected =
              testing_support::PlainExperiment(experiment, params, sequential);
          for (const bool scalar : {false, true}) {
            // One plain result serves eight runs, two kernels by four thread counts, each with a
            // source of its own from the same seed. A count of 0 asks for all threads.
            for (const int threads : {1, 2, 3, 0}) {
              RandomSource source(seed);
              ExecutionOptions execution;
              execution.threads = threads;
              execution.scalar_kernel = scalar;
              EXPECT_TRUE(Identical(testing_support::RunBuiltInGroup(
                                        experiment, params, source, execution),
                                    expected))
                  << rule.name << ", experiment " << experiment << ", "
                  << subjects << " subjects, seed " << seed << ", " << threads
                  << " threads, " << (scalar ? "scalar" : "fastest")
                  << " kernel";
            }
          }
        }
      }
    }
  }
}

TEST(RunDesignForRulesTest, EachRuleGetsThePlainLoopsBitsFromTheOneSeed) {
  // Both rules' groups at once, on one thread and on all; subject counts
  // within one batch and beyond. Each rule must get what a plain run of
  // it alone from the seed gives, handed over rule after rule.
  const std::array<LearningModel, 2> models = {LearningModel::PKHPlus,
                                               LearningModel::PKH};
  for (const int subjects : {3, 20, 150}) {
    for (const int threads : {1, 0}) {
      RunParameters params = testing_support::RuleCases()[0].params;
      params.subjects = subjects;
      RunOptions options;
      options.seed = 777;
      options.execution.threads = threads;
      std::vector<std::pair<LearningModel, int>> handed;
      RunDesignForRules(
          BuiltInDesign(), params, models,
          [&](const GroupResults& results) {
            const LearningModel model = results.params.model;
            handed.emplace_back(model, results.group);
            EXPECT_EQ(results.params.seed, 777);
            // params still carries the model of the first rule case, so the plain run needs the
            // model of the results at hand.
            RunParameters plain = params;
            plain.model = model;
            // The groups before this one draw first.
            RandomSource source(777);
            BlockCurves expected;
            // Earlier groups are run just to move the source to where this group's draws begin,
            // and their curves are overwritten. Group 3 therefore takes three plain runs from seed
            // 777.
            for (int e = 1; e <= results.group; ++e) {
              expected = testing_support::PlainExperiment(e, plain, source);
            }
            EXPECT_TRUE(Identical(results.curves, expected))
                << LearningModelName(model) << ", group " << results.group
                << ", " << subjects << " subjects, " << threads << " threads";
          },
          options);
      // Rules come in the order of the models array, and groups count from 1 again within each
      // rule.
      const std::vector<std::pair<LearningModel, int>> order = {
          {LearningModel::PKHPlus, 1}, {LearningModel::PKHPlus, 2},
          {LearningModel::PKHPlus, 3}, {LearningModel::PKHPlus, 4},
          {LearningModel::PKH, 1},     {LearningModel::PKH, 2},
          {LearningModel::PKH, 3},     {LearningModel::PKH, 4}};
      EXPECT_EQ(handed, order);
    }
  }
}

TEST(ParallelRunTest, ProgressIsOrderedAndReachesTheEnd) {
  RunParameters params;
  params.subjects = 100;
  RunOptions options;
  options.seed = 3;
  options.execution.threads = 4;
  std::vector<RunProgress> seen;
  std::atomic<int> inside{0};
  options.execution.on_progress = [&](const RunProgress& p) {
    // fetch_add returns the value before the addition, so anything but 0 means that another report
    // is still running. The vector has no lock of its own and relies on reports coming one at a
    // time.
    EXPECT_EQ(inside.fetch_add(1), 0) << "two reports at once";
    seen.push_back(p);
    inside.fetch_sub(1);
  };
  RunDesign(
      BuiltInDesign(), params, [](const GroupResults&) {}, options);
  // An empty list has to end the test here, because back() further down needs an element.
  ASSERT_FALSE(seen.empty());
  for (std::size_t i = 1; i < seen.size(); ++i) {
    // Fractions must rise strictly, so no report repeats the one before; the group may stay the
    // same, as one group can report several times.
    EXPECT_GT(seen[i].fraction, seen[i - 1].fraction);
    EXPECT_GE(seen[i].group, seen[i - 1].group);
  }
  EXPECT_EQ(seen.back().group, 4);
  EXPECT_EQ(seen.back().subjects_done, 100);
  EXPECT_DOUBLE_EQ(seen.back().fraction, 1.0);
}

TEST(ParallelRunTest, AStopAskedForWhenAllSubjectsAreReportedLosesNothing) {
  // Progress tells of every subject only once the sums are complete, so a
  // stop asked for from that report still gets the experiment's means.
  RunParameters params;
  params.subjects = 2000;
  RandomSource unstopped_source(11);
  const BlockCurves whole =
      testing_support::RunBuiltInGroup(2, params, unstopped_source);
  for (const int threads : {1, 3, 8}) {
    // Whether a stop cuts into the finish depends on thread timing, so each thread count gets
    // twenty tries, each with a new flag, since the last one has already been raised.
    for (int repeat = 0; repeat < 20; ++repeat) {
      StopFlag stop;
      ExecutionOptions execution;
      execution.threads = threads;
      execution.stop = stop;
      execution.on_progress = [&](const RunProgress& progress) {
        if (progress.subjects_done == params.subjects) stop.RequestStop();
      };
      RandomSource source(11);
      BlockCurves means;
      // A stop that took effect too early would come out as RunStopped, which this assertion turns
      // into a failure.
      ASSERT_NO_THROW(means = testing_support::RunBuiltInGroup(
                          2, params, source, execution))
          << threads << " threads";
      EXPECT_TRUE(Identical(means, whole)) << threads << " threads";
    }
  }
}

TEST(ParallelRunTest, StopHandsOverOnlyTheExperimentsAlreadyComplete) {
  // The stop is asked for once experiment 1 is handed over, while the
  // threads go on with the next ones: those complete by then are handed
  // over too, whole, and the run still ends stopped unless all four were.
  RunParameters params;
  params.subjects = 2000;
  RunOptions options;
  options.seed = 3;
  std::vector<BlockCurves> whole;
  // A separate copy takes the reference run, so the seed written back does not touch params.
  RunParameters unstopped = params;
  RunDesign(
      BuiltInDesign(), unstopped,
      [&](const GroupResults& r) { whole.push_back(r.curves); }, options);
  for (const int threads : {1, 3}) {
    StopFlag stop;
    options.execution.threads = threads;
    // The test relies on the assigned flag sharing its state with stop, so that a request made in
    // the handler reaches the run.
    options.execution.stop = stop;
    std::vector<int> handled;
    bool stopped = false;
    try {
      RunDesign(
          BuiltInDesign(), params,
          [&](const GroupResults& r) {
            handled.push_back(r.group);
            // The group was recorded just above, so the size less one is its index in whole,
            // provided that groups arrive in order without gaps; the loop after the run checks
            // that.
            EXPECT_TRUE(Identical(r.curves, whole[handled.size() - 1]))
                << "experiment " << r.group << ", " << threads << " threads";
            stop.RequestStop();
          },
          options);
    } catch (const RunStopped&) {
      stopped = true;
    }
    ASSERT_FALSE(handled.empty()) << threads << " threads";
    for (std::size_t i = 0; i < handled.size(); ++i) {
      EXPECT_EQ(handled[i], static_cast<int>(i) + 1) << threads << " threads";
    }
    EXPECT_EQ(stopped, handled.size() < 4) << threads << " threads";
    // With one thread nothing works ahead while the handler runs, so the stop is seen before group
    // 2 can complete and the outcome is fixed.
    if (threads == 1) {
      EXPECT_EQ(handled, std::vector<int>{1}) << "one thread";
    }
  }
}

}  // namespace
}  // namespace pkhsim
