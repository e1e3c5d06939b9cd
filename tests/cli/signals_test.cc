// SIGINT, SIGTERM and SIGHUP in the middle of a run: the runner stops, says
// which signal stopped it, ends by that signal, and leaves nothing of the
// experiment it was on, not even a temporary file. (That a stop still hands
// over the experiments complete before it, the engine's tests show.)

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/cli_run.h"
#include "tests/support/sanitizers.h"
#include "tests/support/temp_dir.h"

namespace pkhsim {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

// Whether the main thread of process `pid` blocks `signal` as the runner
// blocks it, as its status in /proc tells. A sanitizer's runtime blocks
// every signal for a moment while it starts a thread of its own, and
// unblocks them again: a mask that holds SIGUSR2 too is not the runner's.
bool Blocks(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigBlk:", 0) == 0) {
      const std::uint64_t mask = std::stoull(line.substr(7), nullptr, 16);
      const auto blocked = [mask](int s) {
        return ((mask >> (s - 1)) & 1) != 0;
      };
      return blocked(signal) && !blocked(SIGUSR2);
    }
  }
  return false;
}

// Whether process `pid` holds open a file in `dir` other than those named
// `known`: a temporary file, named or not ("#1234 (deleted)").
bool HoldsANewFileIn(pid_t pid, const std::filesystem::path& dir,
                     const std::set<std::string>& known) {
  std::error_code error;
  for (const auto& fd : std::filesystem::directory_iterator(
           "/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::filesystem::path target =
        std::filesystem::read_symlink(fd.path(), error);
    if (!error && target.parent_path() == dir &&
        known.count(target.filename().string()) == 0) {
      return true;
    }
  }
  return false;
}

// Sends `signal` to the runner `pid`, which must end by that signal saying
// so on its stderr, the file `err`.
void ExpectStoppedBy(int signal, pid_t pid, const std::filesystem::path& err) {
  int status = 0;
  ASSERT_EQ(kill(pid, signal), 0);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), signal);
  EXPECT_EQ(ReadFile(err), std::string("pkhsim-cli: stopped by SIG") +
                               sigabbrev_np(signal) + "\n");
}

class SignalsTest : public ::testing::TestWithParam<int> {};

