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
constexpr std::size_t kAmpleRecordBytes = std::size_t{1} << 30;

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
// whose recorded rows fold through the loop for more than 16 cues (its 50
// rows make segments of several rows, as the forced paths need).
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
  std::atomic<bool> batch_1_recording{false};
  std::atomic<bool> batch_0_handed_on{false};
};

// An interleaving forced by holding threads at the schedule's steps, and
// the path it must take, whatever the machine's processors and speed.
struct Forced {
  const char* name;
  int threads;
  std::size_t record_bytes;
  std::int32_t in_flight_per_thread;
  bool stopped;  // the pauses stop the run
  void (*pause)(Probe&, ScheduleStep, std::int64_t batch, std::int32_t segment);
  std::atomic<std::int64_t> ScheduleCounts::*path;
};

// Batch 0 always has its turns, so holding it back holds every turn back.
const Forced kForced[] = {
    {"out of buffers, blocks until its turn comes", 2, 0, 2, false,
     [](Probe& p, ScheduleStep step, std::int64_t batch, std::int32_t) {
       if (step == ScheduleStep::kBatchStarts && batch == 0) {
         // Batch 1 records segment 0 in its one buffer, then waits.
         HoldUntil(
             [&] { return p.counts.budget_waits > 0 && p.counts.blocks > 0; });
       }
     },
     &ScheduleCounts::budget_waits},
    {"InFlightBatch still busy, blocks until it is freed", 2, kAmpleRecordBytes,
     1, false,
     [](Probe& p, ScheduleStep step, std::int64_t batch, std::int32_t) {
       if (step == ScheduleStep::kBatchStarts && batch == 0) {
         // Batch 1 records every segment; batch 2 waits for batch 0's place.
         HoldUntil([&] {
           return p.counts.in_flight_waits > 0 && p.counts.blocks > 0;
         });
       }
     },
     &ScheduleCounts::in_flight_waits},
    {"turn comes while a recorded segment runs", 2, kAmpleRecordBytes, 2, false,
     [](Probe& p, ScheduleStep step, std::int64_t batch, std::int32_t segment) {
       if (step == ScheduleStep::kBatchStarts && batch == 0) {
         HoldUntil([&] { return p.batch_1_recording.load(); });
       } else if (step == ScheduleStep::kRecordingStarts && batch == 1 &&
                  segment == 0) {
         p.batch_1_recording = true;
         HoldUntil([&] { return p.batch_0_handed_on.load(); });
       } else if (step == ScheduleStep::kTurnHandedOn && batch == 0 &&
                  segment == 0) {
         p.batch_0_handed_on = true;
       }
     },
     &ScheduleCounts::turns_during_segment},
    {"stopped while out of buffers", 3, 0, 2, true,
     [](Probe& p, ScheduleStep step, std::int64_t batch, std::int32_t) {
       if (step != ScheduleStep::kBatchStarts) return;
       if (batch == 0) {
         HoldUntil([&] { return p.counts.budget_waits_abandoned > 0; });
       } else if (batch == 2) {
         // Batch 1 waits for its turn; this thread then sees the stop.
         HoldUntil(
             [&] { return p.counts.budget_waits > 0 && p.counts.blocks > 0; });
         p.stop.RequestStop();
       }
     },
     &ScheduleCounts::budget_waits_abandoned},
    {"stopped while an InFlightBatch is busy", 2, kAmpleRecordBytes, 1, true,
     [](Probe& p, ScheduleStep step, std::int64_t batch, std::int32_t) {
       if (step == ScheduleStep::kBatchStarts && batch == 0) {
         HoldUntil([&] {
           return p.counts.in_flight_waits > 0 && p.counts.blocks > 0;
         });
         p.stop.RequestStop();
       }
     },
     &ScheduleCounts::abandoned_waits},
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
        tuning.record_bytes_per_thread = forced.record_bytes;
        tuning.spins = 0;
        tuning.in_flight_per_thread = forced.in_flight_per_thread;
        tuning.counts = &probe.counts;
        tuning.pause = [&](ScheduleStep step, std::int64_t batch,
                           std::int32_t segment) {
          forced.pause(probe, step, batch, segment);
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

TEST(RunScheduleTest, ScantBuffersAndNoSpinningKeepTheBits) {
  // Left to the machine: which waits happen varies from run to run, the
  // sums never do.
  ScheduleTuning one_buffer;
  one_buffer.record_bytes_per_thread = 0;
  ScheduleTuning tight = one_buffer;
  tight.spins = 0;
  tight.in_flight_per_thread = 1;
  const ScheduleTuning* tunings[] = {&one_buffer, &tight};
  for (testing_support::RuleCase rule : testing_support::RuleCases()) {
    rule.params.subjects = kSubjects;
    for (int experiment = 1; experiment <= 4; ++experiment) {
      const GroupDesign group =
          testing_support::BuiltInGroup(experiment, rule.params.lambda);
      const BlockCurves expected = Plain(group, rule.params);
      for (const ScheduleTuning* tuning : tunings) {
        for (const int threads : {2, 3, 5}) {
          for (const bool scalar : {false, true}) {
            const std::optional<BlockCurves> means =
                RunTuned(group, rule.params, threads, scalar, *tuning);
            ASSERT_TRUE(means.has_value());
            EXPECT_TRUE(Identical(*means, expected))
                << rule.name << ", experiment " << experiment << ", " << threads
                << " threads, " << (tuning == &tight ? "tight" : "one buffer")
                << ", " << (scalar ? "scalar" : "fastest") << " kernel";
          }
        }
      }
    }
  }
}

TEST(RunScheduleTest, SpreadIsTheSameBitsForEveryThreadCountAndKernel) {
  // Recorded and straight folds both, the first subject's shift in either:
  // one buffer makes batches record, many threads make them run ahead.
  ScheduleTuning one_buffer;
  one_buffer.record_bytes_per_thread = 0;
  ScheduleTuning ample;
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
    for (const ScheduleTuning* tuning : {&ample, &one_buffer}) {
      for (const int threads : {1, 2, 3, 5}) {
        for (const bool scalar : {false, true}) {
          const std::optional<BlockCurves> spread =
              RunTuned(group, params, threads, scalar, *tuning, {}, true);
          ASSERT_TRUE(spread.has_value());
          EXPECT_TRUE(Identical(*spread, *alone))
              << group.group_name << ", " << threads << " threads, "
              << (tuning == &ample ? "ample" : "one buffer") << ", "
              << (scalar ? "scalar" : "fastest") << " kernel";
        }
      }
    }
  }
}

}  // namespace
}  // namespace pkhsim
