// `pkhsim-cli sweep` and `sweep-merge` as a user runs them.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sweep/table.h"
#include "tests/support/cli_run.h"
#include "tests/support/sanitizers.h"
#include "tests/support/temp_dir.h"

namespace pkhsim {
namespace {

using testing_support::Outcome;
using testing_support::ReadFile;
using testing_support::RunCli;
using testing_support::TempDir;
using testing_support::WriteFile;

std::vector<std::string> Lines(const std::string& text) {
  return testing_support::CrLfLines(text);
}

// getline yields nothing after a final comma, so "a,,b" gives three fields but "a,b," only two.
// The sweep's rows keep all their fields because their last cell, block_in_phase, is filled even
// where alpha is empty.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string field; std::getline(in, field, ',');)
    fields.push_back(field);
  return fields;
}

// A small grid: 2 rules x 2 gammas x 2 subject counts.
const std::vector<std::string> kGrid = {"sweep",      "--gamma", "0.05,0.2",
                                        "--subjects", "3,1",     "--model",
                                        "PKH,PKH+",   "--seed",  "11"};

// `args` is a copy, so kGrid stays as it is. `more` must not repeat an option that `args` has,
// because a sweep refuses an option given twice. That is why the tests that need another seed or
// gamma spell out their whole command.
std::vector<std::string> With(std::vector<std::string> args,
                              const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Each row of the sweep is rearranged into the column order of a single run's tidy CSV. Then every
// point is run again on its own with the same model, gamma, subjects and seed, and the two lists
// of rows must be equal as text. Nothing is parsed as a number, so a difference in the last digit
// fails too.
TEST(SweepTest, EveryPointIsASingleRunBitForBit) {
  TempDir dir;
  const Outcome sweep = RunCli(dir.path(), With(kGrid, {"--threads", "3"}));
  ASSERT_EQ(sweep.status, 0) << sweep.err;
  // Without --quiet the command reports the seed and then the file it wrote, in that order.
  EXPECT_EQ(sweep.out, "seed 11\nsweep.csv\n");
  const std::vector<std::string> rows = Lines(ReadFile(dir / "sweep.csv"));
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0],
            "point,model,gamma,beta_e,beta_i,startalpha,lambda,subjects,seed,"
            "experiment,phase,block,cue,v_net,alpha,block_in_phase");