TEST_P(SignalsTest, StopsTheRunAndLeavesNothingOfTheExperimentUnderWay) {
#if defined(PKHSIM_THREAD_SANITIZER)
  // Its runtime takes signals into handlers of its own and changes when
  // and on which thread they arrive, which is what this test is about.
  GTEST_SKIP() << "the thread sanitizer changes how signals are delivered";
#endif
  const int signal = GetParam();
  TempDir dir;
  TempDir logs;
  const std::string err = (logs / "err").string();
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Unblocked here, so that the runner's own blocking of the signal is
    // what the parent sees.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    if (!freopen(err.c_str(), "w", stderr) ||
        !freopen("/dev/null", "w", stdout))
      _exit(127);
    // Hours of work on any machine: the run is under way, its first
    // experiment unfinished, whenever the signal comes.
    execl(PKHSIM_CLI_PATH, PKHSIM_CLI_PATH, "--seed", "9", "--subjects",
          "2000000000", "--threads", "2", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The runner blocks the termination signals before it starts the run, and
  // from then on takes one as a request to stop; sent earlier, the signal
  // would end it at once, saying nothing.
  int status = 0;
  while (!Blocks(pid, signal)) {
    ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0)
        << "ended before it could be signalled: " << ReadFile(err);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ExpectStoppedBy(signal, pid, err);
  EXPECT_EQ(dir.Entries(), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(EachSignal, SignalsTest,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

// A fit stopped in its first evaluation: nothing written beside its data.
TEST(FitSignalsTest, StopsTheFitAndWritesNothing) {
  TempDir dir;
  TempDir logs;
  const std::string err = (logs / "err").string();
  testing_support::WriteFile(dir / "observed.csv",
                             "experiment,block,cue,value\r\n2,1,A,0.1\r\n");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    if (!freopen(err.c_str(), "w", stderr) ||
        !freopen("/dev/null", "w", stdout))
      _exit(127);
    // Each evaluation hours of work.
    execl(PKHSIM_CLI_PATH, PKHSIM_CLI_PATH, "fit", "--data", "observed.csv",
          "--free", "gamma", "--seed", "9", "--subjects", "2000000000",
          "--threads", "2", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (!Blocks(pid, SIGINT)) {
    ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0)
        << "ended before it could be signalled: " << ReadFile(err);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ExpectStoppedBy(SIGINT, pid, err);
  EXPECT_EQ(dir.Entries(), std::set<std::string>{"observed.csv"});
}

// FNV-1a, 64 bits, in hexadecimal: the checksum a shard's last line holds.
std::string Fnv1a(const std::string& bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : bytes) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  }
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx",
                static_cast<unsigned long long>(hash));
  return digits;
}

// A merge of shards large enough to be under way when the signal comes,
// stopped by each signal: nothing written, no temporary file, the signal's
// status.
TEST(MergeSignalsTest, StopsTheMergeAndWritesNothing) {
  TempDir dir;
  TempDir logs;
  const std::string err = (logs / "err").string();
  // 64 shards of one point each, 2 MiB of rows apiece.
  constexpr int kShards = 64;
  std::vector<std::string> args = {PKHSIM_CLI_PATH, "sweep-merge", "--out",
                                   "merged.csv"};
  const std::string header =
      "point,model,gamma,beta_e,beta_i,startalpha,lambda,subjects,seed,"
      "experiment,phase,block,cue,v_net,alpha\r\n";
  for (int k = 1; k <= kShards; ++k) {
    const std::string n = std::to_string(k);
    const std::string row = n + ",PKH,0.5,0.1,0.1,0.5,1,1,1,1,1,1,A," +
                            std::string(80, '1') + ",0.5\r\n";
    std::string rows;
    const std::size_t count = (2u << 20) / row.size();
    for (std::size_t r = 0; r < count; ++r) rows += row;
    const std::string name = "shard-" + n + ".csv";
    testing_support::WriteFile(
        dir / name,
        "# pkhsim sweep shard " + n + " of 64: points " + n + " to " + n +
            " of 64; seed 1; grid 0123456789abcdef; "
            "pkhsim 1.0\r\n" +
            header + rows + "# end of shard: " + std::to_string(count) +
            " rows; checksum " + Fnv1a(rows) + "\r\n");
    args.push_back(name);
  }
  const std::set<std::string> shards = dir.Entries();
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sigabbrev_np(signal));
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (chdir(dir.path().c_str()) != 0) _exit(127);
      if (!freopen(err.c_str(), "w", stderr) ||
          !freopen("/dev/null", "w", stdout))
        _exit(127);
      execv(PKHSIM_CLI_PATH, argv.data());
      _exit(127);
    }
    // Under way once it holds its temporary table: the shards' labels are
    // read and the rows are being copied.
    int status = 0;
    while (!HoldsANewFileIn(pid, dir.path(), shards)) {
      ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0)
          << "ended before it could be signalled: " << ReadFile(err);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ExpectStoppedBy(signal, pid, err);
    EXPECT_EQ(dir.Entries(), shards);
  }
}

// A sweep killed outright while its table is being written: nothing is
// left in the folder, not even a hidden temporary file.
TEST(KillTest, AKilledSweepLeavesNoTemporaryFile) {
  TempDir dir;
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    if (!freopen("/dev/null", "w", stderr) ||
        !freopen("/dev/null", "w", stdout))
      _exit(127);
    // Hours of work: the table is begun, its first point unfinished.
    execl(PKHSIM_CLI_PATH, PKHSIM_CLI_PATH, "sweep", "--gamma", "0.1,0.2",
          "--subjects", "2000000000", "--threads", "2", "--seed", "3",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (!HoldsANewFileIn(pid, dir.path(), {})) {
    ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "ended early";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(dir.Entries(), std::set<std::string>{});
}

}  // namespace
}  // namespace pkhsim
