// `--spread` in a run's tidy CSV and a sweep's table, as a user runs them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/cli_run.h"
#include "tests/support/temp_dir.h"

namespace pkhsim {
namespace {

using testing_support::CrLfLines;
using testing_support::Outcome;
using testing_support::ReadFile;
using testing_support::RunCli;
using testing_support::TempDir;

// The file's name begins with the run's model. The runs below pass no --model, and the table they
// read back is PKH's.
const char kTidy[] = "PKH Kestrovane.csv";

// The comma-separated cells of `line` (no field of these tables is quoted).
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = line.find(',', start);
    // At the last cell `comma` is npos, so the count is far too large and substr stops at the
    // line's end. An empty cell at the end is kept: "a,,b," gives "a", "", "b" and "", and an
    // empty line gives one empty cell.
    cells.push_back(line.substr(start, comma - start));
    if (comma == std::string::npos) return cells;
    start = comma + 1;
  }
}

// `line` without its cells `first` to `first` + 2, the spread's.
std::string WithoutSpread(const std::string& line, std::size_t first) {
  const std::vector<std::string> cells = Cells(line);
  std::string kept;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i >= first && i < first + 3) continue;
    // The comma goes before each kept cell but cell 0, so an empty first cell still gets its
    // separator after it. `first` must be above 0: with cell 0 dropped, the result would begin
    // with a comma.
    kept += (kept.empty() && i == 0 ? "" : ",") + cells[i];
  }
  return kept;
}

// Where the spread's cells begin: after alpha, in a run's tidy CSV and in a
// sweep's table.
constexpr std::size_t kTidySpread = 7;
// Alpha is cell 14 of a sweep's row and cell 6 of a tidy row. The sweep's point number, five
// parameters, subject count and seed stand before it, which makes the difference of 8.
constexpr std::size_t kSweepSpread = 15;

// Three runs of one seed differ in --spread and the thread count. Cutting the three added cells
// out of a spread row must give the plain run's row byte for byte, so the option may neither
// change a value nor move a row.
TEST(SpreadTest, ColumnsFollowAlphaAndLeaveEverythingElseAsItWas) {
  TempDir dir;
  const std::vector<std::string> run = {"--seed", "4242", "--tidy", "--quiet"};
  std::vector<std::string> plain = run, one = run, many = run;
  plain.insert(plain.end(), {"--out", "plain"});
  one.insert(one.end(), {"--spread", "--threads", "1", "--out", "one"});
  many.insert(many.end(), {"--spread", "--threads", "7", "--out", "many"});
  for (const auto* args : {&plain, &one, &many}) {
    // The folder's name is the last argument, so --out and its value must stay at the end of each
    // list.
    std::filesystem::create_directory(dir / args->back());
    const Outcome outcome = RunCli(dir.path(), *args);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
  }
  // The four experiments' own files must not change at all: the option is for the tidy table
  // alone.
  for (int e = 1; e <= 4; ++e) {
    const std::string name = testing_support::FileName(e);
    EXPECT_EQ(ReadFile(dir / "one" / name), ReadFile(dir / "plain" / name));
  }
  const std::string spread = ReadFile(dir / "one" / kTidy);
  // Floating-point sums depend on the order of adding, so equal bytes for 1 and 7 threads mean
  // that the deviations must not depend on how the subjects were shared out.
  EXPECT_EQ(ReadFile(dir / "many" / kTidy), spread);
  const std::vector<std::string> with = CrLfLines(spread);
  const std::vector<std::string> without =
      CrLfLines(ReadFile(dir / "plain" / kTidy));
  // The loop below reads both tables with one index, so a difference in length has to stop the
  // test here.
  ASSERT_EQ(with.size(), without.size());
  EXPECT_EQ(Cells(with[0])[kTidySpread], "v_net_sd");
  EXPECT_EQ(WithoutSpread(with[0], kTidySpread), without[0]);
  for (std::size_t i = 1; i < with.size(); ++i) {
    ASSERT_EQ(WithoutSpread(with[i], kTidySpread), without[i]) << i;
    // The third added cell counts the subjects behind the row, here the 20 that a run has without
    // --subjects.
    EXPECT_EQ(Cells(with[i])[kTidySpread + 2], "20") << with[i];
  }
  // Before any trial differs, every subject is alike: experiment 1's first
  // block reinforces A and B in every order alike.
  const std::vector<std::string> first = Cells(with[1]);
  // Twenty subjects that agree have a deviation of "0", written out. An empty cell means something
  // else: that there is no deviation to give.
  EXPECT_EQ(std::vector<std::string>(first.begin() + kTidySpread,
                                     first.begin() + kTidySpread + 3),
            (std::vector<std::string>{"0", "0", "20"}));
  // A compound's row has no alpha, and so no alpha_sd.
  EXPECT_TRUE(with[9].starts_with("PKH,1,1,1,AY+,")) << with[9];
  // Cell 6 is alpha and cell 8 its deviation. The subject count is filled even in this row, as the
  // loop above found "20" in each.
  EXPECT_EQ(Cells(with[9])[6], "");
  EXPECT_EQ(Cells(with[9])[kTidySpread + 1], "");
}

