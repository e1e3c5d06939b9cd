/*
 * Checks the built-in experiments' phase designs against a catalogue written out by hand. The
 * first test builds each catalogued phase with lambda 1, so that a reinforced trial's outcome
 * equals its 1 in the table. The other tests cover the totals per experiment and how lambda
 * becomes a whole-number outcome or is refused.
 */
#include "model/experiment_design.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace pkhsim {
namespace {

constexpr int A = 1, B = 2, X = 3, Y = 4, A2 = 5, B2 = 6, X2 = 7, Y2 = 8;

// One phase as it must come out. The number of trial types has no field: it is the length of
// trial_types.
struct Expected {
  int experiment;
  int phase;
  int blocks;
  int cue_count;
  // slot 1, slot 2, reinforced (1) or not (0), for trial types 1 to n.
  std::vector<std::vector<int>> trial_types;
};

// Shared by phase 2 of experiments 2, 3 and 4, which differ there only in block count. A with Y
// stands twice because a repeat counts as a trial type of its own.
const std::vector<std::vector<int>> kTransfer = {
    {A, Y, 1}, {A, Y, 1}, {A, X, 0}, {B, Y, 0}};

// The catalogue as the experimenters describe it.
const Expected kCatalogue[] = {
    {1,
     1,
     120,
     8,
     {{A, 0, 1},
      {A, 0, 1},
      {B, 0, 1},
      {B, 0, 1},
      {X, 0, 1},
      {X, 0, 0},
      {Y, 0, 1},
      {Y, 0, 0},
      {A2, 0, 1},
      {A2, 0, 1},
      {B2, 0, 1},
      {B2, 0, 1},
      {X2, 0, 1},
      {X2, 0, 0},
      {Y2, 0, 1},
      {Y2, 0, 0}}},
    {1, 2, 192, 8, {{A, Y, 1}, {B, Y, 0}, {A2, Y2, 1}, {A2, X2, 0}}},
    {2, 1, 96, 4, {{A, B, 1}, {A, B, 1}, {X, Y, 1}, {X, Y, 0}}},
    {2, 2, 64, 4, kTransfer},
    {3, 1, 400, 4, {{A, X, 1}, {B, Y, 1}, {X, 0, 0}, {Y, 0, 0}}},
    {3, 2, 64, 4, kTransfer},
    {4,
     1,
     64,
     4,
     {{A, X, 1}, {B, Y, 1}, {X, 0, 0}, {Y, 0, 0}, {A, 0, 1}, {B, 0, 1}}},
    {4, 2, 112, 4, kTransfer},
};

TEST(BuildPhaseDesignTest, BuildsEveryPhaseOfTheCatalogue) {
  for (const Expected& e : kCatalogue) {
    SCOPED_TRACE(testing::Message()
                 << "experiment " << e.experiment << " phase " << e.phase);
    const PhaseDesign design = BuildPhaseDesign(e.experiment, e.phase, 1.0f);
    const int n = static_cast<int>(e.trial_types.size());
    EXPECT_EQ(design.block_count, e.blocks);
    EXPECT_EQ(design.trial_type_count, n);
    EXPECT_EQ(design.cue_count, e.cue_count);
    const PhaseShape shape = PhaseShapeOf(e.experiment, e.phase);
    EXPECT_EQ(shape.block_count, e.blocks);
    EXPECT_EQ(shape.trial_type_count, n);
    for (int no = 1; no <= n; ++no) {
      // The design numbers its trial types from 1, the vector from 0.
      const std::vector<int>& want = e.trial_types[no - 1];
      const TrialType& got = design.trial_types[no];
      EXPECT_EQ(got.cue1, want[0]) << "trial type " << no;
      EXPECT_EQ(got.cue2, want[1]) << "trial type " << no;
      EXPECT_EQ(got.outcome, want[2]) << "trial type " << no;
    }
  }
}

// A row is one block. Experiment 4 has 64 + 112 = 176 rows and 64 x 6 + 112 x 4 = 832 trials per
// subject.
TEST(ExperimentSizeTest, RowsAndTrialsPerSubject) {
  const struct {
    int experiment, rows, trials;
  } cases[] = {{1, 312, 2688}, {2, 160, 640}, {3, 464, 1856}, {4, 176, 832}};
  for (const auto& c : cases) {
    EXPECT_EQ(RowCountOf(c.experiment), c.rows);
    EXPECT_EQ(TrialsPerSubject(c.experiment), c.trials);
  }
}

TEST(BuildPhaseDesignTest, ReinforcedOutcomeIsLambdaRoundedHalfToEven) {
  const struct {
    float lambda;
    int outcome;
  } cases[] = {{1.0f, 1},  {0.5f, 0},   {1.5f, 2}, {2.5f, 2},
               {-0.4f, 0}, {-1.0f, -1}, {3.7f, 4}, {100.0f, 100}};
  for (const auto& c : cases) {
    for (int experiment = 1; experiment <= kExperimentCount; ++experiment) {
      for (int phase = 1; phase <= kPhaseCount; ++phase) {
        const PhaseDesign design =
            BuildPhaseDesign(experiment, phase, c.lambda);
        // Trial type 1 is reinforced in every phase.
        EXPECT_EQ(design.trial_types[1].outcome, c.outcome)
            << "lambda " << c.lambda;
      }
    }
  }
}

TEST(BuildPhaseDesignTest, LambdaBeyondWholeNumbersFails) {
  // As a single, 2147483647 becomes 2^31, one more than a 32-bit integer holds. -2^31 is that
  // type's smallest value, so it still fits.
  for (const float lambda : {3e9f, -3e9f, 2147483647.0f}) {
    EXPECT_THROW(BuildPhaseDesign(1, 1, lambda), std::overflow_error) << lambda;
  }
  EXPECT_NO_THROW(BuildPhaseDesign(1, 1, -2147483648.0f));
}

}  // namespace
}  // namespace pkhsim
