// The runner's fit: its files and summary for data of a shipped design,
// the same bytes twice, data and command lines it refuses with nothing
// written, and the checks of trust.

#include <gtest/gtest.h>

#include <set>
#include <sstream>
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
using testing_support::WriteFile;

// The tidy CSV of a run of the blocking design (gamma 0.05, beta_e 0.1,
// seed 7) reshaped into data: experiment, block, cue, value (its v_net)
// and a sem of 0.05.
void WriteBlockingData(const TempDir& dir) {
  ASSERT_EQ(RunCli(dir.path(),
                   {"--design", "blocking", "--seed", "7", "--gamma", "0.05",
                    "--beta_e", "0.1", "--tidy", "--quiet", "--out", "."})
                .status,
            0);
  std::string data = "experiment,block,cue,value,sem\r\n";
  const std::vector<std::string> lines =
      CrLfLines(ReadFile(dir / "PKH Blocking.csv"));
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // model,experiment,phase,block,cue,v_net,...
    std::vector<std::string> f;
    std::istringstream cells(lines[i]);
    for (std::string cell; std::getline(cells, cell, ',');) f.push_back(cell);
    data += f[1] + "," + f[3] + "," + f[4] + "," + f[5] + ",0.05\r\n";
  }
  WriteFile(dir / "observed.csv", data);
  for (const char* name : {"PKH Blocking.csv", "PKH Blocking Blocking.txt",
                           "PKH Blocking Control.txt"}) {
    std::filesystem::remove(dir / name);
  }
}

const std::vector<std::string> kFitBoth = {
    "fit",      "--data",   "observed.csv", "--free", "gamma,beta_e",
    "--design", "blocking", "--seed",       "7",      "--model",
    "PKH,PKH+"};

TEST(FitTest, WritesTheTablePredictionsFilesAndPicturesAndNamesTheBetterRule) {
  const TempDir dir;
  WriteBlockingData(dir);
  const Outcome run = RunCli(dir.path(), kFitBoth);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.out.starts_with("seed 7\nPKH   gamma 0.05  beta_e 0.1  "))
      << run.out;
  EXPECT_NE(run.out.find("\nPKH fits better by AIC, by "), std::string::npos)
      << run.out;
  EXPECT_TRUE(run.out.ends_with(
      "fit.csv\nfit-predictions.csv\nPKH Blocking Blocking.txt\n"
      "PKH Blocking Control.txt\nfit-Blocking.png\nfit-Control.png\n"))
      << run.out;
  EXPECT_EQ(dir.Entries(),
            (std::set<std::string>{
                "observed.csv", "fit.csv", "fit-predictions.csv",
                "PKH Blocking Blocking.txt", "PKH Blocking Control.txt",
                "fit-Blocking.png", "fit-Control.png"}));
  const std::vector<std::string> table = CrLfLines(ReadFile(dir / "fit.csv"));
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0],
            "model,gamma,beta_e,beta_i,startalpha,lambda,subjects,seed,"
            "response_a,response_b,sigma,sse,nll,aic,bic,evaluations");
  EXPECT_TRUE(table[1].starts_with("PKH,")) << table[1];
  EXPECT_TRUE(table[2].starts_with("PKH+,")) << table[2];
  // 31 blocks of the group Blocking's 2 cues (A, X) and of Control's 3 (A,
  // B, X), each with the reported compound AX, once per rule.
  EXPECT_EQ(CrLfLines(ReadFile(dir / "fit-predictions.csv")).size(),
            1u + 2 * (31 * 3 + 31 * 4));

  // The results files are the better rule's, its parameters written alike
  // (seven significant digits).
  std::vector<std::string> best;
  std::istringstream cells(table[1]);
  for (std::string cell; std::getline(cells, cell, ',');) best.push_back(cell);
  EXPECT_TRUE(ReadFile(dir / "PKH Blocking Control.txt")
                  .starts_with("seed\t7\r\ngamma\t" + best[1] + "\r\nbeta_e\t" +
                               best[2] + "\r\n"));

  const TempDir again;
  WriteBlockingData(again);
  ASSERT_EQ(RunCli(again.path(), kFitBoth).status, 0);
  for (const char* name : {"fit.csv", "fit-predictions.csv",
                           "PKH Blocking Blocking.txt", "fit-Control.png"}) {
    EXPECT_EQ(ReadFile(again / name), ReadFile(dir / name)) << name;
  }
}

