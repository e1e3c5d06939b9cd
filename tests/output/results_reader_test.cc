/*
 * Checks that text in the results-file format parses back into the values and titles it was
 * written from, and that other text is refused with the line at fault. Most parsing tests join a
 * valid header, a title line and hand-written rows into one string for ParseResultsFile; the first
 * takes its text from FormatResultsFile instead. One test goes through a file in a temporary
 * folder to see its path in the message. The last two deal with file names, and with how
 * SourceOfResultsFile weighs a name against a table's row count.
 */
#include "output/results_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "model/simulation.h"
#include "output/results_file.h"
#include "tests/support/built_in_group.h"
#include "tests/support/temp_dir.h"

namespace pkhsim {
namespace {

const char kHeader[] =
    "seed\t4242\r\ngamma\t0.01\r\nbeta_e\t0.01\r\nbeta_i\t0.01\r\n"
    "startalpha\t0.5\r\nlambda\t1\r\nsubjects\t20\r\n\r\n\r\n";
// An empty title over the block number, then the v_net, alpha and compound titles with an empty
// column between the sets, ended by a bare CR. A matching row has 1 + 4 + 1 + 4 + 1 + 3 = 14
// cells.
const char kTitles2[] =
    "\tA v_net\tB v_net\tX v_net\tY v_net\t\tA alpha\tB alpha\tX alpha"
    "\tY alpha\t\tAY+\tAX-\tBY-\r";

TEST(ParseResultsFileTest, ReadsBackWhatTheWriterWritesInEitherLocale) {
  RunParameters params;
  params.subjects = 2;
  params.gamma = 0.3f;
  params.lambda = 2.5f;
  for (int experiment = 1; experiment <= 4; ++experiment) {
    params.seed = 7;
    // A fresh source for each experiment keeps its curves independent of the draws made before it.
    RandomSource source(7);
    const BlockCurves curves =
        testing_support::RunBuiltInGroup(experiment, params, source);
    for (const char* separator : {".", ","}) {
      SCOPED_TRACE(testing::Message() << experiment << " '" << separator);
      const ResultsTable table = ParseResultsFile(
          FormatResultsFile({experiment, params,
                             testing_support::BuiltInGroup(experiment), curves},
                            separator));
      EXPECT_EQ(table.decimal_separator, separator);
      EXPECT_EQ(table.seed, 7);
      // 0.3f is about 0.300000012 as a double, but its text is 0.3, so the comparison is with the
      // double literal and not with params.gamma.
      EXPECT_EQ(table.gamma, 0.3);  // as written: 7 digits, read as double
      EXPECT_EQ(table.lambda, 2.5);
      EXPECT_EQ(table.subjects, 2);
      ASSERT_EQ(static_cast<int>(table.cue_names.size()), curves.cue_count());
      ASSERT_EQ(table.rows, curves.row_count());
      EXPECT_EQ(table.cue_names[0], "A");
      EXPECT_EQ(table.compound_titles[0], "AY+");
      for (int r = 1; r <= table.rows; ++r) {
        // The table counts cues from 0 and blocks from 1, the curves count both from 1: hence c
        // against c + 1 with the same r.
        for (int c = 0; c < curves.cue_count(); ++c) {
          // Written with 15 significant digits.
          EXPECT_NEAR(table.VNet(c, r), curves.v_net(c + 1, r),
                      1e-14 * std::fabs(curves.v_net(c + 1, r)));
          EXPECT_NEAR(table.Alpha(c, r), curves.alpha(c + 1, r),
                      1e-14 * std::fabs(curves.alpha(c + 1, r)));
        }
        // AY+ is the sum of the first and fourth cues, A and Y. The tolerance is absolute because
        // the two may nearly cancel, which would shrink a relative one to almost nothing.
        EXPECT_NEAR(table.Compound(0, r),
                    curves.v_net(1, r) + curves.v_net(4, r), 1e-13);
      }
    }
  }
}

TEST(ParseResultsFileTest, ReadsFilesWithoutSubjectsAndOddValues) {
  // No cue titles: the empty block title and the two empty columns come straight before the
  // compounds, and no row follows.
  const ResultsTable empty =
      ParseResultsFile(std::string(kHeader) + "\t\t\tAY+\tBY-\tA2Y2+\tA2X2-\r");
  EXPECT_TRUE(empty.cue_names.empty());
  EXPECT_EQ(empty.rows, 0);
  EXPECT_EQ(empty.compound_titles.size(), 4u);

  std::string comma_header = kHeader;
  for (char& c : comma_header) {
    if (c == '.') c = ',';
  }
  const ResultsTable odd = ParseResultsFile(
      comma_header + kTitles2 +
      "1\t0,25\t-0,5\t1e-07\t1e+300\t\tinf\t-inf\tnan\t0\t\t1\t2\t3\r");
  EXPECT_EQ(odd.decimal_separator, ",");
  EXPECT_EQ(odd.VNet(0, 1), 0.25);
  EXPECT_EQ(odd.VNet(1, 1), -0.5);
  EXPECT_EQ(odd.VNet(2, 1), 1e-7);
  EXPECT_EQ(odd.VNet(3, 1), 1e300);
  EXPECT_EQ(odd.Alpha(0, 1), std::numeric_limits<double>::infinity());
  EXPECT_EQ(odd.Alpha(1, 1), -std::numeric_limits<double>::infinity());
  // NaN equals nothing, itself included, so it can't be compared as the infinities are.
  EXPECT_TRUE(std::isnan(odd.Alpha(2, 1)));
  EXPECT_EQ(odd.Compound(2, 1), 3.0);
}

TEST(ParseResultsFileTest, RefusesWhatIsNotAResultsFile) {
  // A row that fits kTitles2, its compounds the sums of its cues: AY+ 1 + 4 = 5, AX- 1 + 3 = 4,
  // BY- 2 + 4 = 6.
  const std::string good_row = "1\t1\t2\t3\t4\t\t1\t2\t3\t4\t\t5\t4\t6\r";
  const std::string start = std::string(kHeader) + kTitles2;
  const struct {
    const char* name;
    // A string object, not a char pointer, since the binary case begins with a NUL; it is built
    // with its length of 12 bytes to keep what follows.
    std::string text;
    // The line the error must carry, counted from 1. Missing titles are charged to the line where
    // they were due, 10, and a repeated block number to the second row, 12.
    int line;
  } cases[] = {
      {"empty", "", 1},
      {"header only", kHeader, 10},
      {"no CR at all", "seed\t1\ngamma\t1\n", 1},
      {"LF after the title", std::string(kHeader) + kTitles2 + "\n", 11},
      {"wrong header name", "seed\t1\r\ngama\t1\r\n", 2},
      {"seed out of range", "seed\t0\r\n", 1},
      {"non-number parameter", "seed\t1\r\ngamma\tabc\r\n", 2},
      {"too few cells", start + "1\t1\t2\t3\t4\t\t1\t2\t3\t4\t\t5\t4\r", 11},
      {"too many cells",
       start + good_row.substr(0, good_row.size() - 1) + "\t7\r", 11},
      {"non-number", start + "1\t1\t2\tx\t4\t\t1\t2\t3\t4\t\t5\t4\t6\r", 11},
      {"two separators", start + "1\t1.5\t2,5\t3\t4\t\t1\t2\t3\t4\t\t5\t4\t6\r",
       11},
      {"rows out of order", start + good_row + good_row, 12},
      {"truncated row", start + good_row + "2\t1\t2", 12},
      {"mismatched alpha titles",
       std::string(kHeader) + "\tA v_net\tB v_net\t\tA alpha\tX alpha\t\tAY+\r",
       10},
      {"binary junk", std::string("\x00\xff\r\n\x89PNG\r\n\x1a\n", 12), 1},
  };
  for (const auto& c : cases) {
    try {
      ParseResultsFile(c.text);
      // Records the failure and goes on, so one accepted text doesn't hide the cases after it.
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const ResultsFormatError& error) {
      EXPECT_EQ(error.line(), c.line) << c.name << ": " << error.what();
    }
  }
}

TEST(ParseResultsFileTest, LearnsTheColumnsOfAnyGroup) {
  // As a design's group writes them: names of several letters, any number
  // of cues, and no compound columns at all when its last phase has none.
  const struct {
    const char* name;
    // Goes right after kHeader. Without compounds the second empty column is still there, which is
    // why those title lines and rows end in a tab before the CR.
    std::string titles_and_rows;
    std::vector<std::string> cues;
    std::vector<std::string> compounds;
  } cases[] = {
      {"one cue, no compounds",
       "\tX v_net\t\tX alpha\t\r1\t0.25\t\t0.5\t\r",
       {"X"},
       {}},
      {"no subjects, no compounds", "\t\t\r", {}, {}},
      {"three cues, one compound",
       "\ttone v_net\tA2 v_net\tB v_net\t\ttone alpha\tA2 alpha\tB alpha"
       "\t\ttoneA2B+\r1\t0.25\t1\t2\t\t0.5\t3\t4\t\t3.25\r",
       {"tone", "A2", "B"},
       {"toneA2B+"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ResultsTable table =
        ParseResultsFile(std::string(kHeader) + c.titles_and_rows);
    EXPECT_EQ(table.cue_names, c.cues);
    EXPECT_EQ(table.compound_titles, c.compounds);
    if (table.rows == 0) continue;
    EXPECT_EQ(table.rows, 1);
    EXPECT_EQ(table.VNet(0, 1), 0.25);
    EXPECT_EQ(table.Alpha(0, 1), 0.5);
    if (!c.compounds.empty()) {
      // The sum of the three cues: 0.25 + 1 + 2.
      EXPECT_EQ(table.Compound(0, 1), 3.25);
    }
  }
  // Without compounds the row still ends in its empty column.
  EXPECT_THROW(ParseResultsFile(std::string(kHeader) +
                                "\tX v_net\t\tX alpha\t\r1\t0.25\t\t0.5\r"),
               ResultsFormatError);
}

TEST(ReadResultsFileTest, NamesTheFileAndTheLine) {
  testing_support::TempDir dir;
  const auto path = dir / "PKH Kestrovane expt2.txt";
  testing_support::WriteFile(path, std::string(kHeader) + "\tA v_net\r");
  try {
    ReadResultsFile(path);
    FAIL();
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "\"" + path.string() +
                  "\" is not a results file: line 10: the column titles are "
                  "not those of a results file");
  }
  EXPECT_THROW(ReadResultsFile(dir / "missing.txt"), std::runtime_error);
}

TEST(ResultsFileNameTest, TellsTheRuleAndTheExperiment) {
  EXPECT_EQ(ModelOfFileName("dir/PKH Kestrovane expt1.txt"),
            LearningModel::PKH);
  EXPECT_EQ(ModelOfFileName("PKH+ Kestrovane expt4.txt"),
            LearningModel::PKHPlus);
  EXPECT_EQ(ModelOfFileName("results.txt"), std::nullopt);
  // Told by the name alone, never by the rows.
  const std::pair<const char*, std::optional<std::int32_t>> names[] = {
      {"dir/PKH Kestrovane expt1.txt", 1},
      {"PKH+ Kestrovane expt4.txt", 4},
      {"PKH Kestrovane expt3 copy.txt", 3},
      {"PKH Kestrovane expt31.txt", std::nullopt},
      {"PKH Kestrovane expt5.txt", std::nullopt},
      {"PKH Kestrovane expt3.csv", std::nullopt},
      {"PKH kestrovane expt3.txt", std::nullopt},
      {"results.txt", std::nullopt},
      {"PKH Blocking Control.txt", std::nullopt},
  };
  // A folder in front doesn't matter. The number must be 1 to 4 and stand by itself: expt31 is not
  // read as 3, while "expt3 copy" still gives 3. Letter case and the .txt ending count.
  for (const auto& [name, experiment] : names) {
    EXPECT_EQ(BuiltInExperimentOfName(name), experiment) << name;
  }
}

// The last space parts design from group: "my own design G-2" gives "my own design" and "G-2". An
// empty design passes, as with two spaces after PKH, but an empty group does not.
TEST(ResultsFileNameTest, TellsTheDesignAndTheGroup) {
  const struct {
    const char* path;
    bool named;
    LearningModel model;
    const char* design;
    const char* group;
  } cases[] = {
      {"out/PKH Blocking Control.txt", true, LearningModel::PKH, "Blocking",
       "Control"},
      {"PKH+ my own design G-2.txt", true, LearningModel::PKHPlus,
       "my own design", "G-2"},
      {"PKH Kestrovane expt3.txt", true, LearningModel::PKH, "Kestrovane",
       "expt3"},
      {"PKH Blocking.txt", false, {}, "", ""},
      {"PKH Blocking Control.csv", false, {}, "", ""},
      {"PKH  Control.txt", true, LearningModel::PKH, "", "Control"},
      {"PKH Blocking .txt", false, {}, "", ""},
      {"RW Blocking Control.txt", false, {}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::optional<ResultsFileNaming> naming = NamingOfResultsFile(c.path);
    ASSERT_EQ(naming.has_value(), c.named);
    if (!naming) continue;
    EXPECT_EQ(naming->model, c.model);
    EXPECT_EQ(naming->design, c.design);
    EXPECT_EQ(naming->group, c.group);
  }

  // A design's group is told by its name, whatever its rows: a group with
  // as many rows as experiment 2 is not taken for it, nor is a file whose
  // name tells nothing; a built-in experiment's file gets its phases, and a
  // name that contradicts the rows is refused.
  ResultsTable table;
  table.rows = 160;  // as many as experiment 2
  const TableSource group =
      SourceOfResultsFile(table, "PKH Blocking Control.txt");
  EXPECT_EQ(group.design, "Blocking");
  EXPECT_EQ(group.group, "Control");
  EXPECT_TRUE(group.phase_blocks.empty());
  EXPECT_EQ(GroupLabelOf(group), "Control");
  const TableSource unknown = SourceOfResultsFile(table, "results.txt");
  EXPECT_TRUE(unknown.group.empty());
  EXPECT_TRUE(unknown.phase_blocks.empty());
  const TableSource built_in =
      SourceOfResultsFile(table, "PKH Kestrovane expt2 copy.txt");
  EXPECT_EQ(built_in.group, "expt2");
  // The phases add up to the table's 160 rows, so this name is accepted, unlike that of experiment
  // 1 below.
  EXPECT_EQ(built_in.phase_blocks, (std::vector<std::int32_t>{96, 64}));
  EXPECT_EQ(GroupLabelOf(built_in), "2");
  try {
    SourceOfResultsFile(table, "PKH Kestrovane expt1.txt");
    ADD_FAILURE() << "a 160-row file named as experiment 1 was taken";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "\"PKH Kestrovane expt1.txt\" is named as built-in experiment "
              "1, which has 312 rows, but it has 160");
  }
  // With zero rows the name is not held against the row count, so a 312-row experiment's name
  // passes for a table not filled yet.
  table.rows = 0;  // before the text is read
  EXPECT_EQ(SourceOfResultsFile(table, "PKH Kestrovane expt1.txt").group,
            "expt1");
}

}  // namespace
}  // namespace pkhsim
