// What the runner's outputs land on: a device, a FIFO or standard output is
// written into and stays what it is; an output that would land on an input
// of the same command is refused before anything is run.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/cli_run.h"
#include "tests/support/temp_dir.h"

namespace pkhsim {
namespace {

using testing_support::FileName;
using testing_support::Outcome;
using testing_support::ReadFile;
using testing_support::RunCli;
using testing_support::ShellQuoted;
using testing_support::TempDir;
using testing_support::WriteFile;

const std::string kCli = ShellQuoted(PKHSIM_CLI_PATH);

// Runs the shell commands `command` in `dir`, for at most a minute; their
// exit status.
int Shell(const std::filesystem::path& dir, const std::string& command) {
  const std::string line = "cd " + ShellQuoted(dir.string()) +
                           " && LC_ALL=C timeout 60 sh -c " +
                           ShellQuoted(command);
  const int raw = std::system(line.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// A character device node with the numbers of /dev/null, made in `dir`;
// false where nodes cannot be made (not root).
bool MakeNullDevice(const std::filesystem::path& path) {
  return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
}

// As root, a device node in the place of each kind of output is written
// into, as /dev/null is, and stays a device node.
TEST(OutputTargetsTest, ADeviceNodeIsWrittenIntoNotReplaced) {
  TempDir dir;
  if (!MakeNullDevice(dir / "null")) GTEST_SKIP() << "device nodes need root";
  std::filesystem::create_directory(dir / "fit");
  ASSERT_TRUE(MakeNullDevice(dir / "fit" / "fit.csv"));
  WriteFile(dir / "observed.csv",
            "experiment,block,cue,value\r\n2,1,A,0.1\r\n");
  ASSERT_EQ(
      RunCli(dir.path(), {"sweep", "--gamma", "0.1,0.2", "--seed", "3",
                          "--shard", "1/1", "--out", "shard.csv", "--quiet"})
          .status,
      0);
  const std::vector<std::vector<std::string>> commands = {
      {"--seed", "7", "--subjects", "2", "--subject-curves", "null"},
      {"sweep", "--gamma", "0.1", "--seed", "3", "--out", "null"},
      {"sweep-merge", "--out", "null", "shard.csv"},
      {"fit", "--data", "observed.csv", "--free", "gamma", "--seed", "5",
       "--subjects", "2", "--starts", "1", "--max-evaluations", "3", "--out",
       "fit"},
  };
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const Outcome run = RunCli(dir.path(), args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::is_character_file(dir / "null"));
  }
  EXPECT_TRUE(std::filesystem::is_character_file(dir / "fit" / "fit.csv"));
  EXPECT_TRUE(std::filesystem::exists(dir / "fit" / "fit-predictions.csv"));
}

// A FIFO takes the bytes as its reader reads them, whole.
TEST(OutputTargetsTest, AFifoIsWrittenIntoForItsReader) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "curves").c_str(), 0600), 0);
  ASSERT_EQ(Shell(dir.path(), "cat curves > read.csv & " + kCli +
                                  " --seed 7 --subjects 2 --quiet "
                                  "--subject-curves curves; wait"),
            0);
  ASSERT_EQ(Shell(dir.path(), kCli + " --seed 7 --subjects 2 --quiet "
                                     "--subject-curves plain.csv"),
            0);
  EXPECT_TRUE(std::filesystem::is_fifo(dir / "curves"));
  EXPECT_EQ(ReadFile(dir / "read.csv"), ReadFile(dir / "plain.csv"));
}

// Standard output as --out, for an ordinary user too: a pipe takes the
// table; a file it is redirected to, opened to add to it, keeps what it
// held before.
TEST(OutputTargetsTest, StandardOutputTakesTheTable) {
  std::string as_user;
  if (geteuid() == 0) {
    as_user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    if (std::system((as_user + "test -x " + kCli).c_str()) != 0) {
      GTEST_SKIP() << "cannot drop root";
    }
  }
  TempDir dir;
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0777));
  const std::string sweep =
      kCli + " sweep --gamma 0.1,0.2 --seed 3 --quiet --out ";
  ASSERT_EQ(Shell(dir.path(), as_user + sweep + "table.csv"), 0);
  const std::string table = ReadFile(dir / "table.csv");
  ASSERT_FALSE(table.empty());
  ASSERT_EQ(
      Shell(dir.path(), as_user + sweep + "/dev/stdout | cat > piped.csv"), 0);
  EXPECT_TRUE(ReadFile(dir / "piped.csv") == table);
  WriteFile(dir / "log.txt", "kept\n");
  ASSERT_EQ(Shell(dir.path(), as_user + sweep + "/dev/stdout >> log.txt"), 0);
  EXPECT_TRUE(ReadFile(dir / "log.txt") == "kept\n" + table);
  // Through /dev/fd too, where the seed and the table's name follow it.
  ASSERT_EQ(Shell(dir.path(), as_user + kCli +
                                  " sweep --gamma 0.1,0.2 --seed 3 --out "
                                  "/dev/fd/1 > whole.txt"),
            0);
  EXPECT_TRUE(ReadFile(dir / "whole.txt") == table + "seed 3\n/dev/fd/1\n");
}

