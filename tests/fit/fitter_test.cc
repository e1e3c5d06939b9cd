// Fits of a small design: data made by a run from known parameters is
// fitted back to them, through each response; the same fit gives the same
// bytes; problems that cannot be searched are refused.

#include "fit/fitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "fit/objective.h"
#include "fit/task_pool.h"
#include "output/results_file.h"
#include "output/tidy_csv.h"
#include "pkhsim/design.h"
#include "pkhsim/fit.h"
#include "pkhsim/stop_flag.h"

namespace pkhsim::fit {
namespace {

// Both groups share the second phase and differ only in the cue trained in the first, A or B.
// Groups count from 1 in this order, so Blocking is 1 and Control 2. AX is the one reported
// compound, hence compound index 0 in the tests below.
constexpr std::string_view kDesign =
    "design: Small\n"
    "cues: A B X\n"
    "report: AX\n"
    "Blocking: 12A+ | 6AX+/2X-\n"
    "Control:  12B+ | 6AX+/2X-\n";

// ReadDesign returns a variant. If the text did not parse, std::get would throw and fail the test
// at once rather than fit against an empty design.
Design SmallDesign() { return std::get<Design>(ReadDesign(kDesign, "small")); }

// Fields not set here keep their defaults, among them startalpha 0.5 and lambda 1. Tests that
// change lambda do so on a copy.
RunParameters Truth() {
  RunParameters params;
  params.gamma = 0.05f;
  params.beta_e = 0.1f;
  params.beta_i = 0.02f;
  params.subjects = 20;
  return params;
}

// A run's tidy output reshaped into data: the rows of `groups` (their
// names), cues and the compound AX alike, each value the response of its
// v_net.
std::string DataOf(const Design& design, RunParameters params,
                   std::int32_t seed, const std::vector<std::string>& groups,
                   Response response, double a, double b) {
  std::string tidy;
  RunOptions options;
  // The seed decides the trial draws. Callers pass 7, the seed ProblemOf fits with, when an exact
  // fit must be possible, and 8 when a residual must remain.
  options.seed = seed;
  RunDesign(
      design, params,
      [&](const GroupResults& results) {
        AppendTidyRows(tidy, "PKH", SourceOfGroup(results.design),
                       TableOfResults(results));
      },
      options);
  std::string data = "experiment,block,cue,value\r\n";
  std::istringstream lines(tidy);
  for (std::string line; std::getline(lines, line);) {
    // model,experiment,phase,block,cue,v_net,...
    std::vector<std::string> fields;
    // Splitting on bare commas works only because no name in the small design holds a comma or a
    // quote. A line with fewer than six fields would be read out of range below.
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) {
      fields.push_back(cell);
    }
    if (std::find(groups.begin(), groups.end(), fields[1]) == groups.end()) {
      continue;
    }
    // The phase, fields[2], is left out on purpose. The tidy block counts over the whole run, but
    // beside a phase column ParseObservedData would take block as counted within the phase.
    data += fields[1] + "," + fields[3] + "," + fields[4] + ",";
    // The lambda test expects a fit with sse / n of exactly 0, so v_net read from the text and the
    // value written here must both come back as the same double. Fewer digits would break it.
    AppendCsvValue(
        data, Respond(response, a, b, std::strtod(fields[5].c_str(), nullptr)));
    data += "\r\n";
  }
  return data;
}

// The problem holds pointers to the design and the data, so both must outlive it and its copies.
// Callers keep them as named locals and never pass temporaries.
FitProblem ProblemOf(const Design& design, const ObservedData& data,
                     Response response) {
  FitProblem problem;
  problem.design = &design;
  problem.data = &data;
  problem.params = Truth();
  problem.params.gamma = 0.5f;  // to be fitted: not the truth
  problem.params.beta_e = 0.5f;
  // Gamma comes first and beta_e second. Later tests rely on this order when they replace free[1]
  // or change the bounds of free[0].
  problem.free = {{Parameter::kGamma, DefaultBounds(Parameter::kGamma)},
                  {Parameter::kBetaE, DefaultBounds(Parameter::kBetaE)}};
  problem.response = response;
  problem.seed = 7;
  return problem;
}

TEST(FitterTest, DataOfKnownParametersIsFittedBackThroughEachResponse) {
  const Design design = SmallDesign();
  const struct {
    Response response;
    double a, b;
    std::vector<std::string> groups;
    // Last and defaulted, so that cases that leave it out run the local search.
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
    // The round trip: a run at the true values becomes CSV text, the text is parsed against the
    // same design, and FitRule starts from the wrong gamma and beta_e that ProblemOf sets.
    const ObservedData data = ParseObservedData(
        DataOf(design, Truth(), 7, c.groups, c.response, c.a, c.b), "data",
        design);
    SearchOptions search;
    search.starts = 4;
    search.global = c.global;
    const FitResult fit = FitRule(ProblemOf(design, data, c.response), search);
    // The tolerance is relative: gamma may be off by 5e-6, beta_e by 1e-5.
    EXPECT_NEAR(fit.params.gamma, 0.05, 0.05 * 1e-4);
    EXPECT_NEAR(fit.params.beta_e, 0.1, 0.1 * 1e-4);
    EXPECT_EQ(fit.params.beta_i, 0.02f);  // not freed
    EXPECT_EQ(fit.params.seed, 7);
    EXPECT_NEAR(fit.response.a, c.a, 1e-4);
    EXPECT_NEAR(fit.response.b, c.b, 1e-4);
    // A search over real numbers stops near the truth, not on it, so sse is bounded instead of
    // compared with 0. Below 1e-12, no single residual of these unweighted rows reaches 1e-6.
    EXPECT_LT(fit.stats.sse, 1e-12);
    // Two freed rule parameters, the response's own a and b where it has them, and sigma: 2 + 0 +
    // 1 = 3 for the identity, 2 + 2 + 1 = 5 for the linear and logistic responses.
    EXPECT_EQ(fit.stats.k, 2 + ResponseParameterCount(c.response) + 1);
    EXPECT_GT(fit.evaluations, 0);
    EXPECT_LE(fit.evaluations, search.max_evaluations);
    // Fatal, because the loop below indexes predicted by data row.
    ASSERT_EQ(fit.predicted.size(), data.rows.size());
    // Only the identity leaves v_net unchanged, so only then can a prediction be compared directly
    // with the run's table.
    if (c.response != Response::kIdentity) continue;
    // The predictions are a whole run's means at the fitted values.
    std::vector<ResultsTable> whole;
    RunParameters fitted = fit.params;
    RunOptions options;
    options.seed = 7;
    // Runs both groups even when the data names only Control. Exact equality below then shows that
    // fitting one group alone draws the same trials as a whole run does.
    RunDesign(
        design, fitted,
        [&](const GroupResults& r) { whole.push_back(TableOfResults(r)); },
        options);
    for (std::size_t i = 0; i < data.rows.size(); ++i) {
      const Observation& row = data.rows[i];
      // Groups count from 1 and the vector from 0: Control, group 2, is whole[1]. This needs the
      // run to hand over its groups in design order.
      const ResultsTable& table =
          whole[static_cast<std::size_t>(row.group - 1)];
      // The test is whether a cue is present, not its value, since cue 0 is A. A row without one
      // names a compound, and AX at index 0 is the only one.
      EXPECT_EQ(fit.predicted[i], row.cue ? table.VNet(*row.cue, row.block)
                                          : table.Compound(0, row.block))
          << "row " << row.line;
    }
  }
}

TEST(FitterTest, LambdaIsFittedBackToTheWholeValueOfTheData) {
  // The run rounds lambda, so between whole values the means do not move:
  // a search of lambda as a real number stalls on such a step.
  const Design design = SmallDesign();
  RunParameters truth = Truth();
  truth.lambda = 3;
  const struct {
    const char* name;
    bool with_gamma;
    Bounds lambda;
    std::int32_t data_seed;
    std::int64_t max_evaluations;
  } cases[] = {
      {"alone", false, DefaultBounds(Parameter::kLambda), 7, 2000},
      {"with gamma", true, DefaultBounds(Parameter::kLambda), 7, 20000},
      // 16 whole values spread over 1 to 1000, then the gaps halved.
      {"with gamma, wide", true, {1, 1000}, 7, 20000},
      // 140 spread over a billion whole values, then the gaps halved.
      {"alone, a billion", false, {0, 1e9}, 7, 200},
      {"with gamma, another seed's data", true,
       DefaultBounds(Parameter::kLambda), 8, 20000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ObservedData data = ParseObservedData(
        DataOf(design, truth, c.data_seed, {"Blocking", "Control"},
               Response::kIdentity, 1, 0),
        "data", design);
    FitProblem problem = ProblemOf(design, data, Response::kIdentity);
    // Undoes the wrong gamma and beta_e set by ProblemOf. Beta_e is not free here, so left at 0.5
    // it would keep the fit from ever being exact; gamma is made wrong again only when it is
    // freed.
    problem.params = truth;
    problem.params.lambda = 1;  // to be fitted
    problem.free = {{Parameter::kLambda, c.lambda}};
    if (c.with_gamma) {
      problem.params.gamma = 0.5f;
      problem.free.insert(
          problem.free.begin(),
          {Parameter::kGamma, DefaultBounds(Parameter::kGamma)});
    }
    SearchOptions search;
    search.starts = 4;
    search.max_evaluations = c.max_evaluations;
    const FitResult fit = FitRule(problem, search);
    // Exact equality holds because lambda is reported as a whole number, even where gamma is
    // searched as a real one.
    EXPECT_EQ(fit.params.lambda, 3.0f);
    EXPECT_LE(fit.evaluations, c.max_evaluations);
    EXPECT_EQ(fit.searches_out_of_budget, 0);
    EXPECT_TRUE(fit.at_bound.empty());
    // Data of seed 7 comes from the very draws the fit uses, so the true values leave no residual
    // and gamma returns to the last bit. Seed 8 draws other trials: lambda is still 3, but gamma
    // lands only near 0.05.
    if (c.data_seed == 7) {
      EXPECT_TRUE(fit.stats.exact) << fit.stats.sse;
      EXPECT_EQ(fit.params.gamma, truth.gamma);
    } else {
      EXPECT_NEAR(fit.params.gamma, 0.05, 0.01);
    }
  }
}

TEST(FitterTest, SearchesThatRunOutOfEvaluationsAreCounted) {
  const Design design = SmallDesign();
  const ObservedData data =
      ParseObservedData(DataOf(design, Truth(), 8, {"Blocking", "Control"},
                               Response::kIdentity, 1, 0),
                        "data", design);
  const struct {
    const char* name;
    std::vector<FreeParameter> free;
    std::int64_t max_evaluations;
    bool global;
    // How many searches ran, and how many of them stopped for lack of evaluations. In the last
    // case 10 whole values times 4 starts, plus the search over them, make 41. The 400 evaluations
    // come to 10 for each of the 40 inner searches, and all 40 run out.
    std::int32_t searches, out_of_budget;
  } cases[] = {
      {"4 starts of 10 evaluations",
       {{Parameter::kGamma, DefaultBounds(Parameter::kGamma)},
        {Parameter::kBetaE, DefaultBounds(Parameter::kBetaE)}},
       40,
       false,
       4,
       4},
      {"4 starts with enough",
       {{Parameter::kGamma, DefaultBounds(Parameter::kGamma)},
        {Parameter::kBetaE, DefaultBounds(Parameter::kBetaE)}},
       4000,
       false,
       4,
       0},
      // DIRECT-L ends only at its budget, which is not running out.
      {"global, then a local search of 10",
       {{Parameter::kGamma, DefaultBounds(Parameter::kGamma)}},
       20,
       true,
       1,
       1},
      {"global with enough",
       {{Parameter::kGamma, DefaultBounds(Parameter::kGamma)}},
       2000,
       true,
       1,
       0},
      // 1001 whole values and 10 evaluations: the search over them.
      {"lambda alone", {{Parameter::kLambda, {0, 1000}}}, 10, false, 1, 1},
      // 10 whole values of 4 starts each, and the search over them.
      {"lambda and gamma",
       {{Parameter::kGamma, DefaultBounds(Parameter::kGamma)},
        {Parameter::kLambda, DefaultBounds(Parameter::kLambda)}},
       400,
       false,
       41,
       40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FitProblem problem = ProblemOf(design, data, Response::kIdentity);
    problem.free = c.free;
    SearchOptions search;
    // Set for every case, yet the global cases and lambda alone count one search: there the starts
    // do not multiply.
    search.starts = 4;
    search.max_evaluations = c.max_evaluations;
    search.global = c.global;
    const FitResult fit = FitRule(problem, search);
    EXPECT_LE(fit.evaluations, c.max_evaluations);
    EXPECT_EQ(fit.searches, c.searches);
    EXPECT_EQ(fit.searches_out_of_budget, c.out_of_budget);
  }
}

TEST(FitterTest, ValuesAtAnEndOfTheirBoundsAreNamed) {
  const Design design = SmallDesign();
  RunParameters truth = Truth();
  truth.lambda = 3;
  const ObservedData data =
      ParseObservedData(DataOf(design, truth, 7, {"Blocking", "Control"},
                               Response::kIdentity, 1, 0),
                        "data", design);
  // Bounds that leave out the truth (gamma 0.05, beta_e 0.1, startalpha
  // 0.5, lambda 3).
  const struct {
    FreeParameter free;
    float value;
    // The end is that of the values a search can reach. Of 3.5 to 8 the lowest whole number is 4,
    // so lambda 4 is at the lower end although it is not 3.5 itself.
    AtBound::End end;
  } cases[] = {
      {{Parameter::kGamma, {0.0001, 0.03}}, 0.03f, AtBound::End::kUpper},
      {{Parameter::kStartalpha, {0.6, 1}}, 0.6f, AtBound::End::kLower},
      {{Parameter::kBetaE, {0.0001, 0.05}}, 0.05f, AtBound::End::kUpper},
      {{Parameter::kBetaE, {-1, 0.05}}, 0.05f, AtBound::End::kUpper},
      {{Parameter::kLambda, {3.5, 8}}, 4, AtBound::End::kLower},
  };
  for (const auto& c : cases) {
    const std::string name(ParameterName(c.free.parameter));
    SCOPED_TRACE(name);
    FitProblem problem = ProblemOf(design, data, Response::kIdentity);
    // Everything but the freed parameter stays at the truth, so the best value within the bounds
    // is the end nearest the truth.
    problem.params = truth;
    problem.free = {c.free};
    const FitResult fit = FitRule(problem, {});
    // Reads whichever parameter the case freed through its descriptor's pointer to member. The
    // expected values are floats because the parameters are: a bound of 0.03 comes back as 0.03f.
    EXPECT_EQ(fit.params.*DescriptorOf(c.free.parameter).single, c.value);
    ASSERT_EQ(fit.at_bound.size(), 1u);
    EXPECT_EQ(fit.at_bound[0].parameter, c.free.parameter);
    EXPECT_EQ(fit.at_bound[0].end, c.end);
  }
}

TEST(FitterTest, EvaluationsThatAreNotFiniteAreTheWorst) {
  // With gamma and beta_e 1 a large lambda makes the strengths overflow
  // within a dozen trials (into inf, then NaN); lambda 0 teaches nothing.
  const Design design = SmallDesign();
  const ObservedData data =
      ParseObservedData(DataOf(design, Truth(), 7, {"Blocking", "Control"},
                               Response::kIdentity, 1, 0),
                        "data", design);
  FitProblem problem = ProblemOf(design, data, Response::kIdentity);
  problem.params.gamma = 1;
  problem.params.beta_e = 1;
  problem.free = {{Parameter::kLambda, {1e8, 1e9}}};
  SearchOptions search;
  search.max_evaluations = 50;
  // Every lambda within these bounds overflows, so there is no finite evaluation to return and the
  // fit must throw instead of reporting inf or NaN.
  EXPECT_THROW(FitRule(problem, search), NoFiniteFit);
  for (const bool global : {false, true}) {
    problem.free = {{Parameter::kStartalpha, {0.5, 1e30}}};
    problem.params.lambda = 1e9;
    search.global = global;
    EXPECT_THROW(FitRule(problem, search), NoFiniteFit) << global;
  }

  problem.params.lambda = 1;
  // Now the bounds include 0, where nothing is learned and the means stay finite. NaN compares
  // false with everything, so a search that only asked for a smaller sse could hold on to one.
  problem.free = {{Parameter::kLambda, {0, 1e9}}};
  search.global = false;
  const FitResult fit = FitRule(problem, search);
  EXPECT_TRUE(std::isfinite(fit.stats.sse));
  // Also rules out an exact fit, whose aic would be minus infinity.
  EXPECT_TRUE(std::isfinite(fit.stats.aic));
  for (const double predicted : fit.predicted) {
    EXPECT_TRUE(std::isfinite(predicted));
  }
}

TEST(FitterTest, TheSameFitGivesTheSameBytesOnAnyNumberOfThreads) {
  const Design design = SmallDesign();
  // Data of another seed, so that the fit is not exact.
  const ObservedData data =
      ParseObservedData(DataOf(design, Truth(), 8, {"Blocking", "Control"},
                               Response::kIdentity, 1, 0),
                        "data", design);
  FitProblem with_lambda = ProblemOf(design, data, Response::kIdentity);
  // Lambda takes the place of beta_e, which stays fixed at 0.5. The three problems thus cover real
  // parameters only, a real and a whole one together, and a whole one alone.
  with_lambda.free[1] = {Parameter::kLambda, {1, 100}};
  FitProblem lambda_alone = with_lambda;
  lambda_alone.free = {{Parameter::kLambda, {0, 400}}};
  for (const FitProblem& problem :
       {ProblemOf(design, data, Response::kIdentity), with_lambda,
        lambda_alone}) {
    // Reset for each problem; the run without a pool comes first and sets the bytes the others
    // must match.
    std::string first;
    // No pool (one search after another), then pools of several threads,
    // each evaluation on one or several.
    for (const int threads : {0, 1, 3, 8}) {
      // Built even for 0 threads, where it gets one thread but is not handed to the search.
      TaskPool pool(std::max(threads, 1));
      SearchOptions search;
      search.starts = 3;
      search.max_evaluations = 300;
      search.pool = threads > 0 ? &pool : nullptr;
      search.evaluation.threads = threads == 8 ? 2 : 1;
      std::mutex lock;
      std::int64_t reported = 0;
      // Searches on a pool may report from several threads at once, so the count is guarded. It is
      // read without the lock only after FitRule has returned.
      search.on_evaluation = [&](double) {
        const std::lock_guard guard(lock);
        ++reported;
      };
      const FitResult fit = FitRule(problem, search);
      EXPECT_EQ(reported, fit.evaluations);
      EXPECT_LE(fit.evaluations, search.max_evaluations);
      // The table has columns for evaluations and out_of_budget, so equal bytes mean the searches
      // took equally many steps, not just that they ended on the same values.
      const std::string bytes =
          FitTableCsv({fit}) + PredictionsCsv(data, {fit});
      if (first.empty()) {
        first = bytes;
        EXPECT_GT(fit.stats.sse, 0);
      } else {
        EXPECT_EQ(bytes, first) << threads << " threads";
      }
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
  // Each copy gets one defect, so a throw can be traced to it. The first four are nothing to fit,
  // gamma freed twice, a parameter that cannot be fitted, and bounds of no width.
  std::vector<FitProblem> bad(8, good);
  bad[0].free.clear();
  bad[1].free.push_back(good.free.front());
  bad[2].free.push_back({Parameter::kSubjects, {1, 100}});
  bad[3].free[0].bounds = {0.5, 0.5};
  bad[4].params.subjects = 0;
  bad[5].params.subjects = -5;
  bad[6].free.push_back({Parameter::kLambda, {0.2, 0.8}});  // no whole number
  bad[7].free.push_back({Parameter::kLambda, {0, 3e9}});    // beyond 32 bits
  for (const FitProblem& problem : bad) {
    EXPECT_THROW(FitRule(problem, {}), std::invalid_argument);
  }
  // Predicting without a search must refuse a run of no subjects as well.
  EXPECT_THROW(PredictNet(design, data, bad[4].params, 7, {}),
               std::invalid_argument);
  EXPECT_EQ(WholeBoundsProblem(Parameter::kLambda, {0.2, 0.8}),
            "hold no whole number (lambda is rounded to a whole number "
            "before any trial)");
  // An empty string means no problem: 2.5 to 3 holds the whole number 3, and gamma is not rounded,
  // so its bounds need not hold one.
  EXPECT_EQ(WholeBoundsProblem(Parameter::kLambda, {2.5, 3}), "");
  EXPECT_EQ(WholeBoundsProblem(Parameter::kGamma, {0.2, 0.8}), "");
  StopFlag stop;
  // Requested before the fit begins, so the throw does not depend on timing.
  stop.RequestStop();
  SearchOptions stopped;
  stopped.evaluation.stop = stop;
  EXPECT_THROW(FitRule(good, stopped), RunStopped);
}

TEST(FitterTest, AFitIsWeightedExactlyWhenTheDataHasASemColumn) {
  const Design design = SmallDesign();
  for (const bool with_sem : {false, true}) {
    const ObservedData data = ParseObservedData(
        with_sem ? "experiment,block,cue,value,sem\nControl,1,B,0.1,0.5\n"
                 : "experiment,block,cue,value\nControl,1,B,0.1\n",
        "data", design);
    const FitProblem problem = ProblemOf(design, data, Response::kIdentity);
    EXPECT_EQ(Evaluate(problem, problem.params, {}).weighted, with_sem);
    SearchOptions search;
    // Four evaluations are enough, since only the weighted flag is checked and not how good the
    // fit is.
    search.max_evaluations = 4;
    search.starts = 1;
    EXPECT_EQ(FitRule(problem, search).weighted, with_sem);
  }
}

TEST(FitTablesTest, OneRowPerFitAndTheDataRowsWithTheirPredictions) {
  const Design design = SmallDesign();
  const ObservedData data = ParseObservedData(
      "cue,experiment,block,value\r\n"
      "B,Control,1,0.5\r\n"
      "\"A\",Blocking,2,-0.25\r\n",
      "data", design);
  // Filled by hand without a search, so the numbers need not agree with each other; they are
  // chosen to tell the columns apart.
  FitResult fit;
  fit.params.model = LearningModel::PKHPlus;
  fit.params.gamma = 0.125f;
  fit.params.subjects = 20;
  fit.params.seed = 7;
  fit.response = {2, -0.5, 0.75};
  // In the order n, k, sse, sigma, nll, aic, bic. The table prints sigma before sse and has no
  // column for n or k.
  fit.stats = {2, 3, 0.75, 0.5, -1.5, 3, 2.5};
  fit.evaluations = 42;
  fit.predicted = {0.25, 0.5};
  fit.searches = 8;
  fit.searches_out_of_budget = 3;
  FitResult exact = fit;
  // The response copied from fit still holds sse 0.75, yet the expected row shows 0: the table
  // takes sse from stats.
  exact.stats = StatisticsOf(0, data.rows, 3);
  exact.searches_out_of_budget = 0;
  exact.at_bound = {{Parameter::kBetaI, AtBound::End::kLower},
                    {Parameter::kLambda, AtBound::End::kUpper}};
  exact.weighted = true;
  // No parameter at a bound leaves the field empty; several are joined by semicolons, so they stay
  // within one CSV field.
  EXPECT_EQ(FitTableCsv({fit, exact}),
            "model,gamma,beta_e,beta_i,startalpha,lambda,subjects,seed,"
            "response_a,response_b,sigma,sse,nll,aic,bic,evaluations,"
            "out_of_budget,at_bound,weights\r\n"
            "PKH+,0.125,0.01,0.01,0.5,1,20,7,2,-0.5,0.5,0.75,-1.5,3,2.5,42,3,,"
            "none\r\n"
            "PKH+,0.125,0.01,0.01,0.5,1,20,7,2,-0.5,0,0,-Inf,-Inf,-Inf,42,0,"
            "beta_i=lower;lambda=upper,sem\r\n");
  // The data's own columns come back in their order, with A no longer quoted. The residual is
  // value minus predicted: 0.5 - 0.25 = 0.25 and -0.25 - 0.5 = -0.75.
  EXPECT_EQ(PredictionsCsv(data, {fit}),
            "cue,experiment,block,value,rule,predicted,residual\r\n"
            "B,Control,1,0.5,PKH+,0.25,0.25\r\n"
            "A,Blocking,2,-0.25,PKH+,0.5,-0.75\r\n");
}

}  // namespace
}  // namespace pkhsim::fit
