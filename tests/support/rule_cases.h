#ifndef PKHSIM_TESTS_SUPPORT_RULE_CASES_H_
#define PKHSIM_TESTS_SUPPORT_RULE_CASES_H_

// What tests of the engine hold its results to: the same bits, and the
// parameter sets that reach every branch of the rule.

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "pkhsim/parameters.h"

namespace pkhsim::testing_support {

// The same value, a NaN matching any NaN (its sign comes from the order of
// the processor's operands and never reaches a file).
inline bool SameBits(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) ||
         std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

struct RuleCase {
  const char* name;
  RunParameters params;
};

// The default PKH run, a PKH+ one, one whose strengths overflow into inf and
// NaN, and one with a negative outcome.
inline std::vector<RuleCase> RuleCases() {
  RunParameters plus;
  plus.model = LearningModel::PKHPlus;
  plus.gamma = 0.3f;
  plus.beta_e = 0.2f;
  plus.lambda = 2.5f;
  RunParameters extreme;
  extreme.gamma = 1.0f;
  extreme.beta_e = 1e30f;
  extreme.beta_i = 3e38f;
  extreme.startalpha = 1e30f;
  extreme.lambda = 1e9f;
  RunParameters negative;
  negative.model = LearningModel::PKHPlus;
  negative.lambda = -1.0f;
  negative.beta_i = 0.9f;
  return {{"PKH", RunParameters{}},
          {"PKH+", plus},
          {"extreme", extreme},
          {"negative lambda", negative}};
}

}  // namespace pkhsim::testing_support

#endif  // PKHSIM_TESTS_SUPPORT_RULE_CASES_H_
