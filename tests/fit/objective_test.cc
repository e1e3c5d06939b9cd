// The objective of a fit, worked by hand for cases of three rows.

#include "fit/objective.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace pkhsim::fit {
namespace {

std::vector<Observation> Rows(const std::vector<double>& values,
                              const std::vector<double>& sems = {}) {
  std::vector<Observation> rows;
  for (std::size_t i = 0; i < values.size(); ++i) {
    Observation& row = rows.emplace_back();
    row.value = values[i];
    if (!sems.empty()) {
      row.sem = sems[i];
      row.weight = 1 / (sems[i] * sems[i]);
    }
  }
  return rows;
}

TEST(ObjectiveTest, SumOfSquaresLikelihoodAndCriteriaOfAHandCase) {
  // Residuals 1, -1, 2: sse 6, sigma² = 6/3 = 2. With one rule parameter
  // free and sigma, k = 2:
  //   nll = 3/2 ln(2π·2) + 3/2 = 1.5 (ln 4 + ln π) + 1.5
  //       = 1.5 · 2.5310242469692907 + 1.5 = 5.296536370453936
  //   aic = 2·2 + 2·nll = 14.593072740907872
  //   bic = 2 ln 3 + 2·nll = 2.1972245773362196 + 10.593072740907872
  const std::vector<Observation> rows = Rows({1, 0, 3});
  const std::vector<double> v = {0, 1, 1};
  const ResponseFit fit = FitResponse(Response::kIdentity, v, rows);
  EXPECT_EQ(fit.a, 1);
  EXPECT_EQ(fit.b, 0);
  EXPECT_EQ(fit.sse, 6);
  const FitStatistics stats = StatisticsOf(fit.sse, rows, 2);
  EXPECT_EQ(stats.n, 3);
  EXPECT_DOUBLE_EQ(stats.sigma, std::sqrt(2.0));
  EXPECT_NEAR(stats.nll, 5.296536370453936, 1e-12);
  EXPECT_NEAR(stats.aic, 14.593072740907872, 1e-12);
  EXPECT_NEAR(stats.bic, 12.790297318244092, 1e-12);

  // With sems 1, 1, 2 the rows weigh 1, 1, 1/4: sse 1 + 1 + 4/4 = 3,
  // sigma² = 1, and the sems add ln 1 + ln 1 + ln 2:
  //   nll = 3/2 ln 2π + ln 2 + 3/2 = 4.949962780173964
  const std::vector<Observation> weighed = Rows({1, 0, 3}, {1, 1, 2});
  const ResponseFit weighed_fit = FitResponse(Response::kIdentity, v, weighed);
  EXPECT_EQ(weighed_fit.sse, 3);
  const FitStatistics weighed_stats = StatisticsOf(weighed_fit.sse, weighed, 2);
  EXPECT_DOUBLE_EQ(weighed_stats.sigma, 1);
  EXPECT_NEAR(weighed_stats.nll, 4.949962780173964, 1e-12);
  EXPECT_NEAR(weighed_stats.aic, 13.899925560347928, 1e-12);
  EXPECT_NEAR(weighed_stats.bic, 12.097150137684148, 1e-12);
}

TEST(ObjectiveTest, AnExactFitHasNoLikelihoodFloor) {
  const std::vector<Observation> rows = Rows({0.5, 0.25});
  const FitStatistics stats = StatisticsOf(0, rows, 1);
  EXPECT_TRUE(stats.exact);
  EXPECT_EQ(stats.sigma, 0);
  EXPECT_EQ(stats.nll, -INFINITY);
  EXPECT_EQ(stats.aic, -INFINITY);
  // The smallest sse there is: sse / n is 0 all the same.
  EXPECT_TRUE(StatisticsOf(4.9406564584124654e-324, rows, 1).exact);
  EXPECT_FALSE(StatisticsOf(1e-300, rows, 1).exact);
  // Not a number is not exact, nor a likelihood.
  const FitStatistics nan = StatisticsOf(NAN, rows, 1);
  EXPECT_FALSE(nan.exact);
  EXPECT_TRUE(std::isnan(nan.nll));
}

TEST(ObjectiveTest, SemWeightsMoveTheLinearResponseAsWorkedByHand) {
  // v 0, 1, 2 against values 0, 1, 4. Unweighted, the least-squares line
  // has a = Σ(v - 1)(y - 5/3) / Σ(v - 1)² = (5/3 + 7/3) / 2 = 2 and
  // b = 5/3 - 2 = -1/3, leaving residuals 1/3, -2/3, 1/3: sse 6/9.
  const std::vector<double> v = {0, 1, 2};
  const ResponseFit plain = FitResponse(Response::kLinear, v, Rows({0, 1, 4}));
  EXPECT_NEAR(plain.a, 2, 1e-14);
  EXPECT_NEAR(plain.b, -1.0 / 3, 1e-14);
  EXPECT_NEAR(plain.sse, 6.0 / 9, 1e-14);
  // The third row's sem 0.1 weighs it 100: with Sw = 102, Sv = 201,
  // Sy = 401, Svv = 401, Svy = 801,
  //   a = (Sw·Svy - Sv·Sy) / (Sw·Svv - Sv²) = 1101 / 501
  //   b = (Sy - a·Sv) / Sw = -200 / 501
  // so the line tilts towards the third point.
  const ResponseFit weighed =
      FitResponse(Response::kLinear, v, Rows({0, 1, 4}, {1, 1, 0.1}));
  EXPECT_NEAR(weighed.a, 1101.0 / 501, 1e-12);
  EXPECT_NEAR(weighed.b, -200.0 / 501, 1e-12);
}

TEST(ObjectiveTest, ResponsesReachValuesTheyMadeThemselves) {
  // Values made by each response from known a and b are fitted back.
  const std::vector<double> v = {-0.5, 0, 0.25, 0.5, 1};
  for (const Response response : {Response::kLinear, Response::kLogistic}) {
    std::vector<double> values;
    for (const double net : v) {
      // 1 / (1 + e^-(3v - 1)) and 3v - 1 by hand at v = 0: e^1 gives
      // 0.2689414213699951; linear -1.
      values.push_back(Respond(response, 3, -1, net));
    }
    const ResponseFit fit = FitResponse(response, v, Rows(values));
    EXPECT_NEAR(fit.a, 3, 1e-6) << ResponseName(response);
    EXPECT_NEAR(fit.b, -1, 1e-6) << ResponseName(response);
    EXPECT_LT(fit.sse, 1e-20) << ResponseName(response);
  }
  EXPECT_NEAR(Respond(Response::kLogistic, 3, -1, 0), 0.2689414213699951,
              1e-16);
  EXPECT_EQ(Respond(Response::kLinear, 3, -1, 0), -1);
  // Flat predictions leave only the level: the weighted mean.
  const ResponseFit flat = FitResponse(
      Response::kLinear, std::vector<double>{2, 2, 2}, Rows({1, 2, 6}));
  EXPECT_EQ(flat.a, 0);
  EXPECT_DOUBLE_EQ(flat.b, 3);
}

TEST(ObjectiveTest, ResponseNamesReadBack) {
  for (const Response response :
       {Response::kIdentity, Response::kLinear, Response::kLogistic}) {
    EXPECT_EQ(ParseResponse(ResponseName(response)), response);
  }
  EXPECT_EQ(ParseResponse("Linear"), std::nullopt);
  EXPECT_EQ(ResponseParameterCount(Response::kIdentity), 0);
  EXPECT_EQ(ResponseParameterCount(Response::kLogistic), 2);
}

}  // namespace
}  // namespace pkhsim::fit
