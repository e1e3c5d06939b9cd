// Paths and files that cannot be used, and standard output that cannot be
// written: each is one line on stderr naming it, the documented exit status,
// and no file left behind.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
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
using testing_support::ShellQuoted;
using testing_support::TempDir;
using testing_support::WriteFile;

// Runs the runner in `dir` through the shell with `args` (already quoted)
// and `redirect` for its stdout; stderr and the status come back.
Outcome RunWithStdout(const std::filesystem::path& dir, const std::string& args,
                      const std::string& redirect) {
  // Stderr is captured outside `dir`, so the capture file does not appear among the files a test
  // finds there.
  const TempDir capture;
  const std::string command = "cd " + ShellQuoted(dir.string()) +
                              " && LC_ALL=C " + ShellQuoted(PKHSIM_CLI_PATH) +
                              " " + args + " " + redirect + " 2>" +
                              ShellQuoted((capture / "err").string());
  // std::system returns a wait status, not an exit code, so it has to be unpacked. An abnormal end
  // becomes -1, which matches no expected status. The output is left empty because `redirect` has
  // taken stdout elsewhere.
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, "",
          ReadFile(capture / "err")};
}

// The prefix that runs a command as the unprivileged user `nobody`, or
// empty when that cannot be done here.
std::string AsNobody() {
  // An empty result has two meanings: the process isn't root, so nothing needs dropping, or root
  // cannot be dropped. A caller tells them apart by checking geteuid() again.
  if (geteuid() != 0) return "";
  const std::string probe =
      "setpriv --reuid=65534 --regid=65534 --clear-groups test -x " +
      ShellQuoted(PKHSIM_CLI_PATH) + " 2>/dev/null";
  if (std::system(probe.c_str()) != 0) return "";
  return "setpriv --reuid=65534 --regid=65534 --clear-groups";
}

TEST(HostileInputsTest, OutPathsWhoseStatusCannotBeRead) {
  TempDir dir;
  // Two links that point at each other, so resolving either one goes round until the system gives
  // up.
  std::filesystem::create_symlink("loop2", dir / "loop1");
  std::filesystem::create_symlink("loop1", dir / "loop2");
  // Longer than Linux permits for a single name (255 bytes) or a whole path (4096).
  const std::string too_long(4426, 'a');
  WriteFile(dir / "plain", "a file");
  // Each `reason` begins with the quotation mark that closes the path, because one message
  // continues with a colon and another with plain words.
  const struct {
    std::string out;
    std::string reason;
  } cases[] = {
      {"loop1", "\": Too many levels of symbolic links"},
      {too_long, "\": File name too long"},
      {"plain", "\" is not a directory"},
      {"plain/below", "\": Not a directory"},
      {"missing/below",
       "\": cannot make the directory: No such file or directory"},
  };
  for (const auto& c : cases) {
    // The trace is cut to 20 characters so that the overlong path does not flood a failure report.
    SCOPED_TRACE(c.out.substr(0, 20));
    const Outcome run = RunCli(dir.path(), {"--seed", "1", "--out", c.out});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "pkhsim-cli: --out \"" + c.out + c.reason + "\n");
    EXPECT_EQ(run.out, "");
  }
  // No directory `missing` either: the runner does not create the parents of an output path.
  EXPECT_EQ(dir.Entries(), (std::set<std::string>{"loop1", "loop2", "plain"}));
}

TEST(HostileInputsTest, OutBelowADirectoryWithoutSearchPermission) {
  const std::string nobody = AsNobody();
  // Skips only when root cannot be dropped. An ordinary user runs the test directly, since the
  // mode binds the owner as well.
  if (geteuid() == 0 && nobody.empty()) GTEST_SKIP() << "cannot drop root";
  TempDir dir;
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0777));
  std::filesystem::create_directories(dir / "locked" / "inside");
  // 0600 lacks the execute bit, which on a directory is the permission to look up names inside it.
  std::filesystem::permissions(dir / "locked", std::filesystem::perms(0600));
  const Outcome run =
      RunCli(dir.path(), {"--seed", "1", "--out", "locked/inside"},
             "LC_ALL=C " + nobody);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "pkhsim-cli: --out \"locked/inside\": Permission denied\n");
  // Search permission has to come back before the test itself, when not run as root, can look
  // inside.
  std::filesystem::permissions(dir / "locked", std::filesystem::perms(0700));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "locked" / "inside"));
}

TEST(HostileInputsTest, ReadersTakeOnlyRegularFilesOfAResultsFilesSize) {
  TempDir dir;
  // No process writes to this FIFO, so a plain blocking open for reading would wait forever. The
  // reader must find out what kind of file it has first.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder");
  // Sparse: a gigabyte that takes no room.
  {
    WriteFile(dir / "huge.txt", "");
    std::filesystem::resize_file(dir / "huge.txt", 1u << 30);
  }
  // Taken from the program's own function, so the test follows if the limit changes. One byte more
  // is the smallest size that must be refused.
  const std::size_t limit = LargestResultsFileSize();
  WriteFile(dir / "big.txt", std::string(limit + 1, 'x'));
  const std::string too_large =
      "larger than any results file can be (at most " + std::to_string(limit) +
      " bytes)";
  const struct {
    std::string file;
    std::string problem;
  } cases[] = {
      {"/dev/zero", "not a regular file but a character device"},
      {"fifo", "not a regular file but a FIFO"},
      {"folder", "not a regular file but a directory"},
      {"huge.txt", too_large},
      {"big.txt", too_large},
      {"missing.txt", "No such file or directory"},
  };
  for (const char* command : {"tidy", "plot"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(command) + " " + c.file);
      // A hang ends after 60 seconds with timeout's status 124, which fails the check for 1
      // instead of stalling the suite.
      const Outcome run =
          RunCli(dir.path(), {command, c.file}, "LC_ALL=C timeout 60");
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "pkhsim-cli: cannot read \"" + c.file +
                             "\": " + c.problem + "\n");
      EXPECT_EQ(run.out, "");
    }
  }
  EXPECT_EQ(dir.Entries(),
            (std::set<std::string>{"big.txt", "fifo", "folder", "huge.txt"}));
}

TEST(HostileInputsTest, LostStandardOutputIsAFailure) {
  TempDir dir;
  // Makes the results file that the `tidy` case below reads; without it that case would fail for a
  // missing input, not for lost output.
  ASSERT_EQ(RunCli(dir.path(), {"--seed", "3", "--subjects", "1"}).status, 0);
  // Quoted here because RunWithStdout passes its arguments to the shell as they are, and the name
  // holds spaces.
  const std::string results = ShellQuoted("PKH Kestrovane expt2.txt");
  const struct {
    std::string args;
    std::string redirect;
    std::string reason;
  } cases[] = {
      {"--seed 42", ">/dev/full", "No space left on device"},
      {"--seed 42", ">&-", "Bad file descriptor"},
      {"--help", ">/dev/full", "No space left on device"},
      {"--version", ">&-", "Bad file descriptor"},
      {"tidy " + results, ">/dev/full", "No space left on device"},
  };
  // /dev/full accepts the open and refuses the write, while >&- starts the runner with stdout
  // closed. In both cases the loss must reach the exit status.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args + " " + c.redirect);
    const Outcome run = RunWithStdout(dir.path(), c.args, c.redirect);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "pkhsim-cli: write error: " + c.reason + "\n");
  }
  // With nothing to print, nothing is lost.
  EXPECT_EQ(RunWithStdout(dir.path(), "--seed 42 --quiet", ">/dev/full").status,
            0);
}

}  // namespace
}  // namespace pkhsim