// An output on an input of the same command, by any name, is refused
// before anything is run; the input is left as it was.
TEST(OutputTargetsTest, AnOutputNeverLandsOnAnInput) {
  TempDir dir;
  const std::string design = ReadFile(std::filesystem::path(PKHSIM_SOURCE_DIR) /
                                      "designs" / "blocking.design");
  WriteFile(dir / "d.design", design);
  std::filesystem::create_symlink("d.design", dir / "same.design");
  const std::string data = "experiment,block,cue,value\r\n2,1,A,0.1\r\n";
  std::filesystem::create_directory(dir / "out");
  WriteFile(dir / "out" / "fit.csv", data);
  WriteFile(dir / "fit-predictions.csv", data);
  WriteFile(dir / FileName(2), "an earlier run's");
  const std::vector<std::string> fit = {"fit",    "--free", "gamma",
                                        "--seed", "5",      "--data"};
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--seed", "7", "--subject-curves", FileName(2)},
       "--subject-curves \"" + FileName(2) + "\" is the results file \"" +
           FileName(2) + "\"; give it another name"},
      {{"--seed", "7", "--tidy", "--subject-curves", "PKH Kestrovane.csv"},
       "--subject-curves \"PKH Kestrovane.csv\" is the tidy CSV \"PKH "
       "Kestrovane.csv\"; give it another name"},
      {{"--seed", "7", "--design", "d.design", "--subject-curves",
        "same.design"},
       "--subject-curves \"same.design\" is the design file \"d.design\"; "
       "give it another name"},
      {{"sweep", "--gamma", "0.1", "--design", "d.design", "--out",
        "same.design"},
       "sweep: --out \"same.design\" is the design file \"d.design\"; give "
       "the table another name"},
      {{"fit", "--free", "gamma", "--data", "out/fit.csv", "--out", "out"},
       "the fit's table \"out/fit.csv\" is the data file \"out/fit.csv\"; "
       "give --out another folder"},
      {{"fit", "--free", "gamma", "--data", "fit-predictions.csv"},
       "the fit's predictions \"fit-predictions.csv\" is the data file "
       "\"fit-predictions.csv\"; give --out another folder"},
  };
  const std::set<std::string> before = dir.Entries();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    const Outcome run = RunCli(dir.path(), c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "pkhsim-cli: " + c.err + "\n");
    EXPECT_EQ(dir.Entries(), before);
  }
  EXPECT_EQ(ReadFile(dir / "d.design"), design);
  EXPECT_EQ(ReadFile(dir / "out" / "fit.csv"), data);
  EXPECT_EQ(ReadFile(dir / "fit-predictions.csv"), data);
  EXPECT_EQ(ReadFile(dir / FileName(2)), "an earlier run's");

  // Converting files: the CSV of one would replace another it reads.
  ASSERT_EQ(
      RunCli(dir.path(), {"--seed", "7", "--quiet", "--out", "run"}).status, 0);
  const std::filesystem::path results = dir / "run" / FileName(1);
  std::filesystem::path csv = results;
  csv.replace_extension(".csv");
  WriteFile(csv, "kept");
  const Outcome tidy =
      RunCli(dir.path(), {"tidy", results.string(), csv.string()});
  EXPECT_EQ(tidy.status, 1);
  EXPECT_NE(tidy.err.find("pkhsim-cli: cannot write \"" + csv.string() +
                          "\": it is the results file \"" + csv.string() +
                          "\", which this command reads\n"),
            std::string::npos)
      << tidy.err;
  EXPECT_EQ(ReadFile(csv), "kept");
}

}  // namespace
}  // namespace pkhsim
