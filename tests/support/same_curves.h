#ifndef PKHSIM_TESTS_SUPPORT_SAME_CURVES_H_
#define PKHSIM_TESTS_SUPPORT_SAME_CURVES_H_

#include <gtest/gtest.h>

#include "model/simulation.h"
#include "tests/support/rule_cases.h"

namespace pkhsim::testing_support {

// The same shape and, entry by entry, the same bits (any NaN matching any:
// every NaN is written "nan").
inline ::testing::AssertionResult Identical(const BlockCurves& a,
                                            const BlockCurves& b) {
  if (a.cue_count() != b.cue_count() || a.row_count() != b.row_count()) {
    return ::testing::AssertionFailure() << "shapes differ";
  }
  for (int r = 1; r <= a.row_count(); ++r) {
    for (int c = 1; c <= a.cue_count(); ++c) {
      if (!SameBits(a.v_net(c, r), b.v_net(c, r)) ||
          !SameBits(a.alpha(c, r), b.alpha(c, r))) {
        return ::testing::AssertionFailure()
               << "cue " << c << " row " << r << ": " << a.v_net(c, r) << " / "
               << b.v_net(c, r) << ", " << a.alpha(c, r) << " / "
               << b.alpha(c, r);
      }
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace pkhsim::testing_support

#endif  // PKHSIM_TESTS_SUPPORT_SAME_CURVES_H_