// A single subject has nothing to deviate from, so both cells must be empty and not "0", which
// would read as perfect agreement. The count still says "1".
TEST(SpreadTest, OneSubjectLeavesTheDeviationsEmpty) {
  TempDir dir;
  const Outcome outcome = RunCli(dir.path(), {"--seed", "7", "--subjects", "1",
                                              "--spread", "--tidy", "--quiet"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::vector<std::string> lines = CrLfLines(ReadFile(dir / kTidy));
  // A table of only its header would pass the loop without checking anything.
  ASSERT_GT(lines.size(), 1u);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> cells = Cells(lines[i]);
    ASSERT_EQ(cells[kTidySpread], "") << lines[i];
    ASSERT_EQ(cells[kTidySpread + 1], "") << lines[i];
    ASSERT_EQ(cells[kTidySpread + 2], "1") << lines[i];
  }
}

// The grid has 2 gammas x 2 subject counts, so 4 points. The unsharded table with the columns
// serves twice: against the plain table, and as what the merged shards must equal.
TEST(SpreadTest, SweepTablesGainTheColumnsAndShardsMergeOnlyAlike) {
  TempDir dir;
  const std::vector<std::string> grid = {"sweep",      "--gamma", "0.05,0.2",
                                         "--subjects", "3,1",     "--seed",
                                         "11",         "--quiet"};
  // Each call starts from a fresh copy of `grid`, so the options of one run do not reach the next.
  const auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = grid;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  ASSERT_EQ(RunCli(dir.path(), with({"--out", "plain.csv"})).status, 0);
  ASSERT_EQ(
      RunCli(dir.path(), with({"--spread", "--out", "spread.csv"})).status, 0);
  const std::vector<std::string> plain = CrLfLines(ReadFile(dir / "plain.csv"));
  const std::string spread_text = ReadFile(dir / "spread.csv");
  const std::vector<std::string> spread = CrLfLines(spread_text);
  ASSERT_EQ(spread.size(), plain.size());
  EXPECT_EQ(Cells(spread[0])[kSweepSpread], "v_net_sd");
  EXPECT_EQ(WithoutSpread(spread[0], kSweepSpread), plain[0]);
  for (std::size_t i = 1; i < spread.size(); ++i) {
    ASSERT_EQ(WithoutSpread(spread[i], kSweepSpread), plain[i]) << i;
    // Points of 1 subject have no deviation; of 3, one.
    const std::vector<std::string> cells = Cells(spread[i]);
    // The count cell picks the check: "1" needs an empty v_net_sd, and anything else must be "3",
    // so no count outside the grid's two passes.
    const bool alone = cells[kSweepSpread + 2] == "1";
    EXPECT_TRUE(alone ? cells[kSweepSpread].empty()
                      : cells[kSweepSpread + 2] == "3")
        << spread[i];
  }

  // Without --out a shard names its own table, sweep-shard-1-of-2.csv for "1/2". The merge below
  // relies on these names.
  for (const char* k : {"1", "2"}) {
    ASSERT_EQ(
        RunCli(dir.path(), with({"--spread", "--shard", std::string(k) + "/2"}))
            .status,
        0);
  }
  // Shard 2 is given before shard 1, so the merge has to order the rows by the shards' labels and
  // not by the arguments.
  const Outcome merge =
      RunCli(dir.path(), {"sweep-merge", "--out", "merged.csv",
                          "sweep-shard-2-of-2.csv", "sweep-shard-1-of-2.csv"});
  ASSERT_EQ(merge.status, 0) << merge.err;
  EXPECT_EQ(ReadFile(dir / "merged.csv"), spread_text);
  // A shard without the columns is of another sweep.
  ASSERT_EQ(
      RunCli(dir.path(), with({"--shard", "1/2", "--out", "bare.csv"})).status,
      0);
  // bare.csv is shard 1 of 2 of the same grid and seed, so --spread is the only thing that sets
  // the two apart.
  const Outcome mixed =
      RunCli(dir.path(), {"sweep-merge", "--out", "mixed.csv", "bare.csv",
                          "sweep-shard-2-of-2.csv"});
  EXPECT_EQ(mixed.status, 1);
  EXPECT_NE(mixed.err.find("another sweep"), std::string::npos) << mixed.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "mixed.csv"));
}

