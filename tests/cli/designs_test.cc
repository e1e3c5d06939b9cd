// The runner with designs: the shipped designs' list, designs that cannot be
// used, and results files of a design's groups drawn and converted.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "output/results_file.h"
#include "tests/support/cli_run.h"
#include "tests/support/temp_dir.h"

namespace pkhsim {
namespace {

using testing_support::Outcome;
using testing_support::ReadFile;
using testing_support::RunCli;
using testing_support::TempDir;
using testing_support::WriteFile;

// The expected names come from the source tree's designs directory rather than from a list kept
// here, so a design file added there and missing from the command's output fails this test.
TEST(DesignsTest, ListsEveryShippedDesignWithItsFirstCommentLine) {
  const TempDir dir;
  const Outcome run = RunCli(dir.path(), {"designs"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(
           std::filesystem::path(PKHSIM_SOURCE_DIR) / "designs")) {
    names.push_back(entry.path().stem().string());
  }
  // A directory is read in no set order; sorted names make failures come in the same order on
  // every machine.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    // A name counts when it starts a line and a space follows it, so a name that is the beginning
    // of a longer one is not found in the longer one's line. The first line has no line feed
    // before it, hence the separate starts_with.
    const std::size_t at = run.out.find("\n" + name + " ");
    EXPECT_TRUE(run.out.starts_with(name + " ") || at != std::string::npos)
        << name;
  }
  // As many lines as names: once each name has been found at a line's start, this leaves no room
  // for a stray line or for an entry that runs over two.
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'),
            static_cast<long>(names.size()));
  EXPECT_TRUE(run.out.starts_with(
      "blocking                  Blocking (Kamin, 1968, 1969): pretraining "
      "A+ weakens what X learns in AX+.\n"));
}

// The whole of stdout is compared, which fixes the order too: the seed, then each group's results
// file and picture, then the one table that holds both groups.
TEST(DesignsTest, ARunOfADesignWritesEachGroupsFilesAndOneCsv) {
  const TempDir dir;
  const Outcome run =
      RunCli(dir.path(), {"--design", "blocking", "--seed", "7", "--plot",
                          "--tidy", "--model", "PKH+"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "seed 7\n"
            "PKH+ Blocking Blocking.txt\nPKH+ Blocking Blocking.png\n"
            "PKH+ Blocking Control.txt\nPKH+ Blocking Control.png\n"
            "PKH+ Blocking.csv\n");
  // Blocking: 20A+ | 10AX+ | ?X- has phases of 20, 10 and 1 blocks, cues A
  // and X, and reports AX.
  const std::string csv = ReadFile(dir / "PKH+ Blocking.csv");
  // Block numbers run on through the phases: phase 1 is blocks 1 to 20, phase 2 is 21 to 30 and
  // phase 3 is 31. These rows sit at the edges of those ranges, and the CR LF in front ties each
  // match to a row's start.
  EXPECT_NE(csv.find("\r\nPKH+,Blocking,1,20,X,"), std::string::npos);
  EXPECT_NE(csv.find("\r\nPKH+,Blocking,2,21,A,"), std::string::npos);
  EXPECT_NE(csv.find("\r\nPKH+,Control,2,30,X,"), std::string::npos);
  // B is a cue of group Control alone; group Blocking must not get rows for a cue it never shows.
  EXPECT_EQ(csv.find(",Blocking,1,1,B,"), std::string::npos);
  const std::size_t compound = csv.find("\r\nPKH+,Control,2,21,AX,");
  ASSERT_NE(compound, std::string::npos);
  // The match begins with the CR LF that ends the row before, so the search for this row's own end
  // starts two characters on; otherwise it would find that first CR and the row would be empty.
  const std::string row =
      csv.substr(compound, csv.find('\r', compound + 2) - compound);
  EXPECT_NE(row.find(",,1,"), std::string::npos) << row;  // no alpha; block 1
  EXPECT_TRUE(row.ends_with(",20,7")) << row;             // subjects, seed
  // The header, then 31 blocks of 2 cues and AX (93 rows) for Blocking and 31 blocks of 3 cues and
  // AX (124 rows) for Control: 218 lines.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'),
            1 + 31 * (2 + 1) + 31 * (3 + 1));
}

// The order of precedence, tried on a run, a sweep and a fit: an option given on the command line,
// then the design's parameters line, then the program's own default.
TEST(DesignsTest, ADesignsParametersStandInForTheOptionsNotGiven) {
  const TempDir dir;
  WriteFile(dir / "set.design",
            "design: Set\nparameters: gamma=0.2 beta_e=0.02 subjects=3\n"
            "G: 4A+/2AX- | 2?X-\n");
  // Each source shows up once: gamma is in both places and the option's 0.3 beats the design's
  // 0.2, beta_e comes from the design, beta_i from its option, and startalpha and lambda, given in
  // neither, keep their defaults.
  const Outcome run =
      RunCli(dir.path(), {"--design", "set.design", "--seed", "1", "--beta_i",
                          "0.05", "--gamma", "0.3", "--quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The results header records what was used: the design's values, but
  // for the options given.
  EXPECT_TRUE(ReadFile(dir / "PKH Set G.txt")
                  .starts_with("seed\t1\r\ngamma\t0.3\r\nbeta_e\t0.02\r\n"
                               "beta_i\t0.05\r\nstartalpha\t0.5\r\n"
                               "lambda\t1\r\nsubjects\t3\r\n\r\n"));

  // The list for gamma replaces the design's single value and makes two points. beta_e 0.02 and
  // the 3 subjects still come from the design, while beta_i, not given this time, is back at its
  // default of 0.01.
  const Outcome sweep =
      RunCli(dir.path(), {"sweep", "--design", "set.design", "--seed", "1",
                          "--gamma", "0.1,0.4", "--quiet"});
  ASSERT_EQ(sweep.status, 0) << sweep.err;
  const std::string table = ReadFile(dir / "sweep.csv");
  EXPECT_NE(table.find("\r\n1,PKH,0.1,0.02,0.01,0.5,1,3,1,G,"),
            std::string::npos);
  EXPECT_NE(table.find("\r\n2,PKH,0.4,0.02,0.01,0.5,1,3,1,G,"),
            std::string::npos);
  EXPECT_EQ(table.find("\r\n3,"), std::string::npos);

  WriteFile(dir / "shape.csv",
            "experiment,block,cue,value\r\nG,1,A,0\r\nG,2,X,0\r\n"
            "G,3,X,0\r\n");
  // One start and at most 20 evaluations keep the fit short. What it recovers is of no interest
  // here, so the text looked for stops before that number; the true value must be the design's
  // beta_e.
  const Outcome fit =
      RunCli(dir.path(), {"fit", "--data", "shape.csv", "--free", "beta_e",
                          "--design", "set.design", "--seed", "5", "--recover",
                          "--starts", "1", "--max-evaluations", "20"});
  ASSERT_EQ(fit.status, 0) << fit.err;
  EXPECT_NE(fit.out.find("\n  beta_e  true 0.02  recovered "),
            std::string::npos)
      << fit.out;
}

// Phase 1 has 2 blocks in G and 3 in H, so phase 2 begins at block 3 in one and at block 4 in the
// other.
TEST(DesignsTest, GroupsWhosePhasesBeginApartAreNotedOnStandardError) {
  const TempDir dir;
  WriteFile(dir / "apart.design", "G: 2A+ | A-\nH: 3B+ | B-\n");
  const std::string note =
      "pkhsim-cli: note: phase 2 begins at block 3 in group G but at block 4 "
      "in group H, so the groups' block numbers differ (block_in_phase counts "
      "the blocks within each phase)\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--seed", "1"},
        {"sweep", "--seed", "1", "--out", "sweep.csv"}}) {
    std::vector<std::string> full = args;
    full.insert(full.end(), {"--design", "apart.design"});
    const Outcome run = RunCli(dir.path(), full);
    ASSERT_EQ(run.status, 0) << run.err;
    // Comparing all of stderr also shows that the note comes once per command, however many files
    // or points it covers. args[0] merely labels a failure: "--seed" for the plain run, "sweep"
    // for the sweep.
    EXPECT_EQ(run.err, note) << args[0];
    full.push_back("--quiet");
    EXPECT_EQ(RunCli(dir.path(), full).err, "") << args[0];
  }
  // No --quiet here: the groups of this design change phase at the same blocks, so there is
  // nothing to note.
  EXPECT_EQ(RunCli(dir.path(), {"--seed", "1", "--design", "blocking"}).err,
            "");
}

