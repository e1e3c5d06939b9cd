// Parameters at and beyond the edges: every run completes, with infinities
// and not-a-number where the strengths overflow, or fails with the clear
// error its entry deserves. Nothing crashes or hangs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/cli_run.h"
#include "tests/support/temp_dir.h"

namespace pkhsim {
namespace {

using testing_support::AllFourFiles;
using testing_support::FileName;
using testing_support::ReadFile;
using testing_support::RunCli;
using testing_support::TempDir;

// The data rows of a results file: what follows its title line.
std::string Body(const std::string& text) {
  const auto title = text.find("\r\n\r\n\r\n");
  return text.substr(text.find('\r', title + 6) + 1);
}

TEST(ExtremeParametersTest, RunsCompleteOrFailAsTheyShould) {
  const struct {
    std::vector<std::string> args;
    int status;
    const char* err;      // the whole of stderr
    const char* in_body;  // a text the first file's rows hold, if any
  } cases[] = {
      {{"--gamma", "0", "--beta_e", "0", "--beta_i", "0", "--startalpha", "0",
        "--lambda", "0"},
       0,
       "",
       "1\t0\t0\t0\t0\t0\t0\t0\t0\t\t0\t0\t0\t0\t0\t0\t0\t0\t\t0\t0\t0\t0\r"},
      {{"--gamma", "-1", "--beta_e", "-0.5", "--beta_i", "-2", "--startalpha",
        "-3", "--lambda", "-7"},
       0,
       "",
       nullptr},
      {{"--beta_e", "1e30", "--beta_i", "1e30", "--startalpha", "1e30",
        "--lambda", "1e9", "--gamma", "1"},
       0,
       "",
       "inf"},
      {{"--beta_e", "3.4028235e38", "--startalpha", "3.4028235e38", "--lambda",
        "1e9"},
       0,
       "",
       "nan"},
      {{"--gamma", "1"}, 0, "", nullptr},
      {{"--startalpha", "0"}, 0, "", nullptr},
      {{"--lambda", "2147483520"}, 0, "", nullptr},  // the largest that fits
      {{"--lambda", "-2147483648"}, 0, "", nullptr},
      // 2147483647 has no single-precision form; it becomes 2^31.
      {{"--lambda", "2147483647"},
       1,
       "pkhsim-cli: lambda 2147483648 is too large for a whole number\n",
       nullptr},
      {{"--lambda", "-2147483904"},
       1,
       "pkhsim-cli: lambda -2147483904 is too large for a whole number\n",
       nullptr},
      {{"--lambda", "3.4e38"},
       1,
       "pkhsim-cli: lambda 3.4e+38 is too large for a whole number\n",
       nullptr},
      {{"--gamma", "3.5e38"},
       2,
       "pkhsim-cli: --gamma \"3.5e38\" is beyond single precision\n",
       nullptr},
      {{"--subjects", "0"}, 0, "", nullptr},
      {{"--subjects", "-5"}, 0, "", nullptr},
      {{"--subjects", "2147483648"},
       2,
       "pkhsim-cli: --subjects \"2147483648\" is beyond the whole-number "
       "range\n",
       nullptr},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += arg + " ";
    SCOPED_TRACE(shown);
    TempDir dir;
    std::vector<std::string> args = c.args;
    if (args[0] != "--subjects") {
      args.insert(args.end(), {"--subjects", "1"});
    }
    args.insert(args.end(), {"--seed", "11", "--quiet"});
    const auto outcome = RunCli(dir.path(), args);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.err, c.err);
    if (c.status != 0) {
      EXPECT_TRUE(dir.Entries().empty());
      continue;
    }
    ASSERT_EQ(dir.Entries(), AllFourFiles());
    if (c.in_body != nullptr) {
      EXPECT_NE(Body(ReadFile(dir / FileName(1))).find(c.in_body),
                std::string::npos);
    }
  }
}

}  // namespace
}  // namespace pkhsim