  // Each point's rows, as a single run's tidy CSV writes them: the model,
  // the shared columns (experiment ... block_in_phase), then the parameters
  // and the seed.
  std::map<int, std::vector<std::string>> by_point;
  std::map<int, std::vector<std::string>> parameters;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const std::vector<std::string> f = Fields(rows[i]);
    // The cells are picked by index below, so a row of another width has to stop the test here.
    ASSERT_EQ(f.size(), 16u) << rows[i];
    const int point = std::stoi(f[0]);
    std::string row = f[1];
    // Cells 9 to 15 are experiment to block_in_phase, and 2 to 8 gamma to seed. A row
    // "5,PKH+,0.05,...,11,1,1,1,A,..." becomes "PKH+,1,1,1,A,...,0.05,...,11". The point number,
    // cell 0, is left out, as a single run has none.
    for (const std::size_t c :
         {9, 10, 11, 12, 13, 14, 15, 2, 3, 4, 5, 6, 7, 8}) {
      row += "," + f[c];
    }
    // Rows are kept in the table's order, so the comparison below checks their order as well as
    // their content.
    by_point[point].push_back(row);
    // Each row of a point writes this again and the last one stays. Index 0 is the model, 1 gamma,
    // 6 the subjects and 7 the seed. The other parameters need no check of their own, since they
    // are part of the rows compared below.
    parameters[point] = {f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]};
  }
  // Model slowest, subjects fastest.
  const std::vector<std::vector<std::string>> expected = {
      {"PKH", "0.05", "3"}, {"PKH", "0.05", "1"},  {"PKH", "0.2", "3"},
      {"PKH", "0.2", "1"},  {"PKH+", "0.05", "3"}, {"PKH+", "0.05", "1"},
      {"PKH+", "0.2", "3"}, {"PKH+", "0.2", "1"}};
  // The loop below looks up points 1 to 8 and reads their parameters by index, so the number of
  // points must be right first.
  ASSERT_EQ(by_point.size(), expected.size());
  for (int point = 1; point <= 8; ++point) {
    SCOPED_TRACE(point);
    const std::vector<std::string>& p = parameters[point];
    EXPECT_EQ(p[0], expected[point - 1][0]);
    EXPECT_EQ(p[1], expected[point - 1][1]);
    EXPECT_EQ(p[6], expected[point - 1][2]);
    EXPECT_EQ(p[7], "11");
    // The tidy file is named by its model alone, so four of the eight runs would write the same
    // name. A folder for each run keeps them apart.
    TempDir single;
    const Outcome run =
        RunCli(single.path(), {"--seed", "11", "--model", p[0], "--gamma", p[1],
                               "--subjects", p[6], "--tidy", "--quiet"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> tidy =
        Lines(ReadFile(single / (p[0] + " Kestrovane.csv")));
    // The header goes, since the loop over the sweep's rows started after its own.
    tidy.erase(tidy.begin());
    EXPECT_EQ(by_point[point], tidy);
  }
}

// The table of one thread is the reference. Many threads, three merged shards, and both commands
// writing to standard output must all give exactly its bytes.
TEST(SweepTest, ThreadsAndShardsNeverChangeAByte) {
  TempDir dir;
  ASSERT_EQ(
      RunCli(dir.path(), With(kGrid, {"--threads", "1", "--out", "one.csv"}))
          .status,
      0);
  // 16 threads are more than the grid's 8 points, so some can be left without a point of their
  // own.
  ASSERT_EQ(
      RunCli(dir.path(), With(kGrid, {"--threads", "16", "--out", "many.csv"}))
          .status,
      0);
  const std::string one = ReadFile(dir / "one.csv");
  EXPECT_EQ(ReadFile(dir / "many.csv"), one);

  // Three shards of eight points, written in any order and merged in
  // another.
  for (const char* k : {"2", "3", "1"}) {
    // The shards get no --out, so each is written under the default name that the merge below asks
    // for.
    const Outcome shard = RunCli(
        dir.path(), With(kGrid, {"--shard", std::string(k) + "/3", "--quiet"}));
    ASSERT_EQ(shard.status, 0) << shard.err;
  }
  // Eight points do not divide evenly by three: shard 1 has points 1 and 2, shard 2 has 3 to 5,
  // and shard 3 the remaining 6 to 8.
  const std::string first = ReadFile(dir / "sweep-shard-1-of-3.csv");
  EXPECT_TRUE(
      first.starts_with("# pkhsim sweep shard 1 of 3: points 1 to 2 of 8; "
                        "seed 11; grid "));
  // Its last line counts its rows (all but the label, the header and
  // itself).
  const std::vector<std::string> lines = Lines(first);
  EXPECT_TRUE(lines.back().starts_with(
      "# end of shard: " + std::to_string(lines.size() - 3) +
      " rows; checksum "))
      << lines.back();
  const Outcome merge =
      RunCli(dir.path(),
             {"sweep-merge", "sweep-shard-3-of-3.csv", "sweep-shard-1-of-3.csv",
              "sweep-shard-2-of-3.csv", "--out", "merged.csv"});
  ASSERT_EQ(merge.status, 0) << merge.err;
  // The merge names its file but no seed, unlike a sweep.
  EXPECT_EQ(merge.out, "merged.csv\n");
  EXPECT_EQ(ReadFile(dir / "merged.csv"), one);

  // --out - puts the one table alone on standard output, what the command
  // says of itself on stderr.
  const Outcome piped = RunCli(dir.path(), With(kGrid, {"--out", "-"}));
  ASSERT_EQ(piped.status, 0) << piped.err;
  // The table has to be alone here, because a program reading the pipe would take a seed or a file
  // name for a row. The seed moves to stderr, and no file name is given at all.
  EXPECT_EQ(piped.out, one);
  EXPECT_EQ(piped.err, "seed 11\n");
  const Outcome merged_out =
      RunCli(dir.path(),
             {"sweep-merge", "sweep-shard-3-of-3.csv", "sweep-shard-1-of-3.csv",
              "sweep-shard-2-of-3.csv", "--out", "-"});
  ASSERT_EQ(merged_out.status, 0) << merged_out.err;
  EXPECT_EQ(merged_out.out, one);
  EXPECT_EQ(merged_out.err, "");
}

// Each case passes a set of files that is not exactly one whole sweep, and expects the full text
// of the refusal, exit status 1 and no merged table.
TEST(SweepTest, MergeRefusesShardsThatDoNotMakeOneSweep) {
  TempDir dir;
  for (const char* k : {"1", "2", "3"}) {
    ASSERT_EQ(RunCli(dir.path(),
                     With(kGrid, {"--shard", std::string(k) + "/3", "--quiet"}))
                  .status,
              0);
  }
  // Shard 2 of another seed, of another grid, a copy, a table that is not a
  // shard, and one cut short.
  ASSERT_EQ(
      RunCli(dir.path(), {"sweep", "--gamma", "0.05,0.2", "--subjects", "3,1",
                          "--model", "PKH,PKH+", "--seed", "12", "--shard",
                          "2/3", "--out", "seed12.csv", "--quiet"})
          .status,
      0);
  // Only one gamma differs, 0.3 for 0.2. The seed, the number of points and the shard's place are
  // the same, so the values of the grid themselves must be compared.
  ASSERT_EQ(
      RunCli(dir.path(), {"sweep", "--gamma", "0.05,0.3", "--subjects", "3,1",
                          "--model", "PKH,PKH+", "--seed", "11", "--shard",
                          "2/3", "--out", "grid.csv", "--quiet"})
          .status,
      0);
  // The copy has the same bytes under another name, so a repeated shard has to be recognised by
  // what it holds.
  std::filesystem::copy_file(dir / "sweep-shard-2-of-3.csv", dir / "copy.csv");
  ASSERT_EQ(
      RunCli(dir.path(), With(kGrid, {"--out", "whole.csv", "--quiet"})).status,
      0);
  const std::string two = ReadFile(dir / "sweep-shard-2-of-3.csv");
  // Five bytes less takes the final CR LF and three characters before it. The last line is still
  // there, only shortened and without its ending, so the message names the same line number as the
  // whole shard's last.
  WriteFile(dir / "cut.csv", two.substr(0, two.size() - 5));
  const std::string s1 = "sweep-shard-1-of-3.csv",
                    s2 = "sweep-shard-2-of-3.csv",
                    s3 = "sweep-shard-3-of-3.csv";
  // The shards are listed in the order they are passed. In the missing.csv case s1, s2 and s3
  // already make the whole sweep, yet the unreadable extra file must still fail the merge and not
  // be skipped.
  const struct {
    std::vector<std::string> shards;
    std::string message;
  } cases[] = {
      {{s1, s3}, "cannot merge: shard 2 of 3 is missing"},
      {{s1, s2, "copy.csv", s3},
       "cannot merge \"copy.csv\": it is shard 2 of 3 again, as \"" + s2 +
           "\" is"},
      {{s1, "seed12.csv", s3},
       "cannot merge \"seed12.csv\": it is a shard of another sweep than \"" +
           s1 + "\" (its grid, seed, shard count or version differ)"},
      {{s1, "grid.csv", s3},
       "cannot merge \"grid.csv\": it is a shard of another sweep than \"" +
           s1 + "\" (its grid, seed, shard count or version differ)"},
      {{"whole.csv", s2},
       "cannot merge \"whole.csv\": it is not a shard of a sweep (its first "
       "line is not a shard's)"},
      {{s1, "cut.csv", s3},
       "cannot merge \"cut.csv\": line " + std::to_string(Lines(two).size()) +
           ": the line ends before its CR LF (is the shard truncated?)"},
      {{s1, s2, s3, "missing.csv"},
       "cannot merge \"missing.csv\": No such file or directory"},
      {{s1, "/dev/null", s3}, "cannot merge \"/dev/null\": not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = {"sweep-merge", "--out", "merged.csv"};
    args.insert(args.end(), c.shards.begin(), c.shards.end());
    const Outcome merge = RunCli(dir.path(), args);
    // Status 1 is for shards that cannot be merged. Mistakes on the command line itself, such as
    // an --out that names one of the shards, give 2.
    EXPECT_EQ(merge.status, 1);
    EXPECT_EQ(merge.err, "pkhsim-cli: " + c.message + "\n");
    // All cases share one output name, so a table left behind by one would also fail those after
    // it.
    EXPECT_FALSE(std::filesystem::exists(dir / "merged.csv"));
  }
}

// Shards whose rows were cut, deleted, repeated, edited or forged: each is
// refused, naming the line where what it holds stops adding up.
TEST(SweepTest, MergeRefusesAShardWhoseRowsAreNotItsOwn) {
  TempDir dir;
  for (const char* k : {"1", "2", "3"}) {
    ASSERT_EQ(RunCli(dir.path(),
                     With(kGrid, {"--shard", std::string(k) + "/3", "--quiet"}))
                  .status,
              0);
  }
  // One shard of one holds all 8 points under a shard's label. It supplies the number of rows per
  // point here, and further down the label for the forged shard.
  ASSERT_EQ(RunCli(dir.path(), With(kGrid, {"--shard", "1/1", "--out",
                                            "all.csv", "--quiet"}))
                .status,
            0);
  const std::string s1 = "sweep-shard-1-of-3.csv",
                    s3 = "sweep-shard-3-of-3.csv";
  // Shard 2: a label, the header, points 3 to 5 of `each` rows each (as the
  // unsharded table has them), its last line.
  const std::vector<std::string> two =
      Lines(ReadFile(dir / "sweep-shard-2-of-3.csv"));
  std::size_t each = 0;
  for (const std::string& row : Lines(ReadFile(dir / "all.csv"))) {
    // The comma keeps the match to point 1 itself. The label and the end line start with "#" and
    // the header with "point", so none of them is counted.
    if (row.starts_with("1,")) ++each;
  }
  // `row` below is the second row of point 4, and with more than two rows to a point it is neither
  // the first nor the last. Changing it leaves the point's borders where they were.
  ASSERT_GT(each, 2u);
  // The 3 are the label, the header and the end line. The line numbers expected below are all
  // worked out from this layout.
  ASSERT_EQ(two.size(), 3 + 3 * each);
  // Lines from 1; `row` within point 4 (the second), so that point 3 sets
  // how many rows a point has.
  const std::size_t row = 3 + each + 1;
  // The reverse of Lines: every line gets its CR LF back. No case below can then be refused for a
  // broken line ending, which another test covers, and each has to fail on its content.
  const auto text = [](const std::vector<std::string>& lines) {
    std::string joined;
    for (const std::string& line : lines) joined += line + "\r\n";
    return joined;
  };
  // The cut falls between two lines: the label, the header and 98 rows stay, all of them complete.
  // The first line found wanting is therefore 101.
  std::vector<std::string> cut(two.begin(), two.begin() + 100);
  std::vector<std::string> deleted = two;
  deleted.erase(deleted.begin() + (row - 1));
  std::vector<std::string> repeated = two;
  repeated.insert(repeated.begin() + (row - 1), two[row - 1]);
  std::vector<std::string> edited = two;
  // The first ",0." in a row of point 4 is its gamma: "4,PKH,0.2,..." becomes "4,PKH,0.9,...". The
  // row keeps its point, its length and its number of cells, so only the checksum can tell.
  const std::size_t decimal = edited[row - 1].find(",0.");
  ASSERT_NE(decimal, std::string::npos);
  char& digit = edited[row - 1][decimal + 3];
  digit = digit == '9' ? '8' : '9';
  // Everything is there but the end line. All rows are right, and the shard must still be refused,
  // since nothing vouches for their number.
  std::vector<std::string> older(two.begin(), two.end() - 1);
  const std::vector<std::string> forged = {Lines(ReadFile(dir / "all.csv"))[0],
                                           two[1], "1,PKH,garbage"};
  std::vector<std::string> stranger = two;
  // Point numbers here have one digit, so replacing the first character turns point 4 into point
  // 7, which belongs to shard 3.
  stranger[row - 1] = "7" + stranger[row - 1].substr(1);
  const std::string older_shard =
      ": the shard ends without its last line, which counts its rows and "
      "holds their checksum: it was cut short, or written by an older "
      "pkhsim-cli: run the shard again";
  const struct {
    std::string name;
    std::vector<std::string> lines;
    std::string problem;
  } cases[] = {
      {"cut", cut, "line 101" + older_shard},
      {"older", older, "line " + std::to_string(two.size()) + older_shard},
      {"deleted", deleted,
       "line " + std::to_string(3 + 2 * each - 1) + ": point 4 has " +
           std::to_string(each - 1) + " rows above, not " +
           std::to_string(each) + " as every point before it"},
      {"repeated", repeated,
       "line " + std::to_string(3 + 2 * each + 1) + ": point 4 has " +
           std::to_string(each + 1) + " rows above, not " +
           std::to_string(each) + " as every point before it"},
      {"edited", edited,
       "line " + std::to_string(two.size()) +
           ": the rows above it do not match its checksum (was one edited?)"},
      {"stranger", stranger,
       "line " + std::to_string(row) +
           ": a row of point 7, which is not one of the shard's points 3 to "
           "5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / (c.name + ".csv"), text(c.lines));
    // The altered shard stands between the genuine shards 1 and 3, so it alone can be the cause of
    // the refusal.
    const Outcome merge = RunCli(
        dir.path(), {"sweep-merge", "--out", "m.csv", s1, c.name + ".csv", s3});
    EXPECT_EQ(merge.status, 1);
    EXPECT_EQ(merge.err, "pkhsim-cli: cannot merge \"" + c.name +
                             ".csv\": " + c.problem + "\n");
    EXPECT_EQ(merge.out, "");
    EXPECT_FALSE(std::filesystem::exists(dir / "m.csv"));
  }
  // A label of a whole sweep of one shard over a row of nothing.
  WriteFile(dir / "forged.csv", text(forged));
  const Outcome merge =
      RunCli(dir.path(), {"sweep-merge", "--out", "m.csv", "forged.csv"});
  EXPECT_EQ(merge.status, 1);
  EXPECT_EQ(merge.err, "pkhsim-cli: cannot merge \"forged.csv\": line 4" +
                           older_shard + "\n");
  EXPECT_EQ(dir.Entries().count("m.csv"), 0u);
}

// Shards of a table in its earlier form, before compounds' rows and
// block_in_phase, as an earlier pkhsim-cli wrote them.
TEST(SweepTest, ShardsOfAnEarlierTableMergeAsTheyAreButNeverWithNewerOnes) {
  // Shards in the earlier form are made from new ones by taking away what the earlier table did
  // not have, then giving them a count and a checksum that match the remaining rows.
  TempDir dir;
  for (const char* k : {"1", "2"}) {
    ASSERT_EQ(RunCli(dir.path(),
                     With(kGrid, {"--shard", std::string(k) + "/2", "--quiet"}))
                  .status,
              0);
  }
  std::string earlier_rows;
  for (const char* k : {"1", "2"}) {
    const std::string name = std::string("sweep-shard-") + k + "-of-2.csv";
    const std::vector<std::string> lines = Lines(ReadFile(dir / name));
    // Its label, the earlier header, the cues' rows without their last
    // cell, and its last line counting those.
    std::string rows;
    // The loop starts after the label and the header and stops before the end line, which is not a
    // row.
    for (std::size_t i = 2; i + 1 < lines.size(); ++i) {
      const std::vector<std::string> f = Fields(lines[i]);
      if (f[14].empty()) continue;  // a compound's row: it has no alpha
      // Cutting at the last comma removes block_in_phase, so alpha becomes the last cell, as in
      // the earlier header.
      rows += lines[i].substr(0, lines[i].rfind(',')) + "\r\n";
    }
    // The digest covers the rows with their CR LF but neither label nor header. It has to be made
    // anew, since the old end line counts rows and cells that are gone, and the merge would refuse
    // the shard.
    sweep::RowDigest digest;
    digest.Add(rows);
    const std::size_t count =
        static_cast<std::size_t>(std::count(rows.begin(), rows.end(), '\n'));
    // The label is the new shard's, unchanged. Only it needs a CR LF added here; the header and
    // the end line come from the sweep's own functions with theirs.
    WriteFile(dir / (std::string("earlier-") + k + ".csv"),
              lines[0] + "\r\n" + sweep::EarlierTableHeader() + rows +
                  sweep::ShardEndLine({count, digest.Hex()}));
    // Collected in shard order, 1 then 2, while the merge below is given shard 2 first.
    earlier_rows += rows;
  }
  const Outcome merge = RunCli(
      dir.path(),
      {"sweep-merge", "--out", "merged.csv", "earlier-2.csv", "earlier-1.csv"});
  ASSERT_EQ(merge.status, 0) << merge.err;
  // The merged table keeps the earlier header of 15 columns. The merge must not add
  // block_in_phase, for which these shards have no values.
  EXPECT_EQ(ReadFile(dir / "merged.csv"),
            "point,model,gamma,beta_e,beta_i,startalpha,lambda,subjects,seed,"
            "experiment,phase,block,cue,v_net,alpha\r\n" +
                earlier_rows);
  // The two shards carry labels of the same sweep and would complete each other, so only their
  // columns can be the reason to refuse them.
  const Outcome mixed =
      RunCli(dir.path(), {"sweep-merge", "--out", "mixed.csv", "earlier-1.csv",
                          "sweep-shard-2-of-2.csv"});
  EXPECT_EQ(mixed.status, 1);
  EXPECT_EQ(mixed.err,
            "pkhsim-cli: cannot merge \"sweep-shard-2-of-2.csv\": its table "
            "has other columns than \"earlier-1.csv\"'s\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "mixed.csv"));
}

// Writing the table over a shard would destroy rows that the merge still has to read. The check
// must see through links, so comparing the names as given is not enough.
TEST(SweepTest, MergeRefusesToWriteOverOneOfItsShards) {
  TempDir dir;
  for (const char* k : {"1", "2"}) {
    ASSERT_EQ(RunCli(dir.path(),
                     With(kGrid, {"--shard", std::string(k) + "/2", "--quiet"}))
                  .status,
              0);
  }
  const std::string s1 = "sweep-shard-1-of-2.csv",
                    s2 = "sweep-shard-2-of-2.csv";
  // A symbolic link's relative target is looked up from the link's own folder, so the bare name is
  // enough. The hard link needs full paths, since those are looked up from the test's working
  // directory.
  std::filesystem::create_symlink(s2, dir / "link.csv");
  std::filesystem::create_hard_link(dir / s1, dir / "hard.csv");
  const std::string one = ReadFile(dir / s1), two = ReadFile(dir / s2);
  // By its own name, through a symbolic link, through a hard link.
  const struct {
    std::string out;
    std::string shard;
  } cases[] = {{s2, s2}, {"link.csv", s2}, {"hard.csv", s1}};
  // Nor into a folder that is not there.
  const Outcome nowhere =
      RunCli(dir.path(), {"sweep-merge", "--out", "nodir/m.csv", s1, s2});
  // A folder that does not exist is a mistake on the command line, so the status is 2 and not the
  // 1 of a bad shard.
  EXPECT_EQ(nowhere.status, 2);
  EXPECT_EQ(nowhere.err,
            "pkhsim-cli: --out \"nodir/m.csv\": its folder \"nodir\" is not "
            "a directory\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    const Outcome merge =
        RunCli(dir.path(), {"sweep-merge", "--out", c.out, s1, s2});
    EXPECT_EQ(merge.status, 2);
    // The message gives --out as it was typed and the shard it leads to by the name it was passed
    // under. For "link.csv" that is shard 2, for "hard.csv" shard 1.
    EXPECT_EQ(merge.err, "pkhsim-cli: sweep-merge: --out \"" + c.out +
                             "\" is the shard \"" + c.shard +
                             "\"; give the table another name\n");
    EXPECT_EQ(merge.out, "");
    // Opening the output for writing would already have emptied the shard, so both must still have
    // the bytes read before.
    EXPECT_EQ(ReadFile(dir / s1), one);
    EXPECT_EQ(ReadFile(dir / s2), two);
  }
}

TEST(SweepTest, LastBlocksOnlyKeepEachPhasesEnd) {
  TempDir dir;
  const Outcome sweep =
      RunCli(dir.path(), {"sweep", "--beta_e", "0.01,0.02", "--seed", "3",
                          "--blocks", "last", "--quiet"});
  ASSERT_EQ(sweep.status, 0) << sweep.err;
  std::set<std::string> blocks;
  std::size_t rows = 0;
  for (const std::string& line : Lines(ReadFile(dir / "sweep.csv"))) {
    const std::vector<std::string> f = Fields(line);
    if (f[0] == "point") continue;
    // The set folds together all cues, compounds and points that share a block, leaving one entry
    // per phase. Blocks are numbered on through an experiment: its phase 1 ends at 120, and phase
    // 2 at 312 after 192 blocks of its own.
    blocks.insert(f[9] + "/" + f[10] + "/" + f[11]);
    // Counted apart from the set, which would hide a lost or doubled row. A point has 24 + 42 = 66
    // rows, so the two values of beta_e give 132.
    ++rows;
  }
  EXPECT_EQ(blocks,
            (std::set<std::string>{"1/1/120", "1/2/312", "2/1/96", "2/2/160",
                                   "3/1/400", "3/2/464", "4/1/64", "4/2/176"}));
  // Per point: 8 cues and 4 compounds x 2 blocks, then 4 cues and 3
  // compounds x 2 blocks x 3 experiments.
  EXPECT_EQ(rows, 2u * (12 * 2 + 7 * 2 * 3));
}

TEST(SweepTest, UnusableSweepsNameTheOptionAndWriteNothing) {
  TempDir dir;
  // Each message names the option as it was typed, so --beta-e stays --beta-e. Ranges are
  // first:last:count, and the log form needs a first bound above 0. The large grid has 1000 x 1000
  // x 11 = 11000000 points, just over the limit, and must be refused by multiplying the counts
  // before any point is run.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--gamma", ""}, "--gamma \"\" has an empty value"},
      {{"--beta-e", "0.1:0.2:0"},
       "--beta-e \"0.1:0.2:0\" has a range of fewer than 1 value"},
      {{"--gamma", "0.2:0.1:3"},
       "--gamma \"0.2:0.1:3\" has a range whose first bound is above its last"},
      {{"--startalpha", "log:0:1:3"},
       "--startalpha \"log:0:1:3\" has a log range through 0 or below"},
      {{"--gamma", "0.1", "--gamma", "0.2"},
       "--gamma is given more than once (give several values as one list, "
       "such as 0.01,0.05)"},
      // A job script that computes a second --shard must not run the wrong
      // shard: every option of a sweep is given once.
      {{"--shard", "1/2", "--shard", "2/2"}, "--shard is given more than once"},
      {{"--seed", "3", "--seed", "4"}, "--seed is given more than once"},
      {{"--blocks", "all", "--blocks", "last"},
       "--blocks is given more than once"},
      {{"--threads", "1", "--threads", "2"},
       "--threads is given more than once"},
      {{"--out", "a.csv", "--out", "b.csv"}, "--out is given more than once"},
      {{"--design", "blocking", "--design", "overshadowing"},
       "--design is given more than once"},
      {{"--out", "nodir/s.csv"},
       "--out \"nodir/s.csv\": its folder \"nodir\" is not a directory"},
      {{"--gamma", "0:1:1000", "--beta_e", "0:1:1000", "--beta_i", "0:1:11"},
       "the grid has more than 10000000 points; sweep fewer values or split "
       "the sweep"},
      {{"--shard", "4/3"}, "--shard \"4/3\" names a shard outside 1 to 3"},
      {{"--shard", "0/3"}, "--shard \"0/3\" names a shard outside 1 to 3"},
      {{"--shard", "3"},
       "--shard \"3\" must be K/N, shard K (from 1) of N shards, N at most "
       "10000000"},
      {{"--model", "PKH,pkh"},
       "--model \"PKH,pkh\" must be PKH, PKH+ or a list of them"},
      {{"--blocks", "first"}, "--blocks \"first\" must be all or last"},
      {{"--gamma"}, "--gamma needs a value"},
      {{"--tidy"}, "unknown option \"--tidy\" (see --help)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const Outcome sweep = RunCli(dir.path(), With({"sweep"}, c.args));
    EXPECT_EQ(sweep.status, 2);
    EXPECT_EQ(sweep.err, "pkhsim-cli: " + c.message + "\n");
    // There is no --quiet here, so a sweep that had begun would have printed its seed. Empty
    // output shows that the refusal comes first.
    EXPECT_EQ(sweep.out, "");
  }
  // Checked once after all the cases, since a file left by any of them would still be in the
  // folder.
  EXPECT_TRUE(dir.Entries().empty());
}

// The grid is 4 gammas x 3 values of beta_e x 2 models, 24 points. There is one picture for each
// experiment, and not one for each model.
TEST(SweepTest, PicturesOfTheCompoundsAtTheEndOfPhase2) {
  TempDir dir;
  const Outcome sweep =
      RunCli(dir.path(), {"sweep", "--gamma", "0.01:0.1:4", "--beta_e",
                          "log:0.001:0.1:3", "--model", "PKH,PKH+", "--seed",
                          "7", "--blocks", "last", "--plot"});
  ASSERT_EQ(sweep.status, 0) << sweep.err;
  EXPECT_EQ(sweep.out,
            "seed 7\nsweep.csv\nsweep-expt1.png\nsweep-expt2.png\n"
            "sweep-expt3.png\nsweep-expt4.png\n");
  for (int e = 1; e <= 4; ++e) {
    // These are the eight bytes that begin every PNG file; the picture itself is not looked at.
    // The escape \x89 ends before P, which is not a hexadecimal digit.
    EXPECT_TRUE(ReadFile(dir / ("sweep-expt" + std::to_string(e) + ".png"))
                    .starts_with("\x89PNG\r\n\x1a\n"));
  }
}

TEST(SweepTest, AShardOfAHugeGridNeedsNoMemoryForPicturesItDoesNotDraw) {
#if defined(PKHSIM_ADDRESS_SANITIZER) || defined(PKHSIM_THREAD_SANITIZER)
  GTEST_SKIP() << "the sanitizer reserves more address space than the limit";
#else
  // The first 99 of the 3162 x 3162 points (66 rows each) in 500 MB of
  // address space: picture data of the whole grid would take 1 GB.
  TempDir dir;
  // The last argument is put before the command, so prlimit caps its address space at 500000000
  // bytes. The grid has 3162 x 3162 = 9998244 points, just within the 10000000 allowed, and over
  // 99983 shards the first gets 99. The limit counts reserved addresses and not only used memory,
  // and each further thread would reserve a stack of its own, so there is one.
  const Outcome sweep = RunCli(
      dir.path(),
      {"sweep", "--gamma", "0.01:1:3162", "--beta_e", "log:0.001:0.1:3162",
       "--subjects", "1", "--seed", "7", "--blocks", "last", "--shard",
       "1/99983", "--out", "shard.csv", "--threads", "1", "--quiet"},
      "LC_ALL=C prlimit --as=500000000");
  EXPECT_EQ(sweep.status, 0) << sweep.err;
  // The label, the header, 99 points of 66 rows and the end line make 6537 lines. The 66 are the
  // last blocks' rows, as counted in the test of --blocks last.
  EXPECT_EQ(Lines(ReadFile(dir / "shard.csv")).size(), 1 + 1 + 99 * 66 + 1);
#endif
}

}  // namespace
}  // namespace pkhsim