TEST(SubjectCurvesTest, TheSameBytesForAnyThreadsAndAllOrNothing) {
  TempDir dir;
  // A design of two groups, its names in the experiment column.
  testing_support::WriteFile(dir / "two.design",
                             "First: 4A+/2B- | 3AB+\nLate: 4A-\n");
  // 19 subjects do not divide evenly among 7 threads (7 x 2 + 5), so the threads cannot all have
  // equal shares.
  const std::vector<std::string> run = {"--seed", "4242",     "--subjects",
                                        "19",     "--design", "two.design",
                                        "--quiet"};
  for (const char* threads : {"1", "7"}) {
    std::vector<std::string> args = run;
    args.insert(args.end(), {"--threads", threads, "--subject-curves",
                             std::string("t") + threads + ".csv"});
    const Outcome outcome = RunCli(dir.path(), args);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
  }
  const std::string one = ReadFile(dir / "t1.csv");
  EXPECT_EQ(ReadFile(dir / "t7.csv"), one);
  const std::vector<std::string> lines = CrLfLines(one);
  // 19 subjects × ((2 + 3) blocks × 2 cues + 4 blocks × 1 cue), and the
  // header.
  ASSERT_EQ(lines.size(), 1u + 19 * (5 * 2 + 4));
  EXPECT_EQ(lines[0], "experiment,subject,phase,block,cue,v_e,v_i,alpha");
  EXPECT_TRUE(lines[1].starts_with("First,1,1,1,A,")) << lines[1];
  EXPECT_TRUE(lines[10].starts_with("First,1,2,5,B,")) << lines[10];
  EXPECT_TRUE(lines[11].starts_with("First,2,1,1,A,")) << lines[11];
  // A- from nothing leaves v_e at 0.
  EXPECT_TRUE(lines[19 * 10 + 1].starts_with("Late,1,1,1,A,0,"))
      << lines[19 * 10 + 1];
  EXPECT_TRUE(lines.back().starts_with("Late,19,1,4,A,")) << lines.back();

  // A file that cannot be written fails the run and leaves nothing.
  std::vector<std::string> args = run;
  args.insert(args.end(), {"--subject-curves", "no/such/dir/s.csv"});
  const Outcome failed = RunCli(dir.path(), args);
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find("no/such/dir/s.csv"), std::string::npos)
      << failed.err;
  // The folders on the way to the file must not be created either.
  EXPECT_FALSE(std::filesystem::exists(dir / "no"));
}

}  // namespace
}  // namespace pkhsim
