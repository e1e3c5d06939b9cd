#include "model/run_schedule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

#include "model/group_design.h"
#include "model/subject_kernel.h"
#include "pkhsim/design.h"
#include "pkhsim/stop_flag.h"
#include "tests/support/built_in_group.h"
#include "tests/support/plain_experiment.h"
#include "tests/support/rule_cases.h"
#include "tests/support/same_curves.h"

namespace pkhsim {
namespace {

using testing_support::Identical;

constexpr std::uint64_t kSeed = 4242;
// At least three batches whichever kernel runs, the last one partial.
constexpr std::int32_t kSubjects = 3 * 64 + 5;

// The experiment's means from the schedule with `tuning`, or none when the
// run was stopped (the schedule then hands nothing over).
std::optional<BlockCurves> RunTuned(const GroupDesign& group,
                                    const RunParameters& params, int threads,
                                    bool scalar, const ScheduleTuning& tuning,
                                    const StopFlag& stop = {},
                                    bool spread = false) {
  const ExperimentJob job{1, kernel::Prepare(group),
                          RandomSource(kSeed).state()};
  ExecutionOptions execution;
  execution.threads = threads;
  execution.scalar_kernel = scalar;
  execution.stop = std::move(stop);
  execution.spread = spread;
  std::optional<BlockCurves> means;
  try {
    SimulateInOrder(
        {&job, 1}, params, params.subjects, execution,
        [&](std::size_t, BlockCurves sums) {
          for (int r = 1; r <= sums.row_count(); ++r) {
            for (int c = 1; c <= sums.cue_count(); ++c) {
              sums.v_net(c, r) /= params.subjects;
              sums.alpha(c, r) /= params.subjects;
            }
          }
          means = std::move(sums);
        },
        tuning);
  } catch (const RunStopped&) {
    EXPECT_FALSE(means.has_value()) << "a stopped run handed sums over";
  }
  return means;
}

BlockCurves Plain(const GroupDesign& group, const RunParameters& params) {
  RandomSource source(kSeed);
  return testing_support::PlainGroup(group, params, source);
}

// Built-in experiment 1, and a group of 21 cues in compounds of up to four,
// whose sums fold through the loop for more than 16 cues.
std::vector<GroupDesign> ForcedGroups(float lambda) {
  DesignReadResult wide = ReadDesign(
      "G: 40ABC+/40DEF-/20GHIJ+/20KLMN-/20OP+/20Q- | 30RST+/30(A2)BC-/30A-\n",
      "wide");
  return {testing_support::BuiltInGroup(1, lambda),
          BuildGroupDesign(std::get<Design>(wide), 0, lambda)};
}

// Holds the calling thread until `ready` holds; the other threads go on.
void HoldUntil(const std::function<bool()>& ready) {
  while (!ready()) std::this_thread::yield();
}

// What a forced interleaving's pauses see and set.
struct Probe {
  ScheduleCounts counts;
  StopFlag stop;
  std::atomic<int> held_task_starts{0};
  std::atomic<bool> held_task_published{false};
};

// Never, for the runs of these tests.
constexpr std::int64_t kNoTakingOver = std::int64_t{1} << 50;

// An interleaving forced by holding threads at the schedule's steps, and
// the path it must take, whatever the machine's processors and speed.
struct Forced {
  const char* name;
  int threads;
  std::int64_t take_over_after_ns;
  std::int32_t checkpoint_every;
  std::int32_t held_segment;  // of batch 0, whose task the pauses hold
  bool stopped;               // the pauses stop the run
  void (*pause)(Probe&, ScheduleStep, std::int64_t batch, std::int32_t segment,
                std::int32_t held_segment);
  std::atomic<std::int64_t> ScheduleCounts::*path;
};

// Which execution of the held task starts, from 1, or 0 for any other
// step. Batch 0 waits for no batch before it, so holding its task holds
// back every task after it in its batch and every later batch's task of
// that segment and after.
int HeldTaskExecution(Probe& p, ScheduleStep step, std::int64_t batch,
                      std::int32_t segment, std::int32_t held_segment) {
  return step == ScheduleStep::kTaskStarts && batch == 0 &&
                 segment == held_segment
             ? p.held_task_starts.fetch_add(1) + 1
             : 0;
}

// The held task's first execution waits until another one published it,
// and then finishes, too late.
void TakenOver(Probe& p, ScheduleStep step, std::int64_t batch,
               std::int32_t segment, std::int32_t held_segment) {
  if (step == ScheduleStep::kTaskPublished && batch == 0 &&
      segment == held_segment) {
    p.held_task_published = true;
  } else if (HeldTaskExecution(p, step, batch, segment, held_segment) == 1) {
    // The other thread, with nothing ready, executes it too.
    HoldUntil([&] { return p.held_task_published.load(); });
  }
}

// Six segments; with checkpoints every other segment, segment 3 is taken
// over from the copy its batch's subjects left at segment 2, and with one
// checkpoint in all, segment 1 from the batch's start.
const Forced kForced[] = {
    {"a held task is taken over, and its late results dropped", 2, 0, 1, 0,
     false, TakenOver, &ScheduleCounts::dropped},
    {"a held task is taken over from its checkpoint", 2, 0, 2, 3, false,
     TakenOver, &ScheduleCounts::dropped},
    {"a held task is taken over from its batch's start", 2, 0, 6, 1, false,
     TakenOver, &ScheduleCounts::dropped},
    {"no task ready, blocks until one is", 2, kNoTakingOver, 1, 0, false,
     [](Probe& p, ScheduleStep step, std::int64_t batch, std::int32_t segment,
        std::int32_t held) {
       if (HeldTaskExecution(p, step, batch, segment, held) == 1) {
         HoldUntil([&] { return p.counts.blocks > 0; });
       }
     },
     &ScheduleCounts::blocks},
    {"stopped while waiting", 3, kNoTakingOver, 1, 0, true,
     [](Probe& p, ScheduleStep step, std::int64_t batch, std::int32_t segment,
        std::int32_t held) {
       if (HeldTaskExecution(p, step, batch, segment, held) == 1) {
         HoldUntil([&] { return p.counts.blocks > 0; });
         // The others wait, and see the stop as they wake.
         p.stop.RequestStop();
         HoldUntil([&] { return p.counts.abandoned_waits > 0; });
       }
     },
     &ScheduleCounts::abandoned_waits},
    {"stopped while a task is taken over", 2, 0, 1, 0, true,
     [](Probe& p, ScheduleStep step, std::int64_t batch, std::int32_t segment,
        std::int32_t held) {
       const int execution = HeldTaskExecution(p, step, batch, segment, held);
       if (execution == 1) {
         HoldUntil([&] { return p.counts.taken_over > 0; });
         p.stop.RequestStop();
       } else if (execution == 2) {
         // The one taking it over, until the stop: neither goes on after.
         HoldUntil([&] { return p.stop.stop_requested(); });
       }
     },
     &ScheduleCounts::taken_over},
};

TEST(RunScheduleTest, ForcedInterleavingsTakeTheirPathAndKeepTheBits) {
  RunParameters params;
  params.subjects = kSubjects;
  for (const GroupDesign& group : ForcedGroups(params.lambda)) {
    const BlockCurves expected = Plain(group, params);
    for (const Forced& forced : kForced) {
      for (const bool scalar : {false, true}) {
        Probe probe;
        ScheduleTuning tuning;
        tuning.batch_subjects = 64;
        tuning.segments = 6;
        tuning.trials_per_thread = 1;
        tuning.take_over_after_ns = forced.take_over_after_ns;
        tuning.checkpoint_every = forced.checkpoint_every;
        tuning.spins = 0;
        tuning.counts = &probe.counts;
        tuning.pause = [&](ScheduleStep step, std::int64_t batch,
                           std::int32_t segment) {
          forced.pause(probe, step, batch, segment, forced.held_segment);
        };
        const std::optional<BlockCurves> means =
            RunTuned(group, params, forced.threads, scalar, tuning, probe.stop);
        const auto where = ::testing::Message()
                           << group.group_name << ", " << forced.name << ", "
                           << (scalar ? "scalar" : "fastest") << " kernel";
        EXPECT_GT(probe.counts.*forced.path, 0) << where;
        if (forced.stopped) {
          EXPECT_FALSE(means.has_value()) << where;
        } else {
          ASSERT_TRUE(means.has_value()) << where;
          EXPECT_TRUE(Identical(*means, expected)) << where;
        }
      }
    }
  }
}

// Tunings that make the threads meet at every turn, in every way the
// machine lets them: many small tasks, a window of one batch, tasks taken
// over by any thread that waits, from checkpoints near and far, no
// spinning.
std::vector<ScheduleTuning> TightTunings() {
  ScheduleTuning small;
  small.trials_per_thread = 1;  // every thread asked for
  small.batch_subjects = 1;     // one kernel pass
  small.segments = 1 << 20;     // a row each
  ScheduleTuning narrow = small;
  narrow.window = 1;
  ScheduleTuning taken = small;
  taken.take_over_after_ns = 0;
  taken.spins = 0;
  taken.checkpoint_every = 1;
  ScheduleTuning replayed = taken;
  replayed.segments = 24;
  replayed.checkpoint_every = 5;
  return {small, narrow, taken, replayed};
}

TEST(RunScheduleTest, TightTuningsKeepTheBits) {
  // Left to the machine: which waits and takings over happen varies from
  // run to run, the sums never do. The built-in groups, and one whose
  // subjects are alike (one trial a block, then fixed blocks).
  const std::vector<ScheduleTuning> tunings = TightTunings();
  DesignReadResult alike =
      ReadDesign("G: 20A+ | 10AX+ | fixed 3A+/2AX-/B+\n", "alike");
  for (testing_support::RuleCase rule : testing_support::RuleCases()) {
    rule.params.subjects = kSubjects;
    std::vector<GroupDesign> groups;
    for (int experiment = 1; experiment <= 4; ++experiment) {
      groups.push_back(
          testing_support::BuiltInGroup(experiment, rule.params.lambda));
    }
    groups.push_back(
        BuildGroupDesign(std::get<Design>(alike), 0, rule.params.lambda));
    for (std::size_t experiment = 1; experiment <= groups.size();
         ++experiment) {
      const GroupDesign& group = groups[experiment - 1];
      const BlockCurves expected = Plain(group, rule.params);
      for (std::size_t t = 0; t < tunings.size(); ++t) {
        for (const int threads : {2, 3, 5}) {
          for (const bool scalar : {false, true}) {
            const std::optional<BlockCurves> means =
                RunTuned(group, rule.params, threads, scalar, tunings[t]);
            ASSERT_TRUE(means.has_value());
            EXPECT_TRUE(Identical(*means, expected))
                << rule.name << ", experiment " << experiment << ", " << threads
                << " threads, tuning " << t << ", "
                << (scalar ? "scalar" : "fastest") << " kernel";
          }
        }
      }
    }
  }
}

TEST(RunScheduleTest, SmallRunsKeepTheBitsOnEveryThreadAskedFor) {
  // The shapes a run chooses for few subjects (one batch, partial ones,
  // batches of one pass), on every thread asked for, though a run makes
  // fewer for so little work.
  ScheduleTuning every_thread;
  every_thread.trials_per_thread = 1;
  for (testing_support::RuleCase rule : testing_support::RuleCases()) {
    for (const int subjects : {1, 7, 17, 65, 150}) {
      rule.params.subjects = subjects;
      for (int experiment = 1; experiment <= 4; ++experiment) {
        const GroupDesign group =
            testing_support::BuiltInGroup(experiment, rule.params.lambda);
        const BlockCurves expected = Plain(group, rule.params);
        for (const int threads : {2, 5}) {
          for (const bool scalar : {false, true}) {
            const std::optional<BlockCurves> means =
                RunTuned(group, rule.params, threads, scalar, every_thread);
            ASSERT_TRUE(means.has_value());
            EXPECT_TRUE(Identical(*means, expected))
                << rule.name << ", experiment " << experiment << ", "
                << subjects << " subjects, " << threads << " threads, "
                << (scalar ? "scalar" : "fastest") << " kernel";
          }
        }
      }
    }
  }
}

TEST(RunScheduleTest, SpreadIsTheSameBitsForEveryThreadCountAndKernel) {
  // Sums of segments of one row to the whole group, copied from task to
  // task and taken over, the first subject's shift in any of them.
  const std::vector<ScheduleTuning> tight = TightTunings();
  ScheduleTuning ample;
  ample.trials_per_thread = 1;
  RunParameters params;
  params.subjects = kSubjects;
  for (const GroupDesign& group : ForcedGroups(params.lambda)) {
    const std::optional<BlockCurves> alone =
        RunTuned(group, params, 1, true, ample, {}, true);
    ASSERT_TRUE(alone.has_value());
    ASSERT_TRUE(alone->has_spread());
    EXPECT_EQ(alone->compound_count(),
              static_cast<int>(group.compounds.size()));
    // The means as without the spread.
    EXPECT_TRUE(Identical(*RunTuned(group, params, 1, true, ample),
                          Plain(group, params)));
    const ScheduleTuning* const tunings[] = {&ample, &tight[0], &tight[2],
                                             &tight[3]};
    for (const ScheduleTuning* tuning : tunings) {
      for (const int threads : {1, 2, 3, 5}) {
        for (const bool scalar : {false, true}) {
          const std::optional<BlockCurves> spread =
              RunTuned(group, params, threads, scalar, *tuning, {}, true);
          ASSERT_TRUE(spread.has_value());
          EXPECT_TRUE(Identical(*spread, *alone))
              << group.group_name << ", " << threads << " threads, "
              << (tuning == &ample ? "ample" : "tight") << ", "
              << (scalar ? "scalar" : "fastest") << " kernel";
        }
      }
    }
  }
}

}  // namespace
}  // namespace pkhsim
