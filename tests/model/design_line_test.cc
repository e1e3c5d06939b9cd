/*
 * Checks the one-line description of a group's phases against whole expected sentences, first for
 * the four built-in experiments and then for a design read from text. Counts per phase become a
 * number of blocks and the trials of one block, so a trial type repeats as often as a block holds
 * it.
 */
#include "model/design_line.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "model/built_in_design.h"
#include "pkhsim/design.h"

namespace pkhsim {
namespace {

TEST(DesignLineTest, TellsTheBuiltInExperimentsBlocks) {
  const char* const expected[] = {
      "phase 1: 120 blocks of A+ A+ B+ B+ X+ X- Y+ Y- (A2)+ (A2)+ (B2)+ "
      "(B2)+ (X2)+ (X2)- (Y2)+ (Y2)-; phase 2: 192 blocks of AY+ BY- "
      "(A2)(Y2)+ (A2)(X2)-",
      "phase 1: 96 blocks of AB+ AB+ XY+ XY-; phase 2: 64 blocks of AY+ AY+ "
      "AX- BY-",
      "phase 1: 400 blocks of AX+ BY+ X- Y-; phase 2: 64 blocks of AY+ AY+ "
      "AX- BY-",
      "phase 1: 64 blocks of AX+ BY+ X- Y- A+ B+; phase 2: 112 blocks of AY+ "
      "AY+ AX- BY-",
  };
  const Design design = BuiltInDesign();
  ASSERT_EQ(design.groups.size(), 4u);
  for (int e = 0; e < 4; ++e) {
    EXPECT_EQ(DesignLineOf(design, design.groups[e]), expected[e]) << e + 1;
  }
}

TEST(DesignLineTest, TellsAnyDesignsPhasesNamesAndFixedOrder) {
  DesignReadResult read = ReadDesign(
      "cues: (tone) L A B\n"
      "G: 20(tone)+ | fixed 3L+/6(tone)L- | 5L- | 2?(tone)L-\n"
      "H: 1A+/2B-\n",
      "mine");
  ASSERT_TRUE(std::holds_alternative<Design>(read));
  const Design& design = std::get<Design>(read);
  // The fixed phase has 3 L+ and 6 (tone)L-, whose greatest common divisor is 3: three blocks of
  // one L+ and two (tone)L-. Only this phase is said to be in order.
  EXPECT_EQ(DesignLineOf(design, design.groups[0]),
            "phase 1: 20 blocks of (tone)+; phase 2: 3 blocks of L+ (tone)L- "
            "(tone)L- in this order; phase 3: 5 blocks of L-; phase 4: 2 "
            "blocks of ?(tone)L-");
  EXPECT_EQ(DesignLineOf(design, design.groups[1]),
            "phase 1: 1 block of A+ B- B-");
}

}  // namespace
}  // namespace pkhsim