TEST(DesignsTest, ADesignThatCannotBeUsedIsOneLineAndExitStatusTwo) {
  const TempDir dir;
  // The place reported is line and column, both counted from 1, and the comment line counts. In
  // "G: 10AX+/10B" the B is column 12, so the missing sign is reported at column 13, just past the
  // end of the text.
  WriteFile(dir / "no_sign.design",
            "# a cue without an outcome\nG: 10AX+/10B\n");
  WriteFile(dir / "twice.design", "G: A+\n\nG: B+\n");
  WriteFile(dir / "unlisted.design", "cues: A\nG: AB+\n");
  // A file for plot and tidy to name. It is empty, yet the one error expected is the design's.
  WriteFile(dir / "results.txt", "");
  const struct {
    std::string design;
    std::string line;
  } cases[] = {
      {"no_sign.design", "no_sign.design:2:13: trial type has no '+' or '-'"},
      {"twice.design",
       "twice.design:3:1: group \"G\" is already defined on line 1"},
      {"unlisted.design",
       "unlisted.design:2:5: cue B is not listed in cues: (line 1)"},
      {"missing.design", "missing.design: No such file or directory"},
      {"nonesuch",
       "nonesuch: no such design file, nor a shipped design of that name "
       "(pkhsim-cli designs lists them)"},
  };
  // Taken once the inputs are written, so that any file a failed command leaves behind shows as a
  // difference.
  const std::set<std::string> before = dir.Entries();
  // "run" is a label of this test and not a word passed to the program: a run is its options
  // alone, whereas plot and tidy are named and need a results file. The elements become
  // std::string so that == below compares text and not pointers.
  for (const std::string command : {"run", "plot", "tidy"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(command + " " + c.design);
      const Outcome run =
          RunCli(dir.path(),
                 command == "run"
                     ? std::vector<std::string>{"--design", c.design, "--plot",
                                                "--tidy", "--seed", "1"}
                     : std::vector<std::string>{command, "--design", c.design,
                                                "results.txt"});
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.err, "pkhsim-cli: " + c.line + "\n");
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(dir.Entries(), before);
    }
  }
  const Outcome empty = RunCli(dir.path(), {"--design", "", "--seed", "1"});
  EXPECT_EQ(empty.status, 2);
  EXPECT_EQ(empty.err,
            "pkhsim-cli: --design \"\" is neither a design file nor a shipped "
            "design\n");
  EXPECT_EQ(dir.Entries(), before);
}

