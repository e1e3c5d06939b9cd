// The runner's fit: its files and summary for data of a shipped design,
// the same bytes twice, data and command lines it refuses with nothing
// written, and the checks of trust.

#include <gtest/gtest.h>

#include <algorithm>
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
// seed 7, and `more` options) reshaped into data: experiment, block, cue,
// value (its v_net) and a sem of 0.05.
void WriteBlockingData(const TempDir& dir,
                       const std::vector<std::string>& more = {}) {
  std::vector<std::string> run = {"--design", "blocking", "--seed",   "7",
                                  "--gamma",  "0.05",     "--beta_e", "0.1",
                                  "--tidy",   "--quiet",  "--out",    "."};
  // The extra options go last, after the fixed ones, so a caller can add a parameter such as
  // --lambda 3 to the data.
  run.insert(run.end(), more.begin(), more.end());
  // A failed ASSERT ends this helper alone and not the test that called it; the caller goes on
  // without observed.csv.
  ASSERT_EQ(RunCli(dir.path(), run).status, 0);
  std::string data = "experiment,block,cue,value,sem\r\n";
  const std::vector<std::string> lines =
      CrLfLines(ReadFile(dir / "PKH Blocking.csv"));
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // model,experiment,phase,block,cue,v_net,...
    std::vector<std::string> f;
    std::istringstream cells(lines[i]);
    for (std::string cell; std::getline(cells, cell, ',');) f.push_back(cell);
    // The phase, f[2], is left out, so the block number alone has to place a row. Fields 1, 3, 4
    // and 5 are the group, block, cue and v_net, copied as text so that no digit is lost.
    data += f[1] + "," + f[3] + "," + f[4] + "," + f[5] + ",0.05\r\n";
  }
  WriteFile(dir / "observed.csv", data);
  // The run's own files are taken away so that a test can list the folder and find the data and
  // what the fit wrote. They also bear names that the fit uses itself.
  for (const char* name : {"PKH Blocking.csv", "PKH Blocking Blocking.txt",
                           "PKH Blocking Control.txt"}) {
    std::filesystem::remove(dir / name);
  }
}

// The fields of a CSV line without quotes.
std::vector<std::string> Cells(const std::string& line) {
  // Empty fields between commas are kept, but one after a last comma is lost: "a,b," gives two
  // fields. Fields further down keeps it.
  std::vector<std::string> cells;
  std::istringstream in(line);
  for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
  return cells;
}

// Evaluations enough for every start to converge on the blocking data.
const std::vector<std::string> kFitBoth = {
    "fit",      "--data",       "observed.csv",
    "--free",   "gamma,beta_e", "--design",
    "blocking", "--seed",       "7",
    "--model",  "PKH,PKH+",     "--max-evaluations",
    "3000"};

