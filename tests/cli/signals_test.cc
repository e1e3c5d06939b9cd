// SIGINT, SIGTERM and SIGHUP in the middle of a run: the runner stops, ends
// by that signal, and leaves only complete results files, never a temporary
// one.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "output/results_reader.h"
#include "tests/support/cli_run.h"
#include "tests/support/temp_dir.h"

namespace pkhsim {
namespace {

using testing_support::FileName;
using testing_support::ReadFile;
using testing_support::TempDir;

class SignalsTest : public ::testing::TestWithParam<int> {};

TEST_P(SignalsTest, StopsTheRunAndLeavesOnlyCompleteFiles) {
  const int signal = GetParam();
  TempDir dir;
  const std::string err = (dir / "err").string();
  // Slow enough that the signal comes while later experiments run.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    if (!freopen(err.c_str(), "w", stderr) ||
        !freopen("/dev/null", "w", stdout))
      _exit(127);
    execl(PKHSIM_CLI_PATH, PKHSIM_CLI_PATH, "--seed", "9", "--subjects",
          "60000", "--threads", "2", static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!std::filesystem::exists(dir / FileName(1)) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(kill(pid, signal), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), signal);
  EXPECT_EQ(ReadFile(dir / "err"), std::string("pkhsim-cli: stopped by SIG") +
                                       sigabbrev_np(signal) + "\n");

  // Experiment 1's file is there, and whatever else is there is a whole
  // results file.
  std::filesystem::remove(dir / "err");
  const int rows[] = {312, 160, 464, 176};
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    int experiment = 0;
    for (int e = 1; e <= 4; ++e) {
      if (name == FileName(e)) experiment = e;
    }
    ASSERT_NE(experiment, 0) << "left behind: " << name;
    EXPECT_EQ(ReadResultsFile(entry.path()).rows, rows[experiment - 1]) << name;
    ++files;
  }
  EXPECT_GE(files, 1);
  EXPECT_LT(files, 4);
}

INSTANTIATE_TEST_SUITE_P(EachSignal, SignalsTest,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

}  // namespace
}  // namespace pkhsim
