// Fits of a small design: data made by a run from known parameters is
// fitted back to them, through each response; the same fit gives the same
// bytes; problems that cannot be searched are refused.

#include "fit/fitter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "fit/fit_tables.h"
#include "model/design_reader.h"
#include "output/results_file.h"
#include "output/tidy_csv.h"

namespace pkhsim::fit {
namespace {

// Two groups that differ only in the cue of their first phase. AX is the one reported compound,
// hence the index 0 wherever a table's Compound is read.
constexpr std::string_view kDesign =
    "design: Small\n"
    "cues: A B X\n"
    "report: AX\n"
    "Blocking: 12A+ | 6AX+/2X-\n"
    "Control:  12B+ | 6AX+/2X-\n";

// If the text did not read as a design, std::get would throw and fail the test at once.
Design SmallDesign() { return std::get<Design>(ReadDesign(kDesign, "small")); }

// The values the data is made from. ProblemOf moves gamma and beta_e away from them and leaves
// beta_i and subjects, so only the first two have to be found.
RunParameters Truth() {
  RunParameters params;
  params.gamma = 0.05f;
  params.beta_e = 0.1f;
  params.beta_i = 0.02f;
  params.subjects = 20;
  return params;
}

// A run's tidy output reshaped into data: the rows of `groups` (their
// names), each value the response of its v_net, and the compound AX's sum.
std::string DataOf(const Design& design, RunParameters params,
                   std::int32_t seed, const std::vector<std::string>& groups,
                   Response response, double a, double b) {
  std::string tidy;
  RunOptions options;
  options.seed = seed;
  std::string compounds;
  // Runs the whole design even when few groups are wanted and filters the rows afterwards, so the
  // values kept are those the group has in a whole run.
  RunDesign(
      design, params,
      [&](const ExperimentResults& results) {
        const ResultsTable table = TableOfResults(results);
        AppendTidyRows(tidy, "PKH", SourceOfGroup(results.design), table);
        // Blocks are numbered from 1, so the last row is included.
        for (std::int32_t row = 1; row <= table.rows; ++row) {
          compounds +=
              results.design.group_name + "," + std::to_string(row) + ",AX,";
          // The response is applied to the compound's sum, not to its cues one by one; for the
          // logistic the two would differ.
          AppendCsvValue(compounds,
                         Respond(response, a, b, table.Compound(0, row)));
          compounds += "\r\n";
        }
      },
      options);
  std::string data = "experiment,block,cue,value\r\n";
  std::istringstream lines(tidy);
  for (std::string line; std::getline(lines, line);) {
    // model,experiment,phase,block,cue,v_net,alpha
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) {
      fields.push_back(cell);
    }
    if (std::find(groups.begin(), groups.end(), fields[1]) == groups.end()) {
      continue;
    }
    data += fields[1] + "," + fields[3] + "," + fields[4] + ",";
    // With the linear response, a 2.5 and b -0.25, a v_net of 0.3 becomes 2.5 · 0.3 - 0.25 = 0.5.
    AppendCsvValue(
        data, Respond(response, a, b, std::strtod(fields[5].c_str(), nullptr)));
    data += "\r\n";
  }
  std::istringstream compound_lines(compounds);
  for (std::string line; std::getline(compound_lines, line);) {
    if (std::find(groups.begin(), groups.end(),
                  line.substr(0, line.find(','))) != groups.end()) {
      // getline took off only the line feed, so the line still ends in CR and this restores CR LF.
      data += line + "\n";
    }
  }
  return data;
}

// The problem keeps pointers to the design and the data, so both must outlive it; a temporary
// passed here would leave it dangling.
FitProblem ProblemOf(const Design& design, const ObservedData& data,
                     Response response) {
  FitProblem problem;
  problem.design = &design;
  problem.data = &data;
  problem.params = Truth();
  problem.params.gamma = 0.5f;  // to be fitted: not the truth
  problem.params.beta_e = 0.5f;
  problem.free = {{Parameter::kGamma, DefaultBounds(Parameter::kGamma)},
                  {Parameter::kBetaE, DefaultBounds(Parameter::kBetaE)}};
  problem.response = response;
  // The same seed as the first test's data, whose values can therefore be met exactly; data made
  // with seed 8 cannot.
  problem.seed = 7;
  return problem;
}

TEST(FitterTest, DataOfKnownParametersIsFittedBackThroughEachResponse) {
  const Design design = SmallDesign();
  const struct {
    Response response;
    double a, b;
    std::vector<std::string> groups;
    bool global = false;
  } cases[] = {
      {Response::kIdentity, 1, 0, {"Blocking", "Control"}},
      // Only the second group: its draws start where a whole run's do.
      {Response::kIdentity, 1, 0, {"Control"}},
      {Response::kIdentity, 1, 0, {"Blocking", "Control"}, true},
      {Response::kLinear, 2.5, -0.25, {"Blocking", "Control"}},
      {Response::kLogistic, 4, -1, {"Blocking"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(ResponseName(c.response)) + ", " +
                 std::to_string(c.groups.size()) + " groups" +
                 (c.global ? ", global" : ""));
    const ObservedData data = ParseObservedData(
        DataOf(design, Truth(), 7, c.groups, c.response, c.a, c.b), "data",
        design);
    SearchOptions search;
    search.starts = 4;
    search.global = c.global;
    const FitResult fit = Fit(ProblemOf(design, data, c.response), search);
    // The tolerance is relative, one part in ten thousand: 5e-6 for gamma and 1e-5 for beta_e.
    EXPECT_NEAR(fit.params.gamma, 0.05, 0.05 * 1e-4);
    EXPECT_NEAR(fit.params.beta_e, 0.1, 0.1 * 1e-4);
    EXPECT_EQ(fit.params.beta_i, 0.02f);  // not freed
    EXPECT_EQ(fit.params.seed, 7);
    EXPECT_NEAR(fit.response.a, c.a, 1e-4);
    EXPECT_NEAR(fit.response.b, c.b, 1e-4);
    EXPECT_LT(fit.stats.sse, 1e-12);
    // Counts the two free rule parameters, the response's own and sigma: 3 for the identity, 5 for
    // the logistic.
    EXPECT_EQ(fit.stats.k, 2 + ResponseParameterCount(c.response) + 1);
    EXPECT_GT(fit.evaluations, 0);
    EXPECT_LE(fit.evaluations, search.max_evaluations);
    ASSERT_EQ(fit.predicted.size(), data.rows.size());
    // Under another response the predictions are on the data's scale and cannot be compared with
    // raw strengths.
    if (c.response != Response::kIdentity) continue;
    // The predictions are a whole run's means at the fitted values.
    std::vector<ResultsTable> whole;
    RunParameters fitted = fit.params;
    RunOptions options;
    options.seed = 7;
    RunDesign(
        design, fitted,
        [&](const ExperimentResults& r) { whole.push_back(TableOfResults(r)); },
        options);
    for (std::size_t i = 0; i < data.rows.size(); ++i) {
      const Observation& row = data.rows[i];
      // Groups count from 1 and the tables are in design order, so Control, group 2, is whole[1],
      // also when the data holds Control alone.
      const ResultsTable& table =
          whole[static_cast<std::size_t>(row.group - 1)];
      // Compared exactly, not nearly: a fit must reproduce a whole run's draws to the last bit,
      // whichever groups its data names. A row without a cue is one for the compound AX.
      EXPECT_EQ(fit.predicted[i], row.cue ? table.VNet(*row.cue, row.block)
                                          : table.Compound(0, row.block))
          << "row " << row.line;
    }
  }
}

TEST(FitterTest, TheSameFitGivesTheSameBytesOnAnyNumberOfThreads) {
  const Design design = SmallDesign();
  // Data of another seed, so that the fit is not exact.
  const ObservedData data =
      ParseObservedData(DataOf(design, Truth(), 8, {"Blocking", "Control"},
                               Response::kIdentity, 1, 0),
                        "data", design);
  std::string first;
  // The first pass sets the reference, the second changes the number of threads and the third
  // repeats the first.
  for (const int threads : {1, 3, 1}) {
    SearchOptions search;
    search.starts = 3;
    search.max_evaluations = 300;
    search.execution.threads = threads;
    std::int64_t reported = 0;
    // Progress must count 1, 2, 3 and so on without gaps or repeats. The counter is a plain
    // integer, so this relies on the calls coming one at a time, with three threads too.
    search.on_progress = [&](const FitProgress& p) {
      EXPECT_EQ(p.evaluations, reported + 1);
      reported = p.evaluations;
    };
    const FitResult fit =
        Fit(ProblemOf(design, data, Response::kIdentity), search);
    EXPECT_EQ(reported, fit.evaluations);
    // Comparing the written tables covers the parameters, statistics, evaluation count and
    // predictions at once.
    const std::string bytes = FitTableCsv({fit}) + PredictionsCsv(data, {fit});
    if (first.empty()) {
      first = bytes;
      EXPECT_GT(fit.stats.sse, 0);
    } else {
      EXPECT_EQ(bytes, first) << threads << " threads";
    }
  }
}

TEST(FitterTest, ProblemsThatCannotBeSearchedAreRefused) {
  const Design design = SmallDesign();
  const ObservedData data = ParseObservedData(
      "experiment,block,cue,value\n"
      "Control,1,B,0.1\n",
      "data", design);
  const FitProblem good = ProblemOf(design, data, Response::kIdentity);
  // Four copies of a sound problem, each spoiled in one way: nothing free, gamma freed twice, a
  // count freed, and bounds that leave no interval.
  std::vector<FitProblem> bad(4, good);
  bad[0].free.clear();
  bad[1].free.push_back(good.free.front());
  bad[2].free.push_back({Parameter::kSubjects, {1, 100}});
  bad[3].free[0].bounds = {0.5, 0.5};
  for (const FitProblem& problem : bad) {
    EXPECT_THROW(Fit(problem, {}), std::invalid_argument);
  }
  // Stopped before the fit begins, with the good problem, so the stop alone accounts for the
  // exception, which is RunStopped and not the refusal above.
  std::stop_source stop;
  stop.request_stop();
  SearchOptions stopped;
  stopped.execution.stop = stop.get_token();
  EXPECT_THROW(Fit(good, stopped), RunStopped);
}

TEST(FitTablesTest, OneRowPerFitAndTheDataRowsWithTheirPredictions) {
  const Design design = SmallDesign();
  // The columns are in an unusual order and one cue is quoted, to show below that the order is
  // kept and needless quotes are dropped.
  const ObservedData data = ParseObservedData(
      "cue,experiment,block,value\r\n"
      "B,Control,1,0.5\r\n"
      "\"A\",Blocking,2,-0.25\r\n",
      "data", design);
  FitResult fit;
  fit.params.model = LearningModel::PKHPlus;
  fit.params.gamma = 0.125f;
  fit.params.subjects = 20;
  fit.params.seed = 7;
  fit.response = {2, -0.5, 0.75};
  // The last five are sse, sigma, nll, aic and bic; the table puts sigma before sse.
  fit.stats = {2, 3, 0.75, 0.5, -1.5, 3, 2.5};
  fit.evaluations = 42;
  fit.predicted = {0.25, 0.5};
  // The beta_e, beta_i, startalpha and lambda columns were not set above and show the defaults of
  // RunParameters.
  EXPECT_EQ(
      FitTableCsv({fit}),
      "model,gamma,beta_e,beta_i,startalpha,lambda,subjects,seed,"
      "response_a,response_b,sigma,sse,nll,aic,bic,evaluations\r\n"
      "PKH+,0.125,0.01,0.01,0.5,1,20,7,2,-0.5,0.5,0.75,-1.5,3,2.5,42\r\n");
  // The residual is the value less the prediction: 0.5 - 0.25 = 0.25 and -0.25 - 0.5 = -0.75.
  EXPECT_EQ(PredictionsCsv(data, {fit}),
            "cue,experiment,block,value,rule,predicted,residual\r\n"
            "B,Control,1,0.5,PKH+,0.25,0.25\r\n"
            "A,Blocking,2,-0.25,PKH+,0.5,-0.75\r\n");
}

}  // namespace
}  // namespace pkhsim::fit