// The fitted parameters as fit.csv writes them (seven significant digits)
// are those the fit ran: a run given them writes the fit's results files.
TEST(FitTest, ARunAtTheWrittenParametersIsTheFitsRun) {
  // The fit writes to "fitted" and the plain run to "rerun" in the same folder, so that files of
  // the same names can stand side by side.
  const TempDir dir;
  WriteBlockingData(dir);
  const Outcome fit = RunCli(
      dir.path(), {"fit", "--data", "observed.csv", "--free", "gamma,beta_e",
                   "--design", "blocking", "--model", "PKH+", "--seed", "5",
                   "--max-evaluations", "300", "--out", "fitted", "--quiet"});
  ASSERT_EQ(fit.status, 0) << fit.err;
  const std::vector<std::string> table =
      CrLfLines(ReadFile(dir / "fitted" / "fit.csv"));
  ASSERT_EQ(table.size(), 2u);
  // model,gamma,beta_e,...
  const std::vector<std::string> best = Cells(table[1]);
  // The numbers are passed on as the text of fit.csv, without being parsed here. Had the fit run
  // at more digits than it wrote, the two sets of results could differ.
  const Outcome run =
      RunCli(dir.path(),
             {"--design", "blocking", "--model", "PKH+", "--gamma", best[1],
              "--beta_e", best[2], "--seed", "5", "--out", "rerun", "--quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* name :
       {"PKH+ Blocking Blocking.txt", "PKH+ Blocking Control.txt"}) {
    EXPECT_EQ(ReadFile(dir / "rerun" / name), ReadFile(dir / "fitted" / name))
        << name << " at gamma " << best[1] << ", beta_e " << best[2];
  }
}

TEST(FitTest, WritesTheTablePredictionsFilesAndPicturesAndNamesTheBetterRule) {
  const TempDir dir;
  WriteBlockingData(dir);
  const Outcome run = RunCli(dir.path(), kFitBoth);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.out.starts_with("seed 7\nPKH   gamma 0.05  beta_e 0.1  "))
      << run.out;
  // The data was made by PKH at the fit's own seed: fitted exactly.
  EXPECT_NE(run.out.find("\nPKH fits better by sse: it fits exactly (sse 0 "
                         "against "),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(run.out.ends_with(
      "fit.csv\nfit-predictions.csv\nPKH Blocking Blocking.txt\n"
      "PKH Blocking Control.txt\nfit-Blocking.png\nfit-Control.png\n"))
      << run.out;
  // The results files are those of PKH alone although two rules were fitted: only the better rule
  // gets them.
  EXPECT_EQ(dir.Entries(),
            (std::set<std::string>{
                "observed.csv", "fit.csv", "fit-predictions.csv",
                "PKH Blocking Blocking.txt", "PKH Blocking Control.txt",
                "fit-Blocking.png", "fit-Control.png"}));
  const std::vector<std::string> table = CrLfLines(ReadFile(dir / "fit.csv"));
  // One header line and one line for each of the two rules.
  ASSERT_EQ(table.size(), 3u);
  // Tests further down pick fields by position in this header of 19 columns: lambda is 5, nll, aic
  // and bic are 12 to 14, out_of_budget is 16 and at_bound 17. A column added or moved here shifts
  // them.
  EXPECT_EQ(table[0],
            "model,gamma,beta_e,beta_i,startalpha,lambda,subjects,seed,"
            "response_a,response_b,sigma,sse,nll,aic,bic,evaluations,"
            "out_of_budget,at_bound,weights");
  EXPECT_TRUE(table[1].starts_with("PKH,")) << table[1];
  EXPECT_TRUE(table[2].starts_with("PKH+,")) << table[2];
  // Both weighted by the data's sem, and said so.
  EXPECT_TRUE(table[1].ends_with(",sem")) << table[1];
  EXPECT_TRUE(table[2].ends_with(",sem")) << table[2];
  EXPECT_NE(run.out.find(")  weighted by sem\nPKH+  gamma "), std::string::npos)
      << run.out;
  // 31 blocks of the group Blocking's 2 cues (A, X) and of Control's 3 (A,
  // B, X), each with the reported compound AX, once per rule.
  EXPECT_EQ(CrLfLines(ReadFile(dir / "fit-predictions.csv")).size(),
            1u + 2 * (31 * 3 + 31 * 4));

  // The results files are the better rule's, its parameters written alike
  // (seven significant digits).
  std::vector<std::string> best;
  // After the split, best[1] is gamma and best[2] is beta_e, as text. They are compared with the
  // parameter lines of the results file, which are separated by tabs.
  std::istringstream cells(table[1]);
  for (std::string cell; std::getline(cells, cell, ',');) best.push_back(cell);
  EXPECT_TRUE(ReadFile(dir / "PKH Blocking Control.txt")
                  .starts_with("seed\t7\r\ngamma\t" + best[1] + "\r\nbeta_e\t" +
                               best[2] + "\r\n"));

  // The data is made anew in a second folder and fitted with the same command, so equal bytes show
  // that the outcome depends neither on the folder nor on the moment. A picture is compared too.
  const TempDir again;
  WriteBlockingData(again);
  ASSERT_EQ(RunCli(again.path(), kFitBoth).status, 0);
  for (const char* name : {"fit.csv", "fit-predictions.csv",
                           "PKH Blocking Blocking.txt", "fit-Control.png"}) {
    EXPECT_EQ(ReadFile(again / name), ReadFile(dir / name)) << name;
  }
}

TEST(FitTest, ASemColumnWeighsTheFitWhateverSpacesAndLineEndsSurroundIt) {
  const TempDir clean;
  WriteBlockingData(clean);
  // The same data with a space after "sem" and lines ending CR CR LF, as a
  // doubled conversion leaves them.
  const TempDir damaged;
  std::string text;
  // text is empty for the first line alone, so the space is added to the header and not to the
  // rows of data.
  for (const std::string& line : CrLfLines(ReadFile(clean / "observed.csv"))) {
    text += (text.empty() ? line + " " : line) + "\r\r\n";
  }
  // This makes sure that the file is damaged as intended; otherwise the comparison below would
  // prove nothing.
  ASSERT_TRUE(text.starts_with("experiment,block,cue,value,sem \r\r\n"));
  WriteFile(damaged / "observed.csv", text);
  const std::vector<std::string> args = {
      "fit", "--data",   "observed.csv", "--free", "gamma", "--max-evaluations",
      "60",  "--design", "blocking",     "--seed", "7"};
  const Outcome want = RunCli(clean.path(), args);
  const Outcome got = RunCli(damaged.path(), args);
  ASSERT_EQ(got.status, 0) << got.err;
  // The summaries agree in full, so the damaged header was still read as a sem column and no row
  // was lost.
  EXPECT_EQ(got.out, want.out);
  EXPECT_NE(got.out.find(")  weighted by sem\n"), std::string::npos) << got.out;
  EXPECT_EQ(ReadFile(damaged / "fit.csv"), ReadFile(clean / "fit.csv"));
}

TEST(FitTest, DataOfALaterPhaseWithBlocksCountedWithinItFitsThatPhase) {
  // Latent inhibition: 40 blocks of preexposure, then 20 of X+. The data
  // are X's means in the second phase, as a researcher numbers its blocks:
  // 1 to 20 within the phase, beside a phase column.
  const TempDir dir;
  ASSERT_EQ(RunCli(dir.path(), {"--design", "latent_inhibition", "--seed", "7",
                                "--gamma", "0.05", "--tidy", "--quiet"})
                .status,
            0);
  const std::vector<std::string> lines =
      CrLfLines(ReadFile(dir / "PKH LatentInhibition.csv"));
  const std::vector<std::string> header = Cells(lines.at(0));
  // A name that is not in the header gives header.size(), and f.at() then throws, so a renamed
  // column fails the test instead of reading a wrong field.
  const auto column = [&](const std::string& name) {
    return static_cast<std::size_t>(
        std::find(header.begin(), header.end(), name) - header.begin());
  };
  std::string data = "experiment,phase,block,cue,value\r\n";
  std::size_t rows = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> f = Cells(lines[i]);
    if (f.at(column("phase")) != "2" || f.at(column("cue")) != "X") continue;
    // The CSV counts blocks over the whole run, so 40 is taken off to count within the second
    // phase: block 41 becomes 1 and block 60 becomes 20.
    data += f.at(column("experiment")) + ",2," +
            std::to_string(std::stoi(f.at(column("block"))) - 40) + ",X," +
            f.at(column("v_net")) + "\r\n";
    ++rows;
  }
  // Two groups with 20 blocks each. Without this check, a filter that matched nothing would leave
  // a file with a header only.
  ASSERT_EQ(rows, 2u * 20);
  WriteFile(dir / "observed.csv", data);

  const Outcome run =
      RunCli(dir.path(),
             {"fit", "--data", "observed.csv", "--design", "latent_inhibition",
              "--free", "gamma", "--seed", "7", "--out", "fitted"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The data was simulated at gamma 0.05 with the same seed, so the fit can find that value again.
  EXPECT_TRUE(run.out.starts_with("seed 7\nPKH   gamma 0.05  ")) << run.out;
  // Every row is predicted by the run's own mean of its block.
  const std::vector<std::string> predicted =
      CrLfLines(ReadFile(dir / "fitted" / "fit-predictions.csv"));
  // One prediction is written for each row of data, as just one rule is fitted.
  ASSERT_EQ(predicted.size(), 1 + rows);
  EXPECT_EQ(predicted[0],
            "experiment,phase,block,cue,value,rule,predicted,residual");
  for (std::size_t i = 1; i < predicted.size(); ++i) {
    const std::vector<std::string> f = Cells(predicted[i]);
    // Field 4 is the value and field 6 the prediction, compared as text. Had the blocks been taken
    // as 1 to 20 of the first phase, the predictions would be those of preexposure and would
    // differ.
    EXPECT_EQ(f.at(4), f.at(6)) << predicted[i];
  }
}

TEST(FitTest, DataOrCommandLinesItCannotUseWriteNothing) {
  const TempDir dir;
  // The fault is in the third line: its block is 32 and the group has 31. The block starts at
  // column 10, after the nine characters of "Blocking,", which gives the 3:10 of the message.
  WriteFile(dir / "bad.csv",
            "experiment,block,cue,value\r\nBlocking,1,A,0.1\r\n"
            "Blocking,32,A,0.1\r\n");
  // This file is valid, so the cases that use it are refused for their options and not for their
  // data.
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
      {{"fit", "--data", "good.csv", "--free", "lambda", "--bounds",
        "lambda=0.2:0.8"},
       "pkhsim-cli: --bounds \"lambda=0.2:0.8\" gives \"lambda\" bounds that "
       "hold no whole number (lambda is rounded to a whole number before any "
       "trial)\n"},
      {{"fit", "--data", "good.csv", "--free", "gamma", "--subjects", "0"},
       "pkhsim-cli: --subjects \"0\" gives 0 subjects: a fit needs at least "
       "1\n"},
      {{"fit", "--data", "good.csv", "--free", "gamma", "--subjects", "0.4"},
       "pkhsim-cli: --subjects \"0.4\" gives 0 subjects: a fit needs at least "
       "1\n"},
      {{"fit", "--data", "good.csv", "--free", "gamma", "--subjects=-5",
        "--recover"},
       "pkhsim-cli: --subjects \"-5\" gives -5 subjects: a fit needs at least "
       "1\n"},
  };
  for (const auto& c : cases) {
    const Outcome run = RunCli(dir.path(), c.args);
    // Bad data, a missing file and bad options all end with status 2; a fit that fails while it
    // runs gives 1 in a later test.
    EXPECT_EQ(run.status, 2) << c.err;
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
  // The folder is listed once after all cases, which is enough, since a file left by any of them
  // would still be there.
  EXPECT_EQ(dir.Entries(), (std::set<std::string>{"bad.csv", "good.csv"}));
}

// The fields of a CSV line without quoted fields.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream cells(line);
  for (std::string cell; std::getline(cells, cell, ',');) {
    fields.push_back(cell);
  }
  // getline gives nothing after a last comma, so the empty field is added by hand: "a,b," becomes
  // a, b and an empty one. The number of columns is then right for a line that ends in an empty
  // field.
  if (line.ends_with(',')) fields.emplace_back();
  return fields;
}

TEST(FitTest, LambdaIsFittedToAWholeValueAndWrittenAsUsed) {
  const TempDir dir;
  // The data is made with lambda 3, a whole number, so a fit that tries whole values can match it
  // exactly.
  WriteBlockingData(dir, {"--lambda", "3"});
  // beta_e is held at the 0.1 of the data, which leaves gamma and lambda to be found.
  const Outcome run = RunCli(
      dir.path(), {"fit", "--data", "observed.csv", "--free", "gamma,lambda",
                   "--beta_e", "0.1", "--design", "blocking", "--seed", "7",
                   "--starts", "4", "--max-evaluations", "20000"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with(
      "seed 7\nPKH   gamma 0.05  lambda 3  sse 0, an exact fit (nll, aic and "
      "bic -inf)  ("))
      << run.out;
  const std::vector<std::string> table = CrLfLines(ReadFile(dir / "fit.csv"));
  ASSERT_EQ(table.size(), 2u);
  const std::vector<std::string> row = Fields(table[1]);
  // The count is asserted before fields are picked by position, since an index past the end would
  // be undefined.
  ASSERT_EQ(row.size(), 19u) << table[1];
  EXPECT_EQ(row[5], "3");   // lambda
  EXPECT_EQ(row[16], "0");  // out_of_budget
  EXPECT_EQ(row[17], "");   // at_bound
  EXPECT_NE(
      ReadFile(dir / "PKH Blocking Control.txt").find("\r\nlambda\t3\r\n"),
      std::string::npos);
}

TEST(FitTest, TheSummarySaysWhenAFitIsExactAtABoundOrOutOfEvaluations) {
  const TempDir dir;
  WriteBlockingData(dir);
  {
    // The first block alone, where the rules do not differ yet.
    const std::vector<std::string> lines =
        CrLfLines(ReadFile(dir / "observed.csv"));
    // The header and the first row of data, each with its line end put back, because CrLfLines has
    // taken it off.
    WriteFile(dir / "first.csv", lines[0] + "\r\n" + lines[1] + "\r\n");
  }
  // These options are added to every case, which keeps the seed at that of the data; an exact fit
  // depends on it.
  const std::vector<std::string> blocking = {"--design", "blocking", "--seed",
                                             "7"};
  const struct {
    const char* name;
    std::vector<std::string> args;
    // The texts are matched against successive lines after the seed. For lambda within 1:5 the
    // expected 5 evaluations are one for each whole value from 1 to 5.
    std::vector<std::string> said;  // lines of the summary, or their start
    // fit.csv's first row: its nll, aic and bic, out_of_budget and at_bound
    std::string likelihood, out_of_budget, at_bound;
  } cases[] = {
      {"exact against not",
       {"--data", "observed.csv", "--free", "gamma", "--beta_e", "0.1",
        "--model", "PKH,PKH+"},
       {"PKH   gamma 0.05  sse 0, an exact fit (nll, aic and bic -inf)  (",
        "PKH+  gamma ",
        "PKH fits better by sse: it fits exactly (sse 0 against "},
       "-Inf,-Inf,-Inf",
       "0",
       ""},
      {"both exact",
       {"--data", "first.csv", "--free", "beta_e", "--model", "PKH,PKH+"},
       {"PKH   beta_e 0.1  sse 0, an exact fit",
        "PKH+  beta_e 0.1  sse 0, an exact fit",
        "PKH and PKH+ both fit exactly (sse 0): neither fits better"},
       "-Inf,-Inf,-Inf",
       "0",
       ""},
      {"at a bound",
       {"--data", "observed.csv", "--free", "beta_e", "--bounds",
        "beta_e=0.0001:0.05"},
       {"PKH   beta_e 0.05 (at its upper bound)  sse "},
       "",
       "0",
       "beta_e=upper"},
      {"lambda at a bound",
       {"--data", "observed.csv", "--free", "lambda", "--gamma", "0.05",
        "--beta_e", "0.1", "--bounds", "lambda=1:5"},
       {"PKH   lambda 1 (the lowest whole value within its bounds)  sse 0, an "
        "exact fit (nll, aic and bic -inf)  (5 evaluations)"},
       "-Inf,-Inf,-Inf",
       "0",
       "lambda=lower"},
      {"out of evaluations",
       {"--data", "observed.csv", "--free", "gamma,beta_e", "--max-evaluations",
        "40"},
       {"PKH   gamma "},
       "",
       "8",
       ""},
      {"out of evaluations, global",
       {"--data", "observed.csv", "--free", "gamma,beta_e", "--max-evaluations",
        "40", "--global"},
       {"PKH   gamma "},
       "",
       "1",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"fit"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), blocking.begin(), blocking.end());
    const Outcome run = RunCli(dir.path(), args);
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    std::string line;
    // The seed's line is read and dropped, so that the first expected text meets the first line of
    // the summary.
    std::getline(lines, line);  // seed 7
    for (const std::string& said : c.said) {
      std::getline(lines, line);
      EXPECT_TRUE(line.starts_with(said)) << line;
    }
    const std::vector<std::string> table = CrLfLines(ReadFile(dir / "fit.csv"));
    ASSERT_GE(table.size(), 2u);
    const std::vector<std::string> row = Fields(table[1]);
    ASSERT_EQ(row.size(), 19u) << table[1];
    // An empty likelihood means that the numbers are not checked for this case; where it is given,
    // the fit is exact and the three fields read -Inf.
    if (!c.likelihood.empty()) {
      EXPECT_EQ(row[12] + "," + row[13] + "," + row[14], c.likelihood);
    }
    // This is a count of searches and not a yes or no: 8 when each of the 8 starts runs out of
    // evaluations, and 1 for the single search of --global.
    EXPECT_EQ(row[16], c.out_of_budget);
    EXPECT_EQ(row[17], c.at_bound);
  }
  // With --quiet the warning about evaluations is left out along with the rest of the summary.
  const Outcome out =
      RunCli(dir.path(), {"fit", "--data", "observed.csv", "--free",
                          "gamma,beta_e", "--max-evaluations", "40", "--design",
                          "blocking", "--seed", "7", "--quiet"});
  EXPECT_EQ(out.out, "");
  // The advice is four times the limit given, 40 to 160, or a global search.
  const Outcome shown =
      RunCli(dir.path(), {"fit", "--data", "observed.csv", "--free",
                          "gamma,beta_e", "--max-evaluations", "40", "--design",
                          "blocking", "--seed", "7"});
  EXPECT_NE(shown.out.find(
                " evaluations; 8 of 8 searches ran out of them: "
                "give --max-evaluations 160 or --global)  weighted by sem\n"),
            std::string::npos)
      << shown.out;
  // A search that is already global is advised to raise the limit alone.
  const Outcome global =
      RunCli(dir.path(), {"fit", "--data", "observed.csv", "--free",
                          "gamma,beta_e", "--max-evaluations", "40", "--global",
                          "--design", "blocking", "--seed", "7"});
  EXPECT_NE(global.out.find(" evaluations; 1 of 1 searches ran out of them: "
                            "give --max-evaluations 160)  weighted by sem\n"),
            std::string::npos)
      << global.out;
}

TEST(FitTest, AFitWithNothingFiniteFailsAndWritesNothing) {
  // gamma and beta_e 1 with a large lambda: the strengths overflow.
  const TempDir dir;
  WriteBlockingData(dir);
  // The two cases fail at different points: the first while fitting, where no lambda from 1e8 to
  // 1e9 gives finite means, and the second before it, when --recover simulates its own data at
  // lambda 1e9.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--free", "lambda", "--bounds", "lambda=1e8:1e9", "--out", "fitted"},
       "pkhsim-cli: no evaluation of PKH within the bounds gave finite "
       "predictions and a finite sum of squares (1940 tried): the strengths "
       "overflow, or the data's values are too large; narrow the bounds\n"},
      {{"--free", "beta_e", "--lambda", "1e9", "--recover"},
       "pkhsim-cli: the parameters given simulate means that are not finite "
       "under PKH: nothing to recover\n"},
  };
  for (const auto& c : cases) {
    // gamma and beta_e are both 1 in each case, and the case's own options are added at the end.
    std::vector<std::string> args = {
        "fit", "--data",   "observed.csv", "--gamma", "1", "--beta_e",
        "1",   "--design", "blocking",     "--seed",  "7"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome run = RunCli(dir.path(), args);
    // The command line is valid and the failure lies in the numbers, so the status is 1 and not 2.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
  // The first case names --out fitted, so this also shows that no folder is made for a fit that
  // fails.
  EXPECT_EQ(dir.Entries(), (std::set<std::string>{"observed.csv"}));
}

TEST(FitTest, RecoverFitsDataOfTheGivenParametersAndWritesNothing) {
  // Experiment 2 shuffles its trials, so another seed gives other data.
  const TempDir dir;
  std::string data = "experiment,block,cue,value\r\n";
  for (const char* cue : {"A", "X"}) {
    // 16 blocks for each of two cues make 32 rows. The values are all 0, because --recover takes
    // from the file which group, blocks and cues to use and simulates the values itself.
    for (int block = 10; block <= 160; block += 10) {
      data += "2," + std::to_string(block) + "," + cue + ",0\r\n";
    }
  }
  WriteFile(dir / "shape.csv", data);
  // The data is simulated at seed 6, one above that of the fit. The fit then cannot match it
  // exactly, so the check below asks for the first digits of the recovered value and no more.
  const Outcome run =
      RunCli(dir.path(), {"fit", "--data", "shape.csv", "--free", "beta_e",
                          "--beta_e", "0.02", "--seed", "5", "--recover"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(
      run.out.starts_with("PKH: simulated at seed 6, fitted at seed "
                          "5\n  beta_e  true 0.02  recovered 0.0"))
      << run.out;
  EXPECT_EQ(dir.Entries(), (std::set<std::string>{"shape.csv"}));

  // Starting at 99999, the further seeds go round to low numbers, which is why the heading below
  // reads "99999 to 2".
  const Outcome spread =
      RunCli(dir.path(), {"fit", "--data", "shape.csv", "--free", "beta_e",
                          "--seed", "99999", "--check-seeds", "2", "--quiet"});
  EXPECT_EQ(spread.status, 0) << spread.err;
  EXPECT_EQ(spread.out, "");
  // The same command without --quiet, to see the table that was held back above. The data has no
  // sem column, hence "unweighted".
  const Outcome shown =
      RunCli(dir.path(), {"fit", "--data", "shape.csv", "--free", "beta_e",
                          "--seed", "99999", "--check-seeds", "2"});
  // After the fit's summary, before the files.
  EXPECT_NE(shown.out.find(" evaluations)  unweighted\n"
                           "PKH over seeds 99999 to 2:\n"
                           "  beta_e  mean "),
            std::string::npos)
      << shown.out;
}

}  // namespace
}  // namespace pkhsim
