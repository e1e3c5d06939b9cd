/*
 * Checks the built-in design from both ends: its text against the file on disk, and its
 * experiments against a table written by hand. The table test looks at each group twice, first as
 * the DesignGroup held by the Design, then as the GroupDesign that BuildGroupDesign makes from it,
 * and both must give the same rows, trials and draws. A last test rebuilds the same groups under
 * other lambdas to pin down how lambda becomes a whole-number outcome and when it is refused.
 */
#include "model/built_in_design.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/group_design.h"

namespace pkhsim {
namespace {

TEST(BuiltInDesignTest, IsTheShippedFileByteForByte) {
  // Binary mode keeps line endings untranslated, so a CR LF in the file would show up as a
  // difference.
  std::ifstream file(
      std::string(PKHSIM_SOURCE_DIR) + "/designs/kestrovane.design",
      std::ios::binary);
  // Fatal, so a missing file is reported by name and not as a mismatch with empty text.
  ASSERT_TRUE(file) << "designs/kestrovane.design";
  std::ostringstream text;
  text << file.rdbuf();
  EXPECT_EQ(BuiltInDesignText(), text.str());
}

// Counting from 1 leaves 0 free to mark an empty second slot. The first four numbers serve all
// experiments; only the first one uses the rest.
constexpr int A = 1, B = 2, X = 3, Y = 4, A2 = 5, B2 = 6, X2 = 7, Y2 = 8;

struct ExpectedPhase {
  int blocks;
  // The trials of one block in written order: slot 1, slot 2 (0 for none),
  // reinforced (1) or not (0).
  std::vector<std::vector<int>> trials;
};

struct ExpectedExperiment {
  std::vector<std::string> cue_names;
  ExpectedPhase phases[2];
  std::vector<std::string> compound_titles;
  // One row per block, summed over both phases: 120 + 192 = 312 for the first experiment.
  int rows;
  // Blocks times trials per block, summed over the phases: 120 · 16 + 192 · 4 = 2688 for the first
  // experiment.
  int trials_per_subject;
};

// The compounds of TransferPhase in order of first appearance; AY+ is written twice there but gets
// one title.
const std::vector<std::string> kTransferTitles = {"AY+", "AX-", "BY-"};
const std::vector<std::string> kFourCues = {"A", "B", "X", "Y"};

// Phase 2 of experiments 2, 3 and 4.
ExpectedPhase TransferPhase(int blocks) {
  return {blocks, {{A, Y, 1}, {A, Y, 1}, {A, X, 0}, {B, Y, 0}}};
}

// The four experiments as the experimenters describe them, written out by
// hand: cue numbers count from 1 in the order of the cue columns.
const ExpectedExperiment kExperiments[] = {
    {{"A", "B", "X", "Y", "A2", "B2", "X2", "Y2"},
     {{120,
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
      {192, {{A, Y, 1}, {B, Y, 0}, {A2, Y2, 1}, {A2, X2, 0}}}},
     {"AY+", "BY-", "A2Y2+", "A2X2-"},
     312,
     2688},
    {kFourCues,
     {{96, {{A, B, 1}, {A, B, 1}, {X, Y, 1}, {X, Y, 0}}}, TransferPhase(64)},
     kTransferTitles,
     160,
     640},
    {kFourCues,
     {{400, {{A, X, 1}, {B, Y, 1}, {X, 0, 0}, {Y, 0, 0}}}, TransferPhase(64)},
     kTransferTitles,
     464,
     1856},
    {kFourCues,
     {{64, {{A, X, 1}, {B, Y, 1}, {X, 0, 0}, {Y, 0, 0}, {A, 0, 1}, {B, 0, 1}}},
      TransferPhase(112)},
     kTransferTitles,
     176,
     832},
};

TEST(BuiltInDesignTest, BuildsTheFourExperiments) {
  const Design design = BuiltInDesign();
  EXPECT_EQ(design.name, "Kestrovane");
  // Fatal because g indexes kExperiments below, which has four entries.
  ASSERT_EQ(design.groups.size(), std::size_t{kBuiltInGroupCount});
  for (std::size_t g = 0; g < design.groups.size(); ++g) {
    SCOPED_TRACE(testing::Message() << "experiment " << g + 1);
    const ExpectedExperiment& want = kExperiments[g];
    const DesignGroup& written = design.groups[g];
    EXPECT_EQ(written.name, "expt" + std::to_string(g + 1));
    EXPECT_EQ(RowCountOf(written), want.rows);
    EXPECT_EQ(BuiltInRowCounts()[g], want.rows);
    EXPECT_EQ(TrialsPerSubjectOf(written), want.trials_per_subject);
    // Draws equal trials here only because no phase is fixed; the trials of a fixed phase cost no
    // draw.
    EXPECT_EQ(DrawsPerSubjectOf(written),
              static_cast<std::uint64_t>(want.trials_per_subject));

    // With lambda 1 a reinforced trial has outcome 1, so the table's 1 and 0 can be compared with
    // the outcomes directly.
    const GroupDesign group = BuildGroupDesign(design, g, 1.0f);
    EXPECT_EQ(group.design_name, "Kestrovane");
    EXPECT_EQ(group.cue_names, want.cue_names);
    EXPECT_EQ(RowCountOf(group), want.rows);
    EXPECT_EQ(TrialsPerSubjectOf(group), want.trials_per_subject);
    EXPECT_EQ(DrawsPerSubjectOf(group),
              static_cast<std::uint64_t>(want.trials_per_subject));
    ASSERT_EQ(group.phases.size(), 2u);
    for (std::size_t p = 0; p < 2; ++p) {
      SCOPED_TRACE(testing::Message() << "phase " << p + 1);
      const GroupPhase& phase = group.phases[p];
      EXPECT_EQ(phase.block_count, want.phases[p].blocks);
      EXPECT_FALSE(phase.fixed);
      ASSERT_EQ(phase.trials.size(), want.phases[p].trials.size());
      for (std::size_t t = 0; t < phase.trials.size(); ++t) {
        const std::vector<int>& slots = want.phases[p].trials[t];
        std::vector<std::int32_t> cues = {slots[0]};
        // A single-cue trial must have a list of one cue, so the 0 marker is not passed on.
        if (slots[1] != 0) cues.push_back(slots[1]);
        EXPECT_EQ(phase.trials[t].cues, cues) << "trial " << t + 1;
        EXPECT_EQ(phase.trials[t].outcome, slots[2]) << "trial " << t + 1;
      }
    }
    std::vector<std::string> titles;
    for (const GroupCompound& compound : group.compounds) {
      titles.push_back(compound.title);
    }
    EXPECT_EQ(titles, want.compound_titles);
  }
}

// The ties tell the rounding modes apart: 0.5 gives 0 and 2.5 gives 2, where rounding halves away
// from zero would give 1 and 3. The negative cases show that the sign survives.
TEST(BuiltInDesignTest, ReinforcedTrialsCarryLambdaRoundedHalfToEven) {
  const struct {
    float lambda;
    int outcome;
  } cases[] = {{1.0f, 1},  {0.5f, 0},   {1.5f, 2}, {2.5f, 2},
               {-0.4f, 0}, {-1.0f, -1}, {3.7f, 4}, {100.0f, 100}};
  const Design design = BuiltInDesign();
  for (const auto& c : cases) {
    for (std::size_t g = 0; g < design.groups.size(); ++g) {
      const GroupDesign group = BuildGroupDesign(design, g, c.lambda);
      for (const GroupPhase& phase : group.phases) {
        // The first trial of every phase is reinforced.
        EXPECT_EQ(phase.trials.front().outcome, c.outcome)
            << "lambda " << c.lambda << ", experiment " << g + 1;
      }
    }
  }
  // The float nearest to 2147483647 is 2147483648, one above the largest 32-bit integer, so that
  // literal overflows although it looks like it fits.
  for (const float lambda : {3e9f, -3e9f, 2147483647.0f}) {
    EXPECT_THROW(BuildGroupDesign(design, 0, lambda), std::overflow_error)
        << lambda;
  }
  // The smallest 32-bit integer is a power of two and exact as a float, so the lower bound itself
  // is accepted.
  EXPECT_NO_THROW(BuildGroupDesign(design, 0, -2147483648.0f));
}

}  // namespace
}  // namespace pkhsim
