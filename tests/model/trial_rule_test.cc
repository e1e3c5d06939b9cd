/*
 * Checks one call of ApplyTrial at a time against values worked out by hand. Each test builds a
 * SubjectState of four cues with associability 0.5, sets the strengths it needs, applies one trial
 * with rates from Params and reads back v_e, v_i and alpha. A trial is two cue numbers and an
 * outcome, with 0 in place of a second cue. Outside the first test the rates are powers of two,
 * which scale doubles without rounding.
 */
#include "model/trial_rule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model/kernel_testing.h"

namespace pkhsim {
namespace {

// 0.01 in single precision, exactly: 10737418 / 2^30.
constexpr double kSingle001 = 0.00999999977648258209228515625;

RunParameters Params(LearningModel model, float gamma, float beta_e,
                     float beta_i) {
  RunParameters p;
  p.model = model;
  p.gamma = gamma;
  p.beta_e = beta_e;
  p.beta_i = beta_i;
  return p;
}

TEST(ApplyTrialTest, FirstReinforcedTrialWithTheStartingEntries) {
  for (const LearningModel model :
       {LearningModel::PKH, LearningModel::PKHPlus}) {
    SubjectState s = MakeSubjectState(4, 0.5f);
    ApplyTrial(s, {1, 4, 1}, Params(model, 0.01f, 0.01f, 0.01f));
    // 1 x 0.5 x 0.01f; then 1 x 0.01f + (1 - 0.01f) x 0.5 = (2^30 + 10737418)
    // / 2^31, both exact in double.
    for (const int c : {1, 4}) {
      EXPECT_EQ(s.v_e[c], 0.5 * kSingle001);
      EXPECT_EQ(s.v_e[c], 0.004999999888241291046142578125);
      EXPECT_EQ(s.alpha[c], 0.504999999888241291046142578125);
      EXPECT_EQ(s.v_i[c], 0.0);
    }
    // Cues 2 and 3 are not on the trial, so even their associability must stay.
    for (const int c : {2, 3}) {
      EXPECT_EQ(s.v_e[c], 0.0);
      EXPECT_EQ(s.alpha[c], 0.5);
    }
  }
}

TEST(ApplyTrialTest, OutcomeZeroWithNoPredictionOnlyDecaysAssociability) {
  for (const LearningModel model :
       {LearningModel::PKH, LearningModel::PKHPlus}) {
    SubjectState s = MakeSubjectState(4, 0.5f);
    // Alpha moves to gamma x |error| + (1 - gamma) x alpha. With no strength and no outcome the
    // error is 0, so just the second term is left.
    ApplyTrial(s, {1, 3, 0}, Params(model, 0.25f, 0.5f, 0.5f));
    for (const int c : {1, 3}) {
      EXPECT_EQ(s.v_e[c], 0.0);
      EXPECT_EQ(s.v_i[c], 0.0);
      EXPECT_EQ(s.alpha[c], 0.375);  // 0.75 x 0.5
    }
  }
}

TEST(ApplyTrialTest, NonReinforcedTrialAfterLearningIsInhibitory) {
  for (const LearningModel model :
       {LearningModel::PKH, LearningModel::PKHPlus}) {
    SubjectState s = MakeSubjectState(4, 0.5f);
    s.v_e[2] = 0.3;  // a single cue: v_sum is that cue's v_e - v_i
    ApplyTrial(s, {2, 0, 0}, Params(model, 0.25f, 0.5f, 0.5f));
    EXPECT_EQ(s.v_i[2], 0.3 * 0.25);  // 0.3 x alpha 0.5 x beta_i 0.5
    EXPECT_EQ(s.v_e[2], 0.3);
    EXPECT_EQ(s.alpha[2], 0.3 * 0.25 + 0.375);  // towards 0.3
    // Index 0 stands for the missing second cue and must gain no strength from the trial.
    for (const int c : {0, 1, 3, 4}) {
      EXPECT_EQ(s.v_e[c], 0.0) << c;
      EXPECT_EQ(s.v_i[c], 0.0) << c;
    }
    EXPECT_EQ(s.alpha[1], 0.5);
  }
}

TEST(ApplyTrialTest, RulesDifferOnlyInTheExcitatoryChange) {
  const struct {
    LearningModel model;
    double v_e;
  } cases[] = {
      {LearningModel::PKH, 0.75},      // 1 x 0.5 x 0.5 + 0.5
      {LearningModel::PKHPlus, 0.625}  // (1 - 0.5) x 0.5 x 0.5 + 0.5
  };
  for (const auto& c : cases) {
    SubjectState s = MakeSubjectState(4, 0.5f);
    s.v_e[1] = 0.5;
    // The prediction is 0.5 and the outcome 1. PKH learns from the whole outcome, PKHPlus from the
    // part not yet predicted.
    ApplyTrial(s, {1, 0, 1}, Params(c.model, 0.5f, 0.5f, 0.5f));
    EXPECT_EQ(s.v_e[1], c.v_e);
    EXPECT_EQ(s.alpha[1], 0.5);  // 0.5 x 0.5 + 0.5 x 0.5
  }
}

TEST(ApplyTrialTest, OverPredictedReinforcementIsInhibitoryUnderBothRules) {
  for (const LearningModel model :
       {LearningModel::PKH, LearningModel::PKHPlus}) {
    SubjectState s = MakeSubjectState(4, 0.5f);
    s.v_e[1] = 1.0;
    s.v_e[2] = 0.5;
    // The summed prediction 1.5 exceeds the outcome 1, so the surplus goes to v_i of both cues and
    // v_e stays.
    ApplyTrial(s, {1, 2, 1}, Params(model, 0.5f, 0.5f, 0.5f));
    EXPECT_EQ(s.v_e[1], 1.0);
    EXPECT_EQ(s.v_i[1], 0.125);  // (1.5 - 1) x 0.5 x 0.5
    EXPECT_EQ(s.v_i[2], 0.125);
  }
}

TEST(ApplyTrialTest, NotANumberPredictionTakesTheInhibitoryBranch) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  SubjectState s = MakeSubjectState(4, 0.5f);
  s.v_e[1] = kInf;
  s.v_i[1] = kInf;  // v_sum = inf - inf
  ApplyTrial(s, {1, 0, 1}, Params(LearningModel::PKH, 0.5f, 0.5f, 0.5f));
  EXPECT_EQ(s.v_e[1], kInf);
  // Infinity plus a finite gain is still infinity, so v_e alone would not tell the branches apart;
  // NaN in v_i does.
  EXPECT_TRUE(std::isnan(s.v_i[1]));
  EXPECT_TRUE(std::isnan(s.alpha[1]));
}

}  // namespace
}  // namespace pkhsim
