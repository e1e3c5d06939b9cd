/*
 * Pins the exact bytes of a results file: its name, the parameter header, the title line and one
 * row per block. Each test fills RunParameters, a group and a BlockCurves by hand, formats them
 * and compares the whole text, so a moved tab or a changed line ending fails. Expected texts are
 * mostly built from one shared header followed by the body under test. Header lines end in CR LF,
 * while title and block lines end in a bare CR.
 */
#include "output/results_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "pkhsim/texts.h"
#include "tests/support/built_in_group.h"

namespace pkhsim {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Seven parameter lines and two empty ones. It is an array rather than a pointer, because a later
// test takes its length with sizeof.
const char kDefaultHeader[] =
    "seed\t4242\r\ngamma\t0.01\r\nbeta_e\t0.01\r\nbeta_i\t0.01\r\n"
    "startalpha\t0.5\r\nlambda\t1\r\nsubjects\t20\r\n\r\n\r\n";

// Sets the seed alone, so the other values in kDefaultHeader check the defaults of RunParameters;
// changing a default means changing that text too.
RunParameters DefaultsWithSeed() {
  RunParameters params;
  params.seed = 4242;
  return params;
}

TEST(ResultsFileNameTest, PrefixByRuleThenExperimentNumber) {
  EXPECT_EQ(ResultsFileName(LearningModel::PKH, BuiltInSource(1)),
            "PKH Kestrovane expt1.txt");
  EXPECT_EQ(ResultsFileName(LearningModel::PKH, BuiltInSource(3)),
            "PKH Kestrovane expt3.txt");
  EXPECT_EQ(ResultsFileName(LearningModel::PKHPlus, BuiltInSource(4)),
            "PKH+ Kestrovane expt4.txt");
}

TEST(WriteParameterHeaderTest, NineLinesEndedByCrLf) {
  std::string out;
  WriteParameterHeader(out, DefaultsWithSeed(), ".");
  EXPECT_EQ(out, kDefaultHeader);

  RunParameters odd;
  odd.seed = 1;
  // Singles are written with at most seven significant digits: 0.3f comes out as 0,3, where its
  // value widened to a double would show 0,300000011920929.
  odd.gamma = 0.3f;
  odd.beta_e = 1e-10f;
  odd.beta_i = 0.0f;
  odd.startalpha = 1.0f / 3.0f;
  odd.lambda = 2.5f;  // the entered value, not the outcome it gives
  odd.subjects = -5;
  out.clear();
  WriteParameterHeader(out, odd, ",");
  EXPECT_EQ(out,
            "seed\t1\r\ngamma\t0,3\r\nbeta_e\t1e-10\r\nbeta_i\t0\r\n"
            "startalpha\t0,3333333\r\nlambda\t2,5\r\nsubjects\t-5\r\n\r\n\r\n");
}

TEST(FormatResultsFileTest, WithoutSubjectsOnlyHeaderAndCompoundTitles) {
  const RunParameters params = DefaultsWithSeed();
  // No cues and no blocks, so neither cue titles nor rows appear. The three leading tabs remain:
  // one closes the empty v_net columns, one the empty alpha columns, and one precedes the first
  // compound.
  const BlockCurves empty;
  EXPECT_EQ(FormatResultsFile(
                {1, params, testing_support::BuiltInGroup(1), empty}, "."),
            std::string(kDefaultHeader) + "\t\t\tAY+\tBY-\tA2Y2+\tA2X2-\r");
  for (const int experiment : {2, 3, 4}) {
    EXPECT_EQ(
        FormatResultsFile({experiment, params,
                           testing_support::BuiltInGroup(experiment), empty},
                          "."),
        std::string(kDefaultHeader) + "\t\t\tAY+\tAX-\tBY-\r");
  }
}

TEST(FormatResultsFileTest, RowsLineUpUnderTheTitles) {
  BlockCurves curves(4, 2);
  const double v_net[2][4] = {{0.25, -0.5, 0.125, 1.0},
                              {1.0 / 3.0, 0.0, 1e-7, 2.5}};
  // Infinities and NaN stand in alpha alone; the compound columns add v_net values, so they stay
  // finite in the same row.
  const double alpha[2][4] = {{0.5, 0.5, 0.5, 0.5},
                              {kInf, -kInf, std::nan(""), 123456789.123456789}};
  // The arrays hold one row per block and count from 0, while BlockCurves takes the cue first,
  // then the block, both from 1.
  for (int r = 1; r <= 2; ++r) {
    for (int c = 1; c <= 4; ++c) {
      curves.v_net(c, r) = v_net[r - 1][c - 1];
      curves.alpha(c, r) = alpha[r - 1][c - 1];
    }
  }
  const RunParameters params = DefaultsWithSeed();
  const std::string body =
      "\tA v_net\tB v_net\tX v_net\tY v_net\t\tA alpha\tB alpha\tX alpha"
      "\tY alpha\t\tAY+\tAX-\tBY-\r"
      // Compounds: A + Y, A + X, B + Y.
      "1\t0.25\t-0.5\t0.125\t1\t\t0.5\t0.5\t0.5\t0.5\t\t1.25\t0.375\t0.5\r"
      "2\t0.333333333333333\t0\t0.0000001\t2.5\t\tinf\t-inf\tnan"
      "\t123456789.123457\t\t2.83333333333333\t0.333333433333333\t2.5\r";
  EXPECT_EQ(FormatResultsFile(
                {2, params, testing_support::BuiltInGroup(2), curves}, "."),
            kDefaultHeader + body);

  // The titles hold no points, so swapping every one changes decimal separators only. Fields stay
  // distinct because tabs part them.
  std::string comma_body = body;
  for (char& ch : comma_body) {
    if (ch == '.') ch = ',';
  }
  std::string comma_header = kDefaultHeader;
  for (char& ch : comma_header) {
    if (ch == '.') ch = ',';
  }
  EXPECT_EQ(FormatResultsFile(
                {2, params, testing_support::BuiltInGroup(2), curves}, ","),
            comma_header + comma_body);
}

TEST(FormatResultsFileTest, FirstExperimentHasEightCuesAndFourCompounds) {
  BlockCurves curves(8, 1);
  // Each cue's value is its own number, so a swapped column or a wrong cue in a sum shows. Alpha
  // is left unset and is expected as 0.
  for (int c = 1; c <= 8; ++c) curves.v_net(c, 1) = c;
  const RunParameters params = DefaultsWithSeed();
  EXPECT_EQ(
      FormatResultsFile({1, params, testing_support::BuiltInGroup(1), curves},
                        "."),
      std::string(kDefaultHeader) +
          "\tA v_net\tB v_net\tX v_net\tY v_net\tA2 v_net\tB2 v_net"
          "\tX2 v_net\tY2 v_net\t\tA alpha\tB alpha\tX alpha\tY alpha"
          "\tA2 alpha\tB2 alpha\tX2 alpha\tY2 alpha"
          "\t\tAY+\tBY-\tA2Y2+\tA2X2-\r"
          // A + Y = 1 + 4, B + Y = 2 + 4, A2 + Y2 = 5 + 8, A2 + X2 = 5 + 7
          "1\t1\t2\t3\t4\t5\t6\t7\t8\t\t0\t0\t0\t0\t0\t0\t0\t0"
          "\t\t5\t6\t13\t12\r");
}

// A group of three cues as a design gives it, with or without compounds.
GroupDesign ThreeCueGroup(std::vector<GroupCompound> compounds) {
  GroupDesign group;
  group.design_name = "D";
  group.group_name = "G-1";
  // Compounds refer to these names by position from 1, so {3, 2} means X, then A.
  group.cue_names = {"tone", "A", "X"};
  group.compounds = std::move(compounds);
  return group;
}

TEST(FormatResultsFileTest, AGroupsColumnsAndName) {
  BlockCurves curves(3, 1);
  curves.v_net(1, 1) = 0.1;
  curves.v_net(2, 1) = 0.2;
  curves.v_net(3, 1) = 0.3;
  const RunParameters params = DefaultsWithSeed();
  const GroupDesign plain = ThreeCueGroup({});
  EXPECT_EQ(ResultsFileName(LearningModel::PKHPlus, plain), "PKH+ D G-1.txt");
  // Without compounds the row still ends in the empty column's tab.
  EXPECT_EQ(FormatResultsFile({1, params, plain, curves}, "."),
            std::string(kDefaultHeader) +
                "\ttone v_net\tA v_net\tX v_net\t\ttone alpha\tA alpha"
                "\tX alpha\t\r"
                "1\t0.1\t0.2\t0.3\t\t0\t0\t0\t\r");

  // Summed left to right in the compound's order: (0.1 + 0.2) + 0.3 is
  // 0.6000000000000001, where 0.1 + (0.2 + 0.3) would be 0.6.
  const GroupDesign reporting =
      ThreeCueGroup({{"toneAX+", {1, 2, 3}}, {"XA", {3, 2}}, {"A", {2}}});
  const GroupResults results{1, params, reporting, curves};
  // The sums are compared exactly as doubles, since the order of adding shows only in the last
  // digits; the file's fifteen digits round the first one to 0.6.
  const std::vector<double> sums = CompoundSums(results, 1);
  ASSERT_EQ(sums.size(), 3u);
  EXPECT_EQ(sums[0], 0.6000000000000001);
  EXPECT_EQ(sums[1], 0.5);
  EXPECT_EQ(sums[2], 0.2);
  // sizeof counts the closing null character, so one less skips exactly the header.
  EXPECT_EQ(FormatResultsFile(results, ".").substr(sizeof kDefaultHeader - 1),
            "\ttone v_net\tA v_net\tX v_net\t\ttone alpha\tA alpha\tX alpha"
            "\t\ttoneAX+\tXA\tA\r"
            "1\t0.1\t0.2\t0.3\t\t0\t0\t0\t\t0.6\t0.5\t0.2\r");
}

}  // namespace
}  // namespace pkhsim