// A group's results file as the reference model writes it: two cues, no
// compounds, phases of 2 and 1 blocks.
constexpr char kGroupFile[] =
    "seed\t7\r\ngamma\t0.01\r\nbeta_e\t0.01\r\nbeta_i\t0.01\r\n"
    "startalpha\t0.5\r\nlambda\t1\r\nsubjects\t1\r\n\r\n\r\n"
    "\tA v_net\tX v_net\t\tA alpha\tX alpha\t\r"
    "1\t0\t0\t\t0.5\t0.5\t\r2\t0\t0\t\t0.5\t0.5\t\r3\t0.25\t0\t\t0.5\t0.5\t\r";

TEST(DesignsTest, TidyTakesAGroupsPhasesFromItsDesign) {
  const TempDir dir;
  // First has phases of 2 and 1 blocks, which fit the three rows of kGroupFile; Other has 4
  // blocks, one too many for it. That mismatch is used at the end.
  WriteFile(dir / "mine.design", "design: Mine\nFirst: 2A-|1A+\nOther: 4X+\n");
  // The text of a results file names neither model, design nor group, so these come from the
  // file's name. The same content can thus stand for different groups below.
  WriteFile(dir / "PKH+ Mine First.txt", kGroupFile);
  WriteFile(dir / "PKH Yours First.txt", kGroupFile);

  // A table has a phase in every row, so without the design tidy must fail rather than guess.
  Outcome run = RunCli(dir.path(), {"tidy", "PKH+ Mine First.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "pkhsim-cli: \"PKH+ Mine First.txt\": cannot tell where the phases "
            "of group First begin: give --design FILE|NAME\n");

  run = RunCli(dir.path(),
               {"tidy", "--design", "mine.design", "PKH+ Mine First.txt"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "PKH+ Mine First.csv\n");
  // Rows 1 and 2 fall in phase 1 and row 3 in phase 2, where block_in_phase starts again at 1. The
  // cues come from the results file: X has its rows although the design's First names A alone.
  EXPECT_EQ(ReadFile(dir / "PKH+ Mine First.csv"),
            "model,experiment,phase,block,cue,v_net,alpha,block_in_phase,"
            "gamma,beta_e,beta_i,startalpha,lambda,subjects,seed\r\n"
            "PKH+,First,1,1,A,0,0.5,1,0.01,0.01,0.01,0.5,1,1,7\r\n"
            "PKH+,First,1,1,X,0,0.5,1,0.01,0.01,0.01,0.5,1,1,7\r\n"
            "PKH+,First,1,2,A,0,0.5,2,0.01,0.01,0.01,0.5,1,1,7\r\n"
            "PKH+,First,1,2,X,0,0.5,2,0.01,0.01,0.01,0.5,1,1,7\r\n"
            "PKH+,First,2,3,A,0.25,0.5,1,0.01,0.01,0.01,0.5,1,1,7\r\n"
            "PKH+,First,2,3,X,0,0.5,1,0.01,0.01,0.01,0.5,1,1,7\r\n");

  // Drawn without the phases' lines, saying so, but not when quiet.
  run = RunCli(dir.path(), {"plot", "PKH+ Mine First.txt"});
  // Unlike tidy, plot succeeds without the design, since a picture can do without its phase lines.
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "PKH+ Mine First.png\n");
  EXPECT_EQ(run.err,
            "pkhsim-cli: \"PKH+ Mine First.txt\": cannot tell where the phases "
            "of group First begin, so its picture has no phase lines (give "
            "--design FILE|NAME)\n");
  run = RunCli(dir.path(), {"plot", "--quiet", "PKH+ Mine First.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out + run.err, "");

  // The file that does not belong comes first on purpose: it is reported and makes the exit status
  // 1, but the one after it is still drawn.
  run = RunCli(dir.path(), {"plot", "--design", "mine.design",
                            "PKH Yours First.txt", "PKH+ Mine First.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "PKH+ Mine First.png\n");
  EXPECT_EQ(run.err,
            "pkhsim-cli: \"PKH Yours First.txt\" holds a group of design "
            "Yours, not of Mine\n");

  // Two ways not to fit the design: a group it has, with 4 blocks against the file's 3 rows, and a
  // group it lacks. Both are reported in one command, in the order of the arguments.
  WriteFile(dir / "PKH Mine Other.txt", kGroupFile);
  WriteFile(dir / "PKH Mine Third.txt", kGroupFile);
  run = RunCli(dir.path(), {"tidy", "--design", "mine.design",
                            "PKH Mine Other.txt", "PKH Mine Third.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "pkhsim-cli: \"PKH Mine Other.txt\" has 3 rows, but group Other "
            "of design Mine has 4 blocks\n"
            "pkhsim-cli: \"PKH Mine Third.txt\": design Mine has no group "
            "Third\n");
}

// A group with as many blocks as built-in experiment 2 is never taken for
// it: not when its file is renamed, nor when its design takes the built-in
// design's name.
TEST(DesignsTest, AGroupIsNeverLabelledABuiltInExperimentByItsRows) {
  const TempDir dir;
  // Phases of 96 and 64 blocks make 160 rows.
  const std::string groups = "G: 96AB+/96XY+/96XY- | 64AY+/64AX-/64BY-\n";
  WriteFile(dir / "mine.design", "design: Mine\n" + groups);
  WriteFile(dir / "posing.design", "design: Kestrovane\n" + groups);
  Outcome run =
      RunCli(dir.path(), {"--design", "mine.design", "--seed", "3", "--quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The new name takes away model, design and group. The number of rows is then the only hint
  // left, and it must not be enough.
  std::filesystem::rename(dir / "PKH Mine G.txt", dir / "results.txt");
  run = RunCli(dir.path(), {"tidy", "results.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "pkhsim-cli: \"results.txt\": cannot tell which experiment it "
            "holds, so not where phase 2 begins: give --design FILE|NAME\n");
  // Now the name claims built-in experiment 1, and the row count speaks against it: 160 where 312
  // are due.
  std::filesystem::rename(dir / "results.txt",
                          dir / "PKH Kestrovane expt1.txt");
  run = RunCli(dir.path(), {"tidy", "PKH Kestrovane expt1.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "pkhsim-cli: \"PKH Kestrovane expt1.txt\" is named as built-in "
            "experiment 1, which has 312 rows, but it has 160\n");

  const std::set<std::string> before = dir.Entries();
  // The name is refused when the design is read, before any file is written; column 9 is where the
  // name starts, after "design: ".
  run = RunCli(dir.path(), {"--design", "posing.design", "--seed", "3"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "pkhsim-cli: posing.design:1:9: the design is named Kestrovane, "
            "the name of "
            "the built-in design, but its experiments differ from the "
            "built-in ones; give it a name of its own (a line such as "
            "design: MyDesign)\n");
  EXPECT_EQ(dir.Entries(), before);
}

TEST(DesignsTest, AGroupsFileLargerThanTheBuiltInOnesReadsBack) {
  const TempDir dir;
  WriteFile(dir / "long.design",
            "G: 3000A+/3000B+/3000C-/3000D+/3000E-/3000F+/3000G-/3000H+\n");
  // Eight cues over 3000 blocks make the file large; a single subject keeps the run short.
  ASSERT_EQ(RunCli(dir.path(), {"--design", "long.design", "--seed", "3",
                                "--subjects", "1", "--quiet"})
                .status,
            0);
  // Without this the test could go on passing while no longer trying a file beyond the built-in
  // designs' largest size.
  ASSERT_GT(std::filesystem::file_size(dir / "PKH long G.txt"),
            LargestResultsFileSize());
  const Outcome run =
      RunCli(dir.path(), {"tidy", "--design", "long.design", "PKH long G.txt"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "PKH long G.csv\n");
}

TEST(DesignsTest, ASweepOfADesignNamesItsGroupsAndItsShardsTheDesign) {
  const TempDir dir;
  // Kept in one place because the whole table and its shards must come from the same grid, seed
  // and blocks for the merged file to equal the table.
  const std::vector<std::string> sweep = {
      "sweep",  "--design", "blocking", "--gamma", "0.01,0.05",
      "--seed", "3",        "--blocks", "last",    "--quiet"};
  // Puts the shared arguments in front, so that the command's name stays first.
  const auto with = [&sweep](std::vector<std::string> more) {
    more.insert(more.begin(), sweep.begin(), sweep.end());
    return more;
  };
  ASSERT_EQ(RunCli(dir.path(), with({"--out", "all.csv"})).status, 0);
  // Its pictures: one per group, named after it.
  const Outcome drawn = RunCli(
      dir.path(), {"sweep", "--design", "blocking", "--gamma", "0.01,0.05",
                   "--seed", "3", "--plot", "--out", "drawn.csv"});
  ASSERT_EQ(drawn.status, 0) << drawn.err;
  EXPECT_EQ(drawn.out,
            "seed 3\ndrawn.csv\ndrawn-Blocking.png\ndrawn-Control.png\n");
  // Each phase's last block: 20, 30 and 31, for A, X and AX in the first
  // group and A, B, X and AX in the second; the design's beta_e and beta_i.
  const std::string table = ReadFile(dir / "all.csv");
  EXPECT_NE(table.find("\r\n1,PKH,0.01,0.1,0.1,0.5,1,20,3,Blocking,1,20,A,"),
            std::string::npos);
  EXPECT_NE(table.find("\r\n2,PKH,0.05,0.1,0.1,0.5,1,20,3,Control,2,30,B,"),
            std::string::npos);
  EXPECT_NE(table.find(",Control,2,30,AX,"), std::string::npos);
  // The header, then for each of 2 points 3 blocks of 3 rows (Blocking) and 3 blocks of 4 rows
  // (Control): 1 + 2 * 21 = 43 lines.
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'),
            1 + 2 * (3 * 3 + 3 * 4));

  ASSERT_EQ(
      RunCli(dir.path(), with({"--shard", "1/2", "--out", "1.csv"})).status, 0);
  ASSERT_EQ(
      RunCli(dir.path(), with({"--shard", "2/2", "--out", "2.csv"})).status, 0);
  ASSERT_EQ(RunCli(dir.path(),
                   {"sweep-merge", "1.csv", "2.csv", "--out", "merged.csv"})
                .status,
            0);
  // Byte for byte the table written in one go: the shards' own first and last lines must not reach
  // the merged file.
  EXPECT_EQ(ReadFile(dir / "merged.csv"), table);

  // Its name inside is Blocking, like the shipped design's, but its text differs, so a comparison
  // of names alone would let its shard through.
  WriteFile(dir / "other.design", "design: Blocking\nBlocking: 20A+|10AX-\n");
  // This shard and the next two are all 2/2 with the gammas, seed and blocks of 1.csv, so each
  // would complete the sweep but for its design.
  ASSERT_EQ(
      RunCli(dir.path(), {"sweep", "--design", "overshadowing", "--gamma",
                          "0.01,0.05", "--seed", "3", "--blocks", "last",
                          "--shard", "2/2", "--out", "shadow.csv", "--quiet"})
          .status,
      0);
  ASSERT_EQ(
      RunCli(dir.path(), {"sweep", "--design", "other.design", "--gamma",
                          "0.01,0.05", "--seed", "3", "--blocks", "last",
                          "--shard", "2/2", "--out", "other.csv", "--quiet"})
          .status,
      0);
  ASSERT_EQ(RunCli(dir.path(), {"sweep", "--gamma", "0.01,0.05", "--seed", "3",
                                "--blocks", "last", "--shard", "2/2", "--out",
                                "built-in.csv", "--quiet"})
                .status,
            0);
  const struct {
    const char* shard;
    std::string problem;
  } refused[] = {
      {"shadow.csv",
       "it is a shard of a sweep of design Overshadowing, not of design "
       "Blocking as \"1.csv\" is"},
      {"other.csv",
       "it is a shard of a sweep of another text of design Blocking than "
       "\"1.csv\"'s"},
      {"built-in.csv",
       "it is a shard of a sweep of the built-in design, not of design "
       "Blocking as \"1.csv\" is"},
  };
  // 1.csv comes first and sets the design; the error names the shard that departs from it.
  for (const auto& r : refused) {
    const Outcome run = RunCli(dir.path(), {"sweep-merge", "1.csv", r.shard});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "pkhsim-cli: cannot merge \"" + std::string(r.shard) +
                           "\": " + r.problem + "\n");
  }
}

}  // namespace
}  // namespace pkhsim
