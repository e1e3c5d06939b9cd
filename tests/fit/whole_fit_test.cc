// The whole fit through pkhsim/fit.h: the same report for any number of
// threads, recoveries and checks of seeds for each rule, the better rule,
// requests it refuses, and the texts the runner prints.

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "pkhsim/design.h"
#include "pkhsim/fit.h"
#include "pkhsim/run.h"
#include "pkhsim/stop_flag.h"

namespace pkhsim::fit {
namespace {

// Its second phase shuffled, so that the seed matters.
constexpr std::string_view kDesign =
    "design: Small\n"
    "cues: A B X\n"
    "report: AX\n"
    "Blocking: 12A+ | 6AX+/2X-\n"
    "Control:  12B+ | 6AX+/2X-\n";

// Gives each test a small, valid request of its own to copy and alter, so a test states only what
// it changes. The fit is kept cheap: ten subjects, four starts and at most 120 evaluations.
FitRequest Request() {
  FitRequest request;
  // std::get throws std::bad_variant_access if the design is not read, which ends the calling test
  // with the reason.
  request.design = std::get<Design>(ReadDesign(kDesign, "small"));
  // The data are parsed against request.design, so the design must be set first. Block 12 is the
  // last of phase 1; 6AX+/2X- then makes two blocks of three AX+ and one X-, numbered 13 and 14,
  // and the rows cover both.
  request.data = ParseObservedData(
      "experiment,block,cue,value\n"
      "Blocking,12,A,0.4\n"
      "Blocking,13,X,0.05\n"
      "Blocking,14,AX,0.35\n"
      "Control,12,B,0.45\n"
      "Control,13,X,0.2\n"
      "Control,14,AX,0.5\n",
      "data", request.design);
  request.params.subjects = 10;
  // The order matters: tests replace free[1] to fit another parameter than beta_e, and a seed
  // check lists its spreads in this order, gamma first.
  request.free = {{Parameter::kGamma, DefaultBounds(Parameter::kGamma)},
                  {Parameter::kBetaE, DefaultBounds(Parameter::kBetaE)}};
  request.starts = 4;
  request.max_evaluations = 120;
  request.seed = 7;
  return request;
}

// Everything a report says, as text.
std::string BytesOf(const FitRequest& request, const FitReport& report) {
  // The summary carries the comparison, the spreads over seeds and the recovered values; the two
  // tables carry the fits and their predictions. Two reports count as the same when all these
  // texts agree, that is, to the digits they print.
  std::string bytes = FitSummaryText(request, report) +
                      FitTableCsv(report.fits) +
                      PredictionsCsv(request.data, report.fits);
  // The summary gives only the spread of a seed check, so the table of its single fits is added to
  // catch a difference that the spread would not show.
  for (const SeedCheck& check : report.seed_checks) {
    bytes += FitTableCsv(check.fits);
  }
  for (const Recovery& recovery : report.recoveries) {
    bytes += FitTableCsv({recovery.fitted});
  }
  return bytes;
}

// Fits each case with 1, 4, 16 and again 1 threads and compares the texts with those of the first
// run. The last pass also shows that a run repeated in the same process gives the same report.
TEST(WholeFitTest, TheSameReportForAnyNumberOfThreads) {
  FitRequest both = Request();
  both.rules = {LearningModel::PKHPlus, LearningModel::PKH};
  // Each of the two rules is fitted at the request's seed and at two further ones, so this case
  // makes 2 x 3 = 6 fits.
  both.check_seeds = 2;
  FitRequest lambda = Request();
  // Lambda takes the place of beta_e, with bounds of 1 to 30, so this case searches a parameter
  // the others leave fixed.
  lambda.free[1] = {Parameter::kLambda, {1, 30}};
  lambda.response = Response::kLinear;
  FitRequest global = Request();
  global.global = true;
  global.rules = {LearningModel::PKH, LearningModel::PKHPlus};
  FitRequest recover = Request();
  recover.recover = true;
  recover.rules = {LearningModel::PKH, LearningModel::PKHPlus};
  // Enough subjects that an evaluation takes a share of the threads left
  // over.
  FitRequest many = Request();
  many.params.subjects = 300;
  many.starts = 2;
  many.max_evaluations = 16;
  const struct {
    const char* name;
    FitRequest request;
    // How many fits share the evaluation budget. Six fits of 120 evaluations give an expected
    // budget of 720; the case with 300 subjects has one fit of 16.
    std::int64_t fits;
  } cases[] = {{"both rules, two further seeds", both, 6},
               {"lambda, linear", lambda, 1},
               {"global", global, 2},
               {"recover", recover, 2},
               {"300 subjects", many, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string first;
    for (const int threads : {1, 4, 16, 1}) {
      FitRequest request = c.request;
      request.threads = threads;
      // The lock and the list belong to one run and outlive its call of Fit, since the callback
      // holds them by reference. The callback may run on any thread of the fit, so the list is
      // only touched under the lock until Fit has returned.
      std::mutex lock;
      std::vector<FitProgress> told;
      request.on_progress = [&](const FitProgress& progress) {
        const std::lock_guard guard(lock);
        told.push_back(progress);
      };
      const FitReport report = Fit(request);
      // Told once per evaluation, in order, never two at once.
      std::int64_t evaluations = 0;
      for (const FitResult& fit : report.fits) evaluations += fit.evaluations;
      for (const SeedCheck& check : report.seed_checks) {
        // Starts at 1 because the first fit of a seed check is the rule's fit in report.fits,
        // whose evaluations are already in the sum. Starting at 0 would count them twice.
        for (std::size_t k = 1; k < check.fits.size(); ++k) {
          evaluations += check.fits[k].evaluations;
        }
      }
      // A recovery request leaves report.fits empty, so for that case the whole sum comes from
      // here.
      for (const Recovery& recovery : report.recoveries) {
        evaluations += recovery.fitted.evaluations;
      }
      // An assertion that ends the test, because the checks below would mean little if calls were
      // missing or doubled.
      ASSERT_EQ(static_cast<std::int64_t>(told.size()), evaluations);
      for (std::size_t i = 0; i < told.size(); ++i) {
        EXPECT_EQ(told[i].evaluations, static_cast<std::int64_t>(i) + 1);
        // The budget is the most that could be spent, and it stays the same in every call, even
        // when searches end early and the calls stop short of it.
        EXPECT_EQ(told[i].budget, c.fits * request.max_evaluations);
      }
      const std::string bytes = BytesOf(request, report);
      // Only the first pass finds the text empty; its single-threaded report becomes the one the
      // others must match.
      if (first.empty()) {
        first = bytes;
      } else {
        EXPECT_EQ(bytes, first) << threads << " threads";
      }
    }
  }
}

TEST(WholeFitTest, RecoveriesAndChecksOfSeedsReportEachRuleInOrder) {
  FitRequest recover = Request();
  recover.rules = {LearningModel::PKHPlus, LearningModel::PKH};
  // In a recovery these values are the truth to be found again: data are simulated with them, and
  // the observed data of the request play no part in the expected values.
  recover.params.gamma = 0.05f;
  recover.params.beta_e = 0.1f;
  recover.recover = true;
  recover.seed = kMaxSeed;  // simulated at the seed after: the first
  recover.max_evaluations = 2000;
  const FitReport recovered = Fit(recover);
  EXPECT_TRUE(recovered.fits.empty());
  ASSERT_EQ(recovered.recoveries.size(), 2u);
  // The results must come in the order of request.rules, here PKH+ before PKH, so index r pairs
  // each recovery with its rule.
  for (std::size_t r = 0; r < 2; ++r) {
    const Recovery& recovery = recovered.recoveries[r];
    EXPECT_EQ(recovery.truth.model, recover.rules[r]);
    EXPECT_EQ(recovery.fitted.params.model, recover.rules[r]);
    // The seed after kMaxSeed goes round to kMinSeed. Simulating and fitting at different seeds
    // keeps the fit from meeting the very same trial orders again.
    EXPECT_EQ(recovery.simulated_at, kMinSeed);
    EXPECT_EQ(recovery.fitted_at, kMaxSeed);
    EXPECT_EQ(recovery.fitted.params.seed, kMaxSeed);
    // Because the seeds differ, the truth is found only roughly: gamma may lie between 0.03 and
    // 0.07, and beta_e between 0.08 and 0.12.
    EXPECT_NEAR(recovery.fitted.params.gamma, 0.05, 0.02);
    EXPECT_NEAR(recovery.fitted.params.beta_e, 0.1, 0.02);
  }

  FitRequest check = Request();
  check.rules = {LearningModel::PKH, LearningModel::PKHPlus};
  check.check_seeds = 2;
  const FitReport checked = Fit(check);
  ASSERT_EQ(checked.fits.size(), 2u);
  ASSERT_EQ(checked.seed_checks.size(), 2u);
  for (std::size_t r = 0; r < 2; ++r) {
    const SeedCheck& seeds = checked.seed_checks[r];
    EXPECT_EQ(seeds.rule, check.rules[r]);
    EXPECT_EQ(seeds.first_seed, 7);
    // Two further seeds after 7 are 8 and 9, so the range includes both ends and holds three fits.
    EXPECT_EQ(seeds.last_seed, 9);
    ASSERT_EQ(seeds.fits.size(), 3u);
    // The check's first fit must be the rule's main fit. Comparing them as table text covers all
    // the columns at once.
    EXPECT_EQ(FitTableCsv({seeds.fits[0]}), FitTableCsv({checked.fits[r]}));
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(seeds.fits[k].params.seed, 7 + static_cast<int>(k));
    }
    // The spread of gamma over the three fits, computed here.
    const double g[] = {seeds.fits[0].params.gamma, seeds.fits[1].params.gamma,
                        seeds.fits[2].params.gamma};
    // The standard deviation is that of a sample: three fits, so the sum of squares is divided by
    // 2. It is compared within 1e-12 because another order of the sums may round differently.
    const double mean = (g[0] + g[1] + g[2]) / 3;
    const double sd = std::sqrt(((g[0] - mean) * (g[0] - mean) +
                                 (g[1] - mean) * (g[1] - mean) +
                                 (g[2] - mean) * (g[2] - mean)) /
                                2);
    ASSERT_EQ(seeds.spread.size(), 2u);
    EXPECT_EQ(seeds.spread[0].parameter, Parameter::kGamma);
    EXPECT_DOUBLE_EQ(seeds.spread[0].mean, mean);
    EXPECT_NEAR(seeds.spread[0].sd, sd, 1e-12);
    EXPECT_EQ(seeds.spread[0].low, std::min({g[0], g[1], g[2]}));
    EXPECT_EQ(seeds.spread[0].high, std::max({g[0], g[1], g[2]}));
    EXPECT_EQ(seeds.spread[1].parameter, Parameter::kBetaE);
  }
  // Seeds go round: one step from kMaxSeed gives kMinSeed and the second gives 2. A step of 0
  // leaves the seed as it is.
  EXPECT_EQ(SeedAfter(kMaxSeed, 2), 2);
  EXPECT_EQ(SeedAfter(5, 0), 5);
}

// Checks the order of two fits on results made by hand, then the sentence that tells it, and last
// that Fit picks its best fit by the same order.
TEST(WholeFitTest, TheBetterRuleIsTheFirstOfTheBestByAicOrBySse) {
  const auto fit = [](LearningModel rule, double sse, double aic) {
    FitResult result;
    result.params.model = rule;
    result.stats.sse = sse;
    result.stats.aic = aic;
    result.stats.exact = sse == 0;
    return result;
  };
  const FitResult a = fit(LearningModel::PKH, 0.5, -10);
  // Its sse is half that of the fit before, yet it must lose: between fits that are not exact the
  // lower AIC decides, and -10 is below -8.
  const FitResult b = fit(LearningModel::PKHPlus, 0.25, -8);  // worse AIC
  // An exact fit has an AIC of minus infinity, so a difference of AICs would say nothing; the
  // sentence for it compares the sse instead.
  const FitResult exact = fit(LearningModel::PKHPlus, 0, -INFINITY);
  EXPECT_TRUE(FitsBetter(a, b));
  EXPECT_FALSE(FitsBetter(b, a));
  EXPECT_TRUE(FitsBetter(exact, a));
  EXPECT_FALSE(FitsBetter(a, exact));
  // The order is strict: a fit is not better than its equal. That is what lets the first rule
  // asked for win a tie.
  EXPECT_FALSE(FitsBetter(exact, exact));
  EXPECT_EQ(ComparisonLine(a, b),
            "PKH fits better by AIC, by 2 (aic -10 against -8)");
  EXPECT_EQ(ComparisonLine(exact, a),
            "PKH+ fits better by sse: it fits exactly (sse 0 against 0.5)");
  FitResult exact_pkh = exact;
  exact_pkh.params.model = LearningModel::PKH;
  EXPECT_EQ(ComparisonLine(exact_pkh, exact),
            "PKH and PKH+ both fit exactly (sse 0): neither fits better");

  // Equal fits: the first rule asked for.
  FitRequest request = Request();
  request.rules = {LearningModel::PKHPlus, LearningModel::PKH};
  // One subject, one free parameter and four evaluations keep this fit short, since only the
  // choice between the two fits matters.
  request.params.subjects = 1;
  request.free = {{Parameter::kBetaI, DefaultBounds(Parameter::kBetaI)}};
  request.max_evaluations = 4;
  const FitReport report = Fit(request);
  ASSERT_EQ(report.fits.size(), 2u);
  // The second fit may be named best only if it is strictly better; on a tie the index stays 0.
  // The expected index is worked out from the fits, so the check holds whether or not they tie.
  EXPECT_EQ(report.best, FitsBetter(report.fits[1], report.fits[0]) ? 1u : 0u);
}

TEST(WholeFitTest, RequestsThatCannotBeCarriedOutAreRefused) {
  // Twelve copies of a valid request, each spoiled in one way, so a refusal can only come from
  // that one change. The index printed on failure tells which.
  std::vector<FitRequest> bad(12, Request());
  bad[0].rules.clear();
  bad[1].rules = {LearningModel::PKH, LearningModel::PKH};
  bad[2].starts = 0;
  bad[3].max_evaluations = 0;
  bad[4].max_evaluations = kMostEvaluations + 1;
  bad[5].seed = 0;
  bad[6].check_seeds = -1;
  bad[7].data.rows.clear();
  bad[8].free.clear();
  bad[9].params.subjects = 0;
  // Data read against another design.
  bad[10].data.rows[0].block = 15;
  // The design's three cues have the indices 0 to 2, so 3 names none of them.
  bad[11].data.rows[1].cue = 3;
  for (std::size_t i = 0; i < bad.size(); ++i) {
    EXPECT_THROW(Fit(bad[i]), std::invalid_argument) << i;
  }
  StopFlag stop;
  // The stop is requested before Fit is called, so the outcome does not depend on how fast the
  // threads run.
  stop.RequestStop();
  FitRequest stopped = Request();
  stopped.rules = {LearningModel::PKH, LearningModel::PKHPlus};
  stopped.threads = 4;
  stopped.stop = stop;
  EXPECT_THROW(Fit(stopped), RunStopped);
}

// Fills reports by hand, without fitting, so that each number in the expected text can be traced
// to a field set here.
TEST(WholeFitTest, TheSummaryIsTheRunnersText) {
  FitRequest request = Request();
  request.free = {{Parameter::kGamma, DefaultBounds(Parameter::kGamma)},
                  {Parameter::kLambda, DefaultBounds(Parameter::kLambda)}};
  FitReport report;
  report.seed = 42;
  FitResult pkh;
  pkh.params.model = LearningModel::PKH;
  // Values are printed to six significant digits, so this one reads 0.0123457.
  pkh.params.gamma = 0.0123456789f;
  pkh.params.lambda = 1;
  // Of these the summary prints sse 0.5, nll -1.25, aic 4.5 and bic 3.875; the first two and the
  // fourth do not appear in it.
  pkh.stats = {6, 3, 0.5, 0.288675, -1.25, 4.5, 3.875, false};
  pkh.evaluations = 240;
  pkh.searches = 8;
  // Any search out of budget adds the advice to the line. It names four times the request's
  // evaluations: 4 x 120 = 480.
  pkh.searches_out_of_budget = 3;
  // Lambda takes whole values, so its note speaks of the lowest whole value within the bounds,
  // where gamma's says that it is at its lower bound.
  pkh.at_bound = {{Parameter::kLambda, AtBound::End::kLower}};
  pkh.weighted = true;
  // Starts as a copy, so what is not set again, such as the 240 evaluations, is the same for both
  // rules.
  FitResult plus = pkh;
  plus.params.model = LearningModel::PKHPlus;
  plus.params.gamma = 0.0001f;
  plus.params.lambda = 4;
  plus.stats = {6, 3, 0, 0, -INFINITY, -INFINITY, -INFINITY, true};
  plus.searches_out_of_budget = 0;
  plus.at_bound = {{Parameter::kGamma, AtBound::End::kLower}};
  plus.weighted = false;
  report.fits = {pkh, plus};
  // The comparison names the better fit first, so with index 1 the line must begin with PKH+
  // although PKH is listed first.
  report.best = 1;
  SeedCheck check;
  check.rule = LearningModel::PKH;
  check.first_seed = 42;
  check.last_seed = 43;
  check.spread = {{Parameter::kGamma, 0.0125, 0.000125, 0.012, 0.013},
                  {Parameter::kLambda, 1, 0, 1, 1}};
  report.seed_checks = {check};
  EXPECT_EQ(
      FitSummaryText(request, report),
      "seed 42\n"
      "PKH   gamma 0.0123457  lambda 1 (the lowest whole value within its "
      "bounds)  sse 0.5  nll -1.25  aic 4.5  bic 3.875  (240 evaluations; 3 "
      "of 8 searches ran out of them: give --max-evaluations 480 or "
      "--global)  weighted by sem\n"
      "PKH+  gamma 0.0001 (at its lower bound)  lambda 4  sse 0, an exact fit "
      "(nll, aic and bic -inf)  (240 evaluations)  unweighted\n"
      "PKH+ fits better by sse: it fits exactly (sse 0 against 0.5)\n"
      "PKH over seeds 42 to 43:\n"
      "  gamma  mean 0.0125  sd 0.000125  from 0.012 to 0.013\n"
      "  lambda  mean 1  sd 0  from 1 to 1\n");

  // A report with recoveries only: its text has no line for the seed, a fit or a comparison. The
  // request still matters, as its free parameters choose the lines for gamma and lambda.
  FitReport recovered;
  Recovery recovery;
  recovery.truth.model = LearningModel::PKHPlus;
  recovery.truth.gamma = 0.05f;
  recovery.truth.lambda = 3;
  recovery.simulated_at = 8;
  recovery.fitted_at = 7;
  // Differs from the truth only beyond the sixth digit, so both are printed as 0.05.
  recovery.fitted.params.gamma = 0.04999999f;
  recovery.fitted.params.lambda = 2;
  recovered.recoveries = {recovery};
  EXPECT_EQ(FitSummaryText(request, recovered),
            "PKH+: simulated at seed 8, fitted at seed 7\n"
            "  gamma  true 0.05  recovered 0.05\n"
            "  lambda  true 3  recovered 2\n");

  // The advice is four times the evaluations, but no more than kMostEvaluations: half of that
  // limit would give twice the limit, so 10000000 is named. At the limit only --global is left to
  // suggest, and with that already on, a smaller search.
  const struct {
    std::int64_t evaluations;
    bool global;
    const char* advice;
  } advice[] = {
      {2000, false, "give --max-evaluations 8000 or --global"},
      {2000, true, "give --max-evaluations 8000"},
      {kMostEvaluations / 2, false,
       "give --max-evaluations 10000000 or "
       "--global"},
      {kMostEvaluations, false, "give --global"},
      {kMostEvaluations, true, "free fewer parameters or narrow their bounds"},
  };
  for (const auto& c : advice) {
    request.max_evaluations = c.evaluations;
    request.global = c.global;
    EXPECT_EQ(MoreEvaluationsAdvice(request), c.advice);
  }
}

}  // namespace
}  // namespace pkhsim::fit