TEST(FitTest, DataOrCommandLinesItCannotUseWriteNothing) {
  const TempDir dir;
  WriteFile(dir / "bad.csv",
            "experiment,block,cue,value\r\nBlocking,1,A,0.1\r\n"
            "Blocking,32,A,0.1\r\n");
  WriteFile(dir / "good.csv", "experiment,block,cue,value\r\n2,1,A,0.1\r\n");
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"fit", "--data", "bad.csv", "--free", "gamma", "--design", "blocking"},
       "pkhsim-cli: bad.csv:3:10: block \"32\": must be a block from 1 to 31 "
       "of group Blocking\n"},
      {{"fit", "--data", "missing.csv", "--free", "gamma"},
       "pkhsim-cli: missing.csv: No such file or directory\n"},
      {{"fit", "--free", "gamma"}, "pkhsim-cli: fit needs --data FILE\n"},
      {{"fit", "--data", "good.csv"},
       "pkhsim-cli: fit needs --free, the parameters to fit (gamma, beta_e, "
       "beta_i, startalpha, lambda)\n"},
      {{"fit", "--data", "good.csv", "--free", "gamma,subjects"},
       "pkhsim-cli: --free \"gamma,subjects\" names \"subjects\", not a "
       "parameter that can be fitted (gamma, beta_e, beta_i, startalpha, "
       "lambda)\n"},
      {{"fit", "--data", "good.csv", "--free", "gamma,gamma"},
       "pkhsim-cli: --free \"gamma,gamma\" names \"gamma\" twice\n"},
      {{"fit", "--data", "good.csv", "--free", "gamma", "--bounds",
        "beta_e=0:1"},
       "pkhsim-cli: --bounds \"beta_e=0:1\" bounds \"beta_e\", which --free "
       "does not name\n"},
      {{"fit", "--data", "good.csv", "--free", "gamma", "--bounds",
        "gamma=1:0.5"},
       "pkhsim-cli: --bounds \"gamma=1:0.5\" gives \"gamma\" bounds that are "
       "not two numbers, lower below upper\n"},
      {{"fit", "--data", "good.csv", "--free", "gamma", "--response", "probit"},
       "pkhsim-cli: --response \"probit\" must be identity, linear or "
       "logistic\n"},
      {{"fit", "--data", "good.csv", "--free", "gamma", "--model", "PKH,PKH"},
       "pkhsim-cli: --model \"PKH,PKH\" names one rule twice\n"},
      {{"fit", "--data", "good.csv", "--free", "gamma", "--starts", "0"},
       "pkhsim-cli: --starts \"0\" must be a whole number from 1 to 1000\n"},
  };
  for (const auto& c : cases) {
    const Outcome run = RunCli(dir.path(), c.args);
    EXPECT_EQ(run.status, 2) << c.err;
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(dir.Entries(), (std::set<std::string>{"bad.csv", "good.csv"}));
}

TEST(FitTest, RecoverFitsDataOfTheGivenParametersAndWritesNothing) {
  // Experiment 2 shuffles its trials, so another seed gives other data.
  const TempDir dir;
  std::string data = "experiment,block,cue,value\r\n";
  for (const char* cue : {"A", "X"}) {
    for (int block = 10; block <= 160; block += 10) {
      data += "2," + std::to_string(block) + "," + cue + ",0\r\n";
    }
  }
  WriteFile(dir / "shape.csv", data);
  const Outcome run =
      RunCli(dir.path(), {"fit", "--data", "shape.csv", "--free", "beta_e",
                          "--beta_e", "0.02", "--seed", "5", "--recover"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(
      run.out.starts_with("PKH: simulated at seed 6, fitted at seed "
                          "5\n  beta_e  true 0.02  recovered 0.0"))
      << run.out;
  EXPECT_EQ(dir.Entries(), (std::set<std::string>{"shape.csv"}));

  const Outcome spread =
      RunCli(dir.path(), {"fit", "--data", "shape.csv", "--free", "beta_e",
                          "--seed", "99999", "--check-seeds", "2", "--quiet"});
  EXPECT_EQ(spread.status, 0) << spread.err;
  EXPECT_EQ(spread.out, "");
  const Outcome shown =
      RunCli(dir.path(), {"fit", "--data", "shape.csv", "--free", "beta_e",
                          "--seed", "99999", "--check-seeds", "2"});
  // After the fit's summary, before the files.
  EXPECT_NE(shown.out.find(" evaluations)\nPKH over seeds 99999 to 2:\n"
                           "  beta_e  mean "),
            std::string::npos)
      << shown.out;
}

}  // namespace
}  // namespace pkhsim
