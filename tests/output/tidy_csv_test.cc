/*
 * Builds small tables by hand and compares the CSV text made from them, mostly character by
 * character. The append functions add to the caller's string and write no header, so a test that
 * starts from an empty string finds its first row at the front. A TableSource gives the group's
 * name and the blocks of its phases, from which the phase and block_in_phase cells follow; the
 * parameters and the seed come from the table itself. The expected texts depend on column order,
 * number format and CR LF.
 */
#include "output/tidy_csv.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "model/group_design.h"
#include "pkhsim/design.h"

namespace pkhsim {
namespace {

// Gives no empty piece after a final separator, so text ending in LF yields no extra line. The CR
// of a CSV line stays at its end and shows in the expected strings.
std::vector<std::string> Split(const std::string& line, char by) {
  std::vector<std::string> parts;
  std::stringstream in(line);
  for (std::string part; std::getline(in, part, by);) parts.push_back(part);
  return parts;
}

TEST(TidyCsvTest, OneRowPerBlockAndCueThatReadsBackExactly) {
  ResultsTable table;
  table.cue_names = {"A", "B"};
  table.rows = 3;
  // Values whose 15-digit text would not read back to the same double.
  table.v_net = {0.1 + 0.2,
                 1.0 / 3,
                 -2e-300,
                 5,
                 std::nextafter(1.0, 2.0),
                 std::numeric_limits<double>::infinity()};
  table.alpha = {0.5, std::numeric_limits<double>::quiet_NaN(), 1e300,
                 0,   -std::numeric_limits<double>::infinity(), 0.7};
  std::string csv = TidyCsvHeader();
  // Experiment 2's phase 1 has 96 blocks: all three rows are phase 1.
  AppendTidyRows(csv, "PKH+", BuiltInSource(2), table);
  const std::vector<std::string> lines = Split(csv, '\n');
  ASSERT_EQ(lines.size(), 1u + 3 * 2);
  EXPECT_EQ(lines[0],
            "model,experiment,phase,block,cue,v_net,alpha,block_in_phase,"
            "gamma,beta_e,beta_i,startalpha,lambda,subjects,seed\r");
  const std::string run = ",0,0,0,0,0,0,0\r";  // the table's parameters
  EXPECT_EQ(lines[1].substr(0, 16), "PKH+,2,1,1,A,0.3");
  EXPECT_EQ(lines[6], "PKH+,2,1,3,B,Inf,0.69999999999999996,3" + run);
  EXPECT_EQ(lines[2], "PKH+,2,1,1,B,0.33333333333333331,NaN,1" + run);
  EXPECT_EQ(lines[5], "PKH+,2,1,3,A,1.0000000000000002,-Inf,3" + run);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> cells = Split(lines[i], ',');
    ASSERT_EQ(cells.size(), 15u);
    const std::size_t index = i - 1;
    double v = 0;
    const std::string& text = cells[5];
    if (text != "Inf" && text != "NaN") {
      // If the text did not parse, v would stay 0, which is none of the v_net values here.
      std::from_chars(text.data(), text.data() + text.size(), v);
      EXPECT_EQ(v, table.v_net[index]) << text;
    }
  }
}

TEST(TidyCsvTest, PhaseFollowsTheExperimentsFirstPhase) {
  ResultsTable table;
  table.cue_names = {"A"};
  table.rows = 66;
  table.v_net.assign(66, 0.0);
  table.alpha.assign(66, 0.0);
  std::string csv;
  AppendTidyRows(csv, "PKH", BuiltInSource(4),
                 table);  // phase 1 of experiment 4: 64 blocks
  const std::vector<std::string> lines = Split(csv, '\n');
  // This string has no header, so index 63 is block 64, the last of phase 1, and index 64 starts
  // phase 2 with block_in_phase back at 1.
  EXPECT_EQ(lines[63].substr(0, 20), "PKH,4,1,64,A,0,0,64,");
  EXPECT_EQ(lines[64].substr(0, 19), "PKH,4,2,65,A,0,0,1,");
}

// A group's table of two cues and a compound after each of 3 blocks, with
// the parameters and seed of its run as its file's header holds them.
ResultsTable ToneTable() {
  ResultsTable table;
  table.seed = 7;
  table.gamma = 0.01;
  table.beta_e = 0.1;
  table.beta_i = 2.5e-7;
  table.startalpha = 0.5;
  table.lambda = 1;
  table.subjects = 20;
  table.cue_names = {"tone", "X"};
  table.compound_titles = {"toneX+"};
  table.rows = 3;
  // Two cues for each block in turn; the compound is their sum: 0.5 + 0.25 = 0.75 twice, then 0.5
  // - 1 = -0.5.
  table.v_net = {0.5, 0.25, 0.5, 0.25, 0.5, -1};
  table.alpha = {0.75, 0.5, 0.75, 0.5, 0.75, 0.5};
  table.compounds = {0.75, 0.75, -0.5};
  return table;
}

TEST(TidyCsvTest, ADesignsGroupIsNamedWithItsPhasesCompoundsAndRun) {
  std::string csv;
  // Phases of 2 and 1 blocks, then the third block of the table past them,
  // counted in the last. A compound's row has no alpha.
  const std::string run = ",0.01,0.1,2.5e-07,0.5,1,20,7\r\n";
  // The list {1, 1} covers two of the table's three blocks; the third is counted on in phase 2 as
  // its second.
  AppendTidyRows(csv, "PKH+", TableSource{"Blocking", "Control", {1, 1}},
                 ToneTable());
  EXPECT_EQ(csv, "PKH+,Control,1,1,tone,0.5,0.75,1" + run +
                     "PKH+,Control,1,1,X,0.25,0.5,1" + run +
                     "PKH+,Control,1,1,toneX+,0.75,,1" + run +
                     "PKH+,Control,2,2,tone,0.5,0.75,1" + run +
                     "PKH+,Control,2,2,X,0.25,0.5,1" + run +
                     "PKH+,Control,2,2,toneX+,0.75,,1" + run +
                     "PKH+,Control,2,3,tone,0.5,0.75,2" + run +
                     "PKH+,Control,2,3,X,-1,0.5,2" + run +
                     "PKH+,Control,2,3,toneX+,-0.5,,2" + run);
  // Without phases there is none to count a block in.
  EXPECT_THROW(
      AppendTidyRows(csv, "PKH", TableSource{"D", "G", {}}, ToneTable()),
      std::invalid_argument);
}

TEST(TidyCsvTest, TheSpreadGoesBeforeBlockInPhaseAndTheFrameAroundAll) {
  ResultsTable table = ToneTable();
  table.v_net_sd = {0.125, 1, 0.125, 1, 0.125, 1};
  table.alpha_sd = {0.5, 0.25, 0.5, 0.25, 0.5, 0.25};
  table.compounds_sd = {2, 2, 3};
  std::string rows;
  // Each phase's last block only, within cells of the caller's own.
  AppendLongRows(rows, {"7,", ",end", true}, TableSource{"D", "G", {2, 1}},
                 table);
  // Phases of 2 and 1 blocks end at blocks 2 and 3. For a compound both alpha and its spread are
  // left empty.
  EXPECT_EQ(rows,
            "7,G,1,2,tone,0.5,0.75,0.125,0.5,20,2,end\r\n"
            "7,G,1,2,X,0.25,0.5,1,0.25,20,2,end\r\n"
            "7,G,1,2,toneX+,0.75,,2,,20,2,end\r\n"
            "7,G,2,3,tone,0.5,0.75,0.125,0.5,20,1,end\r\n"
            "7,G,2,3,X,-1,0.5,1,0.25,20,1,end\r\n"
            "7,G,2,3,toneX+,-0.5,,3,,20,1,end\r\n");
  // With one subject there is no spread to tell.
  table.subjects = 1;
  rows.clear();
  // The table still holds its spreads, but with n = 1 their cells stay empty. One phase of 3
  // blocks leaves just block 3.
  AppendLongRows(rows, {"", "", true}, TableSource{"D", "G", {3}}, table);
  EXPECT_EQ(rows,
            "G,1,3,tone,0.5,0.75,,,1,3\r\n"
            "G,1,3,X,-1,0.5,,,1,3\r\n"
            "G,1,3,toneX+,-0.5,,,,1,3\r\n");
  EXPECT_EQ(TidyCsvHeader(true),
            "model,experiment,phase,block,cue,v_net,alpha,v_net_sd,alpha_sd,n,"
            "block_in_phase,gamma,beta_e,beta_i,startalpha,lambda,subjects,"
            "seed\r\n");
}

TEST(TidyCsvTest, AGroupsPhasesAreItsBlocksFromItsDesign) {
  // Blocks are the gcd of a phase's counts: 2, 3, 1; the labels list one
  // block's trials.
  const DesignReadResult read =
      ReadDesign("design: D\nG: 4A+/2(A2)B- | 3A- | fixed 5A+/7B+\n", "x");
  const Design& design = std::get<Design>(read);
  const TableSource expected{
      "D",
      "G",
      {2, 3, 1},
      {"A+ A+ (A2)B-", "A-",
       "A+ A+ A+ A+ A+ B+ B+ B+ B+ B+ B+ B+ in this order"}};
  // Taken straight from the design or from the group built from it, the source has to be the same.
  for (const TableSource& source :
       {SourceOfGroup(design, design.groups[0]),
        SourceOfGroup(BuildGroupDesign(design, 0, 1.0f))}) {
    EXPECT_EQ(source.design, expected.design);
    EXPECT_EQ(source.group, expected.group);
    EXPECT_EQ(source.phase_blocks, expected.phase_blocks);
    EXPECT_EQ(source.phase_texts, expected.phase_texts);
    EXPECT_EQ(GroupLabelOf(source), "G");
  }
}

TEST(TidyCsvTest, QuotesFieldsThatNeedIt) {
  ResultsTable table;
  table.cue_names = {"A,\"x\""};
  table.rows = 1;
  table.v_net = {1};
  table.alpha = {2};
  std::string csv;
  AppendTidyRows(csv, "PKH", BuiltInSource(1), table);
  // A field with a comma or a quote is put in quotes and its own quotes are doubled: A,"x" becomes
  // "A,""x""".
  EXPECT_EQ(csv, "PKH,1,1,1,\"A,\"\"x\"\"\",1,2,1,0,0,0,0,0,0,0\r\n");
  EXPECT_EQ(TidyCsvName(LearningModel::PKHPlus, kBuiltInDesignName),
            "PKH+ Kestrovane.csv");
}

}  // namespace
}  // namespace pkhsim
