/*
 * Checks how a parsed design becomes the numbered form of one group, and what note a fractional
 * lambda earns. The build tests parse a short design text with Read, pass it to BuildGroupDesign
 * with a group index and a lambda, and compare the result with values worked by hand. The note
 * test calls LambdaRoundingNote directly, without a design.
 */
#include "model/group_design.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "pkhsim/design.h"

namespace pkhsim {
namespace {

// A text that does not parse records its message as a failure; std::get then throws, which ends
// the test before it can use a missing design.
Design Read(std::string_view text) {
  DesignReadResult result = ReadDesign(text, "untitled");
  const auto* error = std::get_if<DesignError>(&result);
  if (error != nullptr) ADD_FAILURE() << error->message;
  return std::get<Design>(std::move(result));
}

struct Trial {
  std::vector<std::int32_t> cues;
  std::int32_t outcome;
};

std::vector<Trial> TrialsOf(const GroupPhase& phase) {
  std::vector<Trial> trials;
  for (const GroupTrial& t : phase.trials)
    trials.push_back({t.cues, t.outcome});
  return trials;
}

// Comparing vectors of Trial in EXPECT_EQ needs this; cue order counts, so {3, 2, 1} differs from
// {1, 2, 3}.
bool operator==(const Trial& a, const Trial& b) {
  return a.cues == b.cues && a.outcome == b.outcome;
}

TEST(BuildGroupDesignTest, NumbersTheGroupsCuesInColumnOrderAndExpandsBlocks) {
  // Group H meets only Y, C and B of the cues line: they are its cues 1, 2
  // and 3 (the cues line's order), whatever order the trials name them in.
  const Design design = Read(
      "design: D\ncues: A B (C) X Y\n"
      "G: 2A+\n"
      "H: 4YCB+/2B- | fixed 3Y-/3CY+ | 5B+\n");
  const GroupDesign group = BuildGroupDesign(design, 1, 2.5f);
  EXPECT_EQ(group.design_name, "D");
  EXPECT_EQ(group.group_name, "H");
  EXPECT_EQ(group.cue_names, (std::vector<std::string>{"B", "C", "Y"}));
  ASSERT_EQ(group.phases.size(), 3u);
  // 2.5 rounds to the even 2.
  EXPECT_EQ(group.phases[0].block_count, 2);
  EXPECT_FALSE(group.phases[0].fixed);
  // Counts 4 and 2 make 2 blocks, each holding YCB+ twice and B- once. Cues stay in written order,
  // Y C B as 3, 2, 1, and a + trial carries the rounded lambda, 2, as its outcome.
  EXPECT_EQ(TrialsOf(group.phases[0]),
            (std::vector<Trial>{{{3, 2, 1}, 2}, {{3, 2, 1}, 2}, {{1}, 0}}));
  EXPECT_EQ(group.phases[1].block_count, 3);
  EXPECT_TRUE(group.phases[1].fixed);
  EXPECT_EQ(TrialsOf(group.phases[1]),
            (std::vector<Trial>{{{3}, 0}, {{2, 3}, 2}}));
  EXPECT_EQ(group.phases[2].block_count, 5);
  // Rows: 2 + 3 + 5 blocks; trials 2·3 + 3·2 + 5·1; the fixed phase draws
  // nothing.
  EXPECT_EQ(RowCountOf(group), 10);
  EXPECT_EQ(TrialsPerSubjectOf(group), 17);
  // 2·3 for the first phase and 5·1 for the last: a shuffled block of a single trial still counts
  // its draw.
  EXPECT_EQ(DrawsPerSubjectOf(group), 11u);
  // Without a report line: the last phase has no compound.
  EXPECT_TRUE(group.compounds.empty());
}

TEST(BuildGroupDesignTest, ReportedCompoundsUseTheGroupsNumbers) {
  const Design design = Read("cues: A B X\nreport: XA+ B\nG: 1AX+/1BX-\n");
  const GroupDesign group = BuildGroupDesign(design, 0, 1.0f);
  ASSERT_EQ(group.compounds.size(), 2u);
  EXPECT_EQ(group.compounds[0].title, "XA+");
  // X is cue 3 and A cue 1 by the cues line, while the compound keeps its written order.
  EXPECT_EQ(group.compounds[0].cues, (std::vector<std::int32_t>{3, 1}));
  EXPECT_EQ(group.compounds[1].title, "B");
  EXPECT_EQ(group.compounds[1].cues, (std::vector<std::int32_t>{2}));
}

TEST(BuildGroupDesignTest, RefusesALambdaBeyondAWholeNumber) {
  const Design design = Read("G: A-\n");
  try {
    // 2^31 is one more than a 32-bit signed integer holds. It is refused even though the only
    // trial, A-, is not reinforced.
    BuildGroupDesign(design, 0, 2147483648.0f);
    FAIL() << "no overflow";
  } catch (const std::overflow_error& e) {
    EXPECT_STREQ(e.what(), "lambda 2147483648 is too large for a whole number");
  }
  // The largest single-precision value below 2^31 is whole and fits.
  EXPECT_EQ(BuildGroupDesign(Read("G: A+\n"), 0, 2147483520.0f)
                .phases[0]
                .trials[0]
                .outcome,
            2147483520);
}

// Halves go to the even neighbour, so 0.5 gives 0 but 1.5 gives 2. The separator replaces the
// decimal point in the printed lambda. 3e9 is already whole, so it gets no note here, although it
// exceeds the range BuildGroupDesign accepts.
TEST(LambdaRoundingNoteTest, SpeaksOnlyWhenRoundingChangesLambda) {
  const struct {
    float lambda;
    const char* separator;
    const char* note;
  } cases[] = {
      {0.5f, ".",
       "note: lambda 0.5 is used as 0 (lambda is rounded to a "
       "whole number)"},
      {2.5f, ".",
       "note: lambda 2.5 is used as 2 (lambda is rounded to a "
       "whole number)"},
      {1.5f, ",",
       "note: lambda 1,5 is used as 2 (lambda is rounded to a "
       "whole number)"},
      {-0.4f, ".",
       "note: lambda -0.4 is used as 0 (lambda is rounded to a "
       "whole number)"},
      {1.0f, ".", ""},
      {2.0f, ".", ""},
      {-1.0f, ".", ""},
      {2147483520.0f, ".", ""},
      {3e9f, ".", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LambdaRoundingNote(c.lambda, c.separator), c.note) << c.lambda;
  }
}

}  // namespace
}  // namespace pkhsim
