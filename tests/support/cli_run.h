#ifndef PKHSIM_TESTS_SUPPORT_CLI_RUN_H_
#define PKHSIM_TESTS_SUPPORT_CLI_RUN_H_

// Runs the built pkhsim-cli as a user would, from a shell.

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace pkhsim::testing_support {

// What a run of the runner printed, and its exit status.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

inline std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Runs the built runner (PKHSIM_CLI_PATH) in `dir` with `args` and the
// environment prefix `env` (e.g. "LC_ALL=C").
inline Outcome RunCli(const std::filesystem::path& dir,
                      const std::vector<std::string>& args,
                      const std::string& env = "LC_ALL=C") {
  const TempDir capture_dir;
  const std::filesystem::path capture = capture_dir / "capture";
  std::string command = "cd " + ShellQuoted(dir.string()) + " && env " + env +
                        " " + ShellQuoted(PKHSIM_CLI_PATH);
  for (const std::string& arg : args) {
    command += ' ';
    command += ShellQuoted(arg);
  }
  command += " >" + ShellQuoted(capture.string() + ".out") + " 2>" +
             ShellQuoted(capture.string() + ".err");
  const int raw = std::system(command.c_str());
  Outcome outcome{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1,
                  ReadFile(capture.string() + ".out"),
                  ReadFile(capture.string() + ".err")};
  return outcome;
}

inline std::string FileName(int experiment, const char* prefix = "PKH") {
  return std::string(prefix) + " Kestrovane expt" + std::to_string(experiment) +
         ".txt";
}

inline std::set<std::string> AllFourFiles(const char* prefix = "PKH") {
  return {FileName(1, prefix), FileName(2, prefix), FileName(3, prefix),
          FileName(4, prefix)};
}

}  // namespace pkhsim::testing_support

#endif  // PKHSIM_TESTS_SUPPORT_CLI_RUN_H_
