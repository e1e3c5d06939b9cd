// Runs the built pkhsim-cli as a user would and checks its files, output and
// exit status.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "tests/support/cli_run.h"
#include "tests/support/temp_dir.h"

namespace pkhsim {
namespace {

using testing_support::AllFourFiles;
using testing_support::FileName;
using testing_support::Outcome;
using testing_support::ReadFile;
using testing_support::RunCli;
using testing_support::ShellQuoted;
using testing_support::TempDir;
using testing_support::WriteFile;

// Data rows: every bare CR after the header's last CR LF, minus the title.
int DataRows(const std::string& text) {
  // The text must hold the three CR LF pairs in a row that close the header. The search finds the
  // first such place, and the count starts six characters later, so that the CRs of those pairs
  // are not taken for rows.
  const auto body = text.find("\r\n\r\n\r\n");
  int bare_crs = 0;
  for (std::size_t i = body + 6; i < text.size(); ++i) {
    if (text[i] == '\r') ++bare_crs;
  }
  // The row of column titles ends in a CR too, so it is taken off. A table without subjects has
  // only that row after the header, "\t\t\tAY+\tAX-\tBY-\r": one CR, less one, gives 0 data rows.
  return bare_crs - 1;
}

TEST(RunnerTest, SeededRunWritesFourFilesAndRepeatsExactly) {
  TempDir first, second;
  const Outcome run = RunCli(first.path(), {"--seed", "4242"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Standard output is compared whole: the seed comes first, then one line for each file in the
  // order of the experiments, with nothing after them.
  EXPECT_EQ(run.out, "seed 4242\n" + FileName(1) + "\n" + FileName(2) + "\n" +
                         FileName(3) + "\n" + FileName(4) + "\n");
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(first.Entries(), AllFourFiles());
  // Data rows of experiments 1 to 4, looked up as rows[e - 1]. The same four numbers are the
  // factors in the row count of the tidy CSV in PlotAndTidyBesideTheRunsFiles, so a change to a
  // built-in design has to be made in both places.
  const int rows[] = {312, 160, 464, 176};
  for (int e = 1; e <= 4; ++e) {
    const std::string text = ReadFile(first / FileName(e));
    EXPECT_EQ(DataRows(text), rows[e - 1]) << e;
    // No option but the seed was given, so these are the default parameters, 20 subjects among
    // them. The three CR LF pairs at the end are the mark that DataRows searches for.
    EXPECT_TRUE(text.starts_with(
        "seed\t4242\r\ngamma\t0.01\r\nbeta_e\t0.01\r\nbeta_i\t0.01\r\n"
        "startalpha\t0.5\r\nlambda\t1\r\nsubjects\t20\r\n\r\n\r\n"));
  }

  // The second run gets a folder of its own, so that its files cannot be leftovers of the first.
  // Only the seed is shared, and the files must then agree byte for byte.
  ASSERT_EQ(RunCli(second.path(), {"--seed", "4242"}).status, 0);
  for (int e = 1; e <= 4; ++e) {
    EXPECT_EQ(ReadFile(second / FileName(e)), ReadFile(first / FileName(e)));
  }
}

TEST(RunnerTest, ThreadCountNeverChangesABitAndQuietPrintsNothing) {
  TempDir one, many;
  // 165 subjects: batches of 64 (of 8 without the vector kernel), the last
  // one partial. A run takes no more threads than it has batches.
  ASSERT_EQ(RunCli(one.path(), {"--seed", "31", "--subjects", "165", "--model",
                                "PKH+", "--threads", "1"})
                .status,
            0);
  // 165 subjects are 64 + 64 + 37, three batches, so at most three of the seven threads get work.
  // In batches of 8 they are 20 full ones and one of 5, 21 in all, enough for all seven. Either
  // way the files must match those of the single thread.
  const Outcome quiet =
      RunCli(many.path(), {"--seed", "31", "--subjects", "165", "--model",
                           "PKH+", "--threads", "7", "--quiet"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
  for (int e = 1; e <= 4; ++e) {
    EXPECT_EQ(ReadFile(many / FileName(e, "PKH+")),
              ReadFile(one / FileName(e, "PKH+")));
  }
}

// Both rules in one run: each rule's files are those of a run of that rule
// alone from the same seed, named in the rules' order.
TEST(RunnerTest, BothRulesInOneRunAreEachRulesRunAlone) {
  const TempDir both, alone;
  const Outcome run = RunCli(
      both.path(),
      {"--design", "blocking", "--model", "PKH+,PKH", "--seed", "9", "--tidy"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The files are listed in the order given to --model, PKH+ before PKH, which is not
  // alphabetical. The seed is printed once, as both rules run from it.
  EXPECT_EQ(run.out,
            "seed 9\nPKH+ Blocking Blocking.txt\nPKH+ Blocking Control.txt\n"
            "PKH+ Blocking.csv\nPKH Blocking Blocking.txt\n"
            "PKH Blocking Control.txt\nPKH Blocking.csv\n");
  // Both single runs write into the same folder. This works because each file name begins with its
  // rule, so neither run overwrites the other's files and the folder can be compared as a whole
  // with that of the joint run.
  for (const char* model : {"PKH", "PKH+"}) {
    ASSERT_EQ(RunCli(alone.path(), {"--design", "blocking", "--model", model,
                                    "--seed", "9", "--tidy", "--quiet"})
                  .status,
              0);
  }
  // The sets of names are compared first. Without this, the loop below, which goes through the
  // names in one folder only, would not notice an extra file in the other.
  EXPECT_EQ(both.Entries(), alone.Entries());
  for (const std::string& name : alone.Entries()) {
    EXPECT_EQ(ReadFile(both / name), ReadFile(alone / name)) << name;
  }
}

TEST(RunnerTest, ClockSeededRunReportsTheSeedItsFilesCarry) {
  TempDir dir;
  // Without --seed the runner picks one itself, so the test can only learn it from the output.
  // With no subjects the tables have no rows, but the header still carries the seed.
  const Outcome run =
      RunCli(dir.path(), {"--subjects", "0", "--model", "PKH+"});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(run.out.starts_with("seed "));
  // "seed " is five characters long, so the number starts at 5 and its length is the place of the
  // line break less 5. For "seed 4242\n" the break is at 9, and 9 - 5 = 4 characters give "4242".
  const std::string seed = run.out.substr(5, run.out.find('\n') - 5);
  const int value = std::stoi(seed);
  EXPECT_GE(value, 1);
  EXPECT_LE(value, 99999);
  ASSERT_EQ(dir.Entries(), AllFourFiles("PKH+"));
  for (int e = 1; e <= 4; ++e) {
    // The CR LF after the seed matters: without it a reported seed of 42 would also match a file
    // that carries 4242.
    EXPECT_TRUE(ReadFile(dir / FileName(e, "PKH+"))
                    .starts_with("seed\t" + seed + "\r\n"));
  }
}

// No subjects: tables without rows, with the spread as without it.
TEST(RunnerTest, NoSubjectsWithTheSpreadGiveTablesWithoutRows) {
  TempDir dir;
  // --spread adds the columns v_net_sd, alpha_sd and n between alpha and block_in_phase. They must
  // be in the header even though no subject gives them a value. The CSV is compared whole, so a
  // single data row would fail the test.
  const Outcome run =
      RunCli(dir.path(), {"--design", "blocking", "--subjects", "0", "--spread",
                          "--tidy", "--seed", "3", "--quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The header alone, with the spread's columns.
  EXPECT_EQ(ReadFile(dir / "PKH Blocking.csv"),
            "model,experiment,phase,block,cue,v_net,alpha,v_net_sd,alpha_sd,n,"
            "block_in_phase,gamma,beta_e,beta_i,startalpha,lambda,subjects,"
            "seed\r\n");
}

TEST(RunnerTest, UnusableCommandLinesWriteNothing) {
  const struct {
    std::vector<std::string> args;
    // The message without the leading "pkhsim-cli: " and the closing line break, which the loop
    // adds. Standard error is compared whole, so a command line with several faults must still
    // give just one message.
    const char* message;
  } cases[] = {
      {{"--bogus"}, "unknown option \"--bogus\" (see --help)"},
      {{"--gamma", "abc"}, "--gamma \"abc\" is not a number"},
      {{"--subjects", "3e9"},
       "--subjects \"3e9\" is beyond the whole-number range"},
      {{"--seed", "0"}, "--seed \"0\" must be a whole number from 1 to 99999"},
      {{"--out", "no-such/dir"},
       "--out \"no-such/dir\": cannot make the directory: No such file or "
       "directory"},
      // How to draw pictures, with no pictures to draw.
      {{"--format", "svg"}, "--format is for pictures: give --plot too"},
      {{"--seed", "5", "--size", "17x11cm", "--dpi", "600"},
       "--size is for pictures: give --plot too"},
      {{"--tidy", "--size", "1600x1000"},
       "--size is for pictures: give --plot too"},
      {{"sweep", "--gamma", "0.01:0.1:2", "--seed", "7", "--format", "pdf"},
       "--format is for pictures: give --plot too"},
      {{"sweep", "--seed", "7", "--size", "17x11cm", "--dpi", "150"},
       "--size is for pictures: give --plot too"},
      // A value that cannot be used is named first.
      {{"--format", "jpg"}, "--format \"jpg\" must be png, svg or pdf"},
      // Standard output holds one table, not a folder of files.
      {{"--out", "-"},
       "--out \"-\" is standard output, but this command writes a folder of "
       "files: give a folder (a sweep's table goes to standard output with "
       "sweep --out -)"},
      {{"fit", "--data", "d.csv", "--free", "gamma", "--out", "-"},
       "--out \"-\" is standard output, but this command writes a folder of "
       "files: give a folder (a sweep's table goes to standard output with "
       "sweep --out -)"},
      {{"--model", "PKH,PKH+", "--subject-curves", "s.csv"},
       "--model \"PKH,PKH+\" gives two rules, but --subject-curves writes one "
       "rule's subjects: give --model PKH or --model PKH+"},
      {{"--model", "PKH+,PKH+"}, "--model \"PKH+,PKH+\" names one rule twice"},
  };
  // Each case gets a fresh folder, so a file found there can only come from that case. Status 2
  // stands for a command line that cannot be used; a run that fails later ends with 1, as the
  // tests of lambda and of the unwritable file show.
  for (const auto& c : cases) {
    TempDir dir;
    const Outcome run = RunCli(dir.path(), c.args);
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_EQ(run.err, std::string("pkhsim-cli: ") + c.message + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(dir.Entries().empty()) << c.message;
  }
}

TEST(RunnerTest, OutFolderIsMadeWhenOnlyItIsMissing) {
  const struct {
    const char* out;
    int status;
    const char* err;       // after "pkhsim-cli: --out \"OUT\""
    // Null for the cases that fail; the loop goes on to the next case before it would use it.
    const char* files_in;  // where the four files are, when written
  } cases[] = {
      {"results", 0, "", "results"},
      {"results/", 0, "", "results"},
      {"folder/inside", 0, "", "folder/inside"},
      {"link", 0, "", "folder"},
      {"gone/results", 2,
       ": cannot make the directory: No such file or directory", nullptr},
      {"plain", 2, " is not a directory", nullptr},
      {"dangling", 2, " is not a directory", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    TempDir dir;
    // The four things the cases rely on: a real folder, a link to it, a link whose target does not
    // exist, and a plain file. Both links hold relative targets, which are resolved from the
    // folder the link is in. "gone" is left out on purpose, so that "gone/results" lacks its
    // parent.
    std::filesystem::create_directory(dir / "folder");
    std::filesystem::create_directory_symlink("folder", dir / "link");
    std::filesystem::create_symlink("nowhere", dir / "dangling");
    testing_support::WriteFile(dir / "plain", "a file");
    // The umask belongs to the whole process and is inherited by the runner as a child. It is set
    // only after the fixtures are made and put back right after the run, so that it does not reach
    // later cases or tests.
    const mode_t umask_before = ::umask(027);
    const Outcome run =
        RunCli(dir.path(), {"--seed", "3", "--subjects", "1", "--out", c.out});
    ::umask(umask_before);
    EXPECT_EQ(run.status, c.status);
    if (c.status != 0) {
      EXPECT_EQ(run.err, std::string("pkhsim-cli: --out \"") + c.out + "\"" +
                             c.err + "\n");
      EXPECT_EQ(run.out, "");
      // A refused --out leaves just the fixtures. In particular "gone" is not made on the way to
      // "gone/results": only the last part of a path may be missing.
      EXPECT_EQ(dir.Entries(),
                (std::set<std::string>{"dangling", "folder", "link", "plain"}));
      EXPECT_TRUE(std::filesystem::is_empty(dir / "folder"));
      continue;
    }
    EXPECT_EQ(run.err, "");
    // For "link" the files are looked for in "folder", which shows that the runner wrote through
    // the link and did not put a folder in its place.
    const std::filesystem::path files = dir / c.files_in;
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(files)) {
      names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names, AllFourFiles());
    // A made folder has what mkdir gives under the umask: 0777 less 027.
    if (std::string(c.out) != "link") {
      // 0777 without the bits of 027 is 0750: the group loses writing, others lose everything.
      // "link" is left out because its files land in "folder", which the test itself made before
      // the umask was set.
      EXPECT_EQ(std::filesystem::status(files).permissions(),
                std::filesystem::perms(0750));
    }
  }
  // A folder is made only for a design that can be used.
  TempDir dir;
  const Outcome bad =
      RunCli(dir.path(), {"--design", "no.design", "--out", "made"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "pkhsim-cli: no.design: No such file or directory\n");
  EXPECT_TRUE(dir.Entries().empty());
}

TEST(RunnerTest, ALambdaThatRoundingChangesIsNotedOnStderr) {
  // The notes give the value as a number, not as typed, so "2.50" appears as 2.5. Here 0.5 becomes
  // 0 and 2.5 becomes 2, the even neighbour in both cases. Whole values change nothing and give no
  // note, and --quiet silences it.
  const std::string rounded = " (lambda is rounded to a whole number)\n";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--lambda", "0.5"},
       "pkhsim-cli: note: lambda 0.5 is used as 0" + rounded},
      {{"--lambda", "2.50"},
       "pkhsim-cli: note: lambda 2.5 is used as 2" + rounded},
      {{"--lambda", "1"}, ""},
      {{"--lambda", "2"}, ""},
      {{"--lambda", "0.5", "--quiet"}, ""},
      // A sweep notes each value once.
      {{"sweep", "--lambda", "0.5,1,2.5,0.5", "--blocks", "last"},
       "pkhsim-cli: note: lambda 0.5 is used as 0" + rounded +
           "pkhsim-cli: note: lambda 2.5 is used as 2" + rounded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[c.args.size() - 1]);
    TempDir dir;
    std::vector<std::string> args = c.args;
    // Added at the end so that they serve the plain runs and the sweep alike. One subject is
    // enough, since the note does not depend on the results.
    args.insert(args.end(), {"--seed", "3", "--subjects", "1"});
    const Outcome run = RunCli(dir.path(), args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, c.err);
  }
}

TEST(RunnerTest, LambdaBeyondWholeNumbersFailsOnlyWhenSubjectsRun) {
  TempDir dir;
  // The command line itself is accepted, so the status is 1 and not 2. The value is refused once
  // subjects need it as a whole number, and even then no file with just a header may be left
  // behind.
  const Outcome failed = RunCli(dir.path(), {"--lambda", "3e9", "--seed", "7"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err,
            "pkhsim-cli: lambda 3000000000 is too large for a whole number\n");
  EXPECT_TRUE(dir.Entries().empty());

  const Outcome empty =
      RunCli(dir.path(), {"--lambda", "3e9", "--subjects", "0", "--seed", "7"});
  EXPECT_EQ(empty.status, 0) << empty.err;
  // With no subjects the large value does no harm and is written into the header in its short
  // form, 3e+09, where the error message above spells it out. The table ends after its title row.
  EXPECT_EQ(ReadFile(dir / FileName(2)),
            "seed\t7\r\ngamma\t0.01\r\nbeta_e\t0.01\r\nbeta_i\t0.01\r\n"
            "startalpha\t0.5\r\nlambda\t3e+09\r\nsubjects\t0\r\n\r\n\r\n"
            "\t\t\tAY+\tAX-\tBY-\r");
}

TEST(RunnerTest, UnwritableFileStopsTheRunAndLeavesNoFileOfIt) {
  TempDir clean, blocked;
  ASSERT_EQ(RunCli(clean.path(), {"--seed", "7", "--subjects", "2"}).status, 0);
  // A folder with the name of the third file cannot be replaced by a file, so the run fails there,
  // after two experiments that could be written.
  std::filesystem::create_directory(blocked / FileName(3));
  // This older file has the name of the run's first output. It must survive, so the runner may not
  // replace it before it knows that the whole run can be written.
  WriteFile(blocked / FileName(1), "an earlier run's");
  const Outcome run = RunCli(clean.path(), {"--seed", "7", "--subjects", "2",
                                            "--out", blocked.path().string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "pkhsim-cli: cannot write \"" +
                         (blocked / FileName(3)).string() +
                         "\": Is a directory\n");
  // The seed is still reported, but no file: none of the run is left.
  EXPECT_EQ(run.out, "seed 7\n");
  // The second file's name was free, so a runner that put its files in place one by one would have
  // left it here.
  EXPECT_EQ(blocked.Entries(),
            (std::set<std::string>{FileName(1), FileName(3)}));
  EXPECT_EQ(ReadFile(blocked / FileName(1)), "an earlier run's");
}

TEST(RunnerTest, TheNumberLocaleGivesTheSeparatorAsTheWindowReadsIt) {
  // The reference files must be written with ".", since the expected texts are made from them by
  // replacing that character.
  TempDir plain;
  ASSERT_EQ(RunCli(plain.path(), {"--seed", "11", "--subjects", "2"}).status,
            0);
  // As Qt's locale data has them, whether or not the system has the locale
  // installed: LC_ALL over LC_NUMERIC over LANG, an empty one passed over;
  // C, C.<code set>, POSIX and none at all are ".".
  const struct {
    const char* env;
    char separator;
  } kCases[] = {
      {"LC_ALL=de_DE.UTF-8", ','},
      {"LC_ALL= LC_NUMERIC= LANG=fr_FR.UTF-8", ','},
      {"LC_ALL= LC_NUMERIC=de_DE.UTF-8 LANG=C", ','},
      {"LC_ALL=C LANG=de_DE.UTF-8", '.'},
      {"LC_ALL=POSIX LANG=de_DE.UTF-8", '.'},
      {"LC_ALL=C.UTF-8 LANG=de_DE.UTF-8", '.'},
      {"LC_ALL= LC_NUMERIC=C LANG=de_DE.UTF-8", '.'},
      {"LC_ALL= LC_NUMERIC= LANG=", '.'},
      {"LC_ALL=en_US.UTF-8", '.'},
  };
  for (const auto& c : kCases) {
    TempDir dir;
    // The three variables are first unset and then given by the case, so the locale of the machine
    // running the tests plays no part. In "LC_ALL= LC_NUMERIC=de_DE.UTF-8 LANG=C", for example,
    // the empty LC_ALL is passed over and LC_NUMERIC decides, giving a comma.
    const Outcome run =
        RunCli(dir.path(), {"--seed", "11", "--subjects", "2"},
               std::string("-u LC_ALL -u LC_NUMERIC -u LANG ") + c.env);
    ASSERT_EQ(run.status, 0) << c.env << ": " << run.err;
    for (int e = 1; e <= 4; ++e) {
      std::string expected = ReadFile(plain / FileName(e));
      for (char& ch : expected) {
        // This covers the header as well as the table: "gamma\t0.01" is expected as "gamma\t0,01".
        // Where the separator is "." the text stays as it is.
        if (ch == '.') ch = c.separator;
      }
      EXPECT_EQ(ReadFile(dir / FileName(e)), expected) << c.env << ", " << e;
    }
  }
}

std::vector<std::string> Lines(const std::string& text) {
  return testing_support::CrLfLines(text);
}

TEST(RunnerTest, PlotAndTidyBesideTheRunsFiles) {
  TempDir dir;
  const Outcome run = RunCli(
      dir.path(), {"--seed", "5", "--subjects", "2", "--plot", "--tidy"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::set<std::string> expected = AllFourFiles();
  for (int e = 1; e <= 4; ++e) {
    expected.insert("PKH Kestrovane expt" + std::to_string(e) + ".png");
  }
  expected.insert("PKH Kestrovane.csv");
  EXPECT_EQ(dir.Entries(), expected);
  EXPECT_TRUE(ReadFile(dir / "PKH Kestrovane expt1.png")
                  .starts_with("\x89PNG\r\n\x1a\n"));
  const std::vector<std::string> run_csv =
      Lines(ReadFile(dir / "PKH Kestrovane.csv"));
  // Cues and compounds x rows: 12 x 312 + 7 x 160 + 7 x 464 + 7 x 176.
  ASSERT_EQ(run_csv.size(), 1u + 3744 + 1120 + 3248 + 1232);
  EXPECT_EQ(run_csv[0],
            "model,experiment,phase,block,cue,v_net,alpha,block_in_phase,"
            "gamma,beta_e,beta_i,startalpha,lambda,subjects,seed");

  // Converting one file again gives that experiment's part of the run's CSV,
  // whose values are the run's exact means: the file's 15-digit texts are
  // those means rounded.
  const Outcome tidy = RunCli(dir.path(), {"tidy", FileName(2)});
  ASSERT_EQ(tidy.status, 0) << tidy.err;
  // Converting runs no simulation, so only the new file's name is printed, without a seed line.
  EXPECT_EQ(tidy.out, "PKH Kestrovane expt2.csv\n");
  const std::vector<std::string> one =
      Lines(ReadFile(dir / "PKH Kestrovane expt2.csv"));
  ASSERT_EQ(one.size(), 1u + 1120);
  // Brings a value from the run's CSV to the precision of the results file: it is printed with 15
  // significant digits and read back. Both sides of the later comparison are then read from
  // 15-digit texts, so they can be compared exactly, without a tolerance.
  const auto rounded_to_15 = [](const std::string& field) {
    char text[40];
    std::snprintf(text, sizeof text, "%.15g",
                  std::strtod(field.c_str(), nullptr));
    return std::strtod(text, nullptr);
  };
  // Splits at each comma and keeps empty cells, so that the column numbers hold on compound rows:
  // "a,,b" gives "a", "" and "b". What follows the last comma is added after the loop. Quoted
  // fields are not handled.
  const auto cells_of = [](const std::string& line) {
    std::vector<std::string> cells;
    std::size_t start = 0;
    for (std::size_t comma; (comma = line.find(',', start)) != line.npos;
         start = comma + 1) {
      cells.push_back(line.substr(start, comma - start));
    }
    cells.push_back(line.substr(start));
    return cells;
  };
  // Guards against a test that proves too little. If the run's CSV held the same rounded texts as
  // the file, the comparisons below would still pass; at least one value must differ in its text.
  bool any_digit_beyond_15 = false;
  for (std::size_t i = 1; i < one.size(); ++i) {
    const std::vector<std::string> from_file = cells_of(one[i]);
    const std::vector<std::string> from_run = cells_of(run_csv[3744 + i]);
    ASSERT_EQ(from_file.size(), from_run.size());
    for (std::size_t c = 0; c < from_file.size(); ++c) {
      // v_net and alpha (empty on a compound's row) as rounded; the rest,
      // the parameters and the seed among them, the same.
      if ((c != 5 && c != 6) || from_run[c].empty()) {
        ASSERT_EQ(from_file[c], from_run[c])
            << one[i] << " / " << run_csv[3744 + i];
        continue;
      }
      EXPECT_EQ(rounded_to_15(from_run[c]),
                std::strtod(from_file[c].c_str(), nullptr))
          << run_csv[3744 + i] << " / " << one[i];
      any_digit_beyond_15 |= from_file[c] != from_run[c];
    }
  }
  EXPECT_TRUE(any_digit_beyond_15);
}

TEST(RunnerTest, PicturesInTheFormatAskedForAndNothingOnAnUnusableSize) {
  TempDir dir;
  const Outcome run = RunCli(dir.path(), {"--seed", "5", "--subjects", "1",
                                          "--plot", "--format", "svg"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("PKH Kestrovane expt3.svg\n"), std::string::npos);
  EXPECT_TRUE(ReadFile(dir / "PKH Kestrovane expt3.svg").starts_with("<?xml"));
  // This draws from the results file the run above left in the folder, so that run has to come
  // first. The picture takes its name from the results file, with the ending of the format.
  const Outcome plot = RunCli(dir.path(), {"plot", "--format", "pdf", "--size",
                                           "17x11cm", FileName(2)});
  ASSERT_EQ(plot.status, 0) << plot.err;
  EXPECT_EQ(plot.out, "PKH Kestrovane expt2.pdf\n");
  EXPECT_TRUE(ReadFile(dir / "PKH Kestrovane expt2.pdf").starts_with("%PDF-"));

  TempDir empty;
  // The unit is wrong, not the shape of the value. It must be caught before the run begins, or
  // results files would already be there when the size is refused.
  const Outcome refused =
      RunCli(empty.path(), {"--seed", "5", "--plot", "--size", "17x11inch"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err,
            "pkhsim-cli: --size \"17x11inch\" must be WIDTHxHEIGHT in pixels "
            "(1600x1000) or in centimetres (17x11cm)\n");
  EXPECT_TRUE(empty.Entries().empty());
}

TEST(RunnerTest, PlotRefusesFilesThatAreNotResultsFiles) {
  TempDir dir;
  ASSERT_EQ(RunCli(dir.path(), {"--seed", "5", "--subjects", "1"}).status, 0);
  testing_support::WriteFile(dir / "bad.txt", "seed\t1\r\ngamma\tx\r\n");
  // The usable file stands between two that fail, which shows that a failure does not stop the
  // files after it. One failure is enough for status 1, even though a picture was made, and the
  // messages follow the order of the arguments.
  const Outcome plot =
      RunCli(dir.path(), {"plot", "bad.txt", FileName(4), "missing.txt"});
  EXPECT_EQ(plot.status, 1);
  EXPECT_EQ(plot.out, "PKH Kestrovane expt4.png\n");
  EXPECT_EQ(plot.err,
            "pkhsim-cli: \"bad.txt\" is not a results file: line 2: \"x\" is "
            "not a number\n"
            "pkhsim-cli: cannot read \"missing.txt\": No such file or "
            "directory\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "bad.png"));
  EXPECT_TRUE(std::filesystem::exists(dir / "PKH Kestrovane expt4.png"));
  // Without a file to draw, the command line itself is unusable, hence 2 and not 1.
  EXPECT_EQ(RunCli(dir.path(), {"plot"}).status, 2);
}

TEST(RunnerTest, HelpAndVersion) {
  TempDir dir;
  const Outcome help = RunCli(dir.path(), {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: pkhsim-cli [OPTION]..."));
  const Outcome version = RunCli(dir.path(), {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("pkhsim-cli "));
  // A command without these options would run the default design and write four files, so an empty
  // folder shows that both options end the program before any run.
  EXPECT_TRUE(dir.Entries().empty());
}

}  // namespace
}  // namespace pkhsim
