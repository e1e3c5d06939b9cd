/*
 * Compares two sets of block curves bit by bit and stops at the first difference, which the
 * returned AssertionResult describes by cue or compound, row and both values. Means come first,
 * then the spread if there is one. Bits are stricter than ==, as 0.0 and -0.0 differ.
 */
#ifndef PKHSIM_TESTS_SUPPORT_SAME_CURVES_H_
#define PKHSIM_TESTS_SUPPORT_SAME_CURVES_H_

#include <gtest/gtest.h>

#include "model/simulation.h"
#include "tests/support/rule_cases.h"

namespace pkhsim::testing_support {

// The same shape and, entry by entry, the same bits, spread included (any NaN
// matching any: every NaN is written "nan").
inline ::testing::AssertionResult Identical(const BlockCurves& a,
                                            const BlockCurves& b) {
  // Must come before the loops, which take their bounds from a and use them to index b as well.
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
  // A spread on one side only is a difference, even where the means agree. The compound counts
  // must match before the last loop indexes both by k.
  if (a.has_spread() != b.has_spread() ||
      a.compound_count() != b.compound_count()) {
    return ::testing::AssertionFailure() << "spreads differ in shape";
  }
  // Neither side has a spread here, so the spread accessors are left alone.
  if (!a.has_spread()) return ::testing::AssertionSuccess();
  for (int r = 1; r <= a.row_count(); ++r) {
    for (int c = 1; c <= a.cue_count(); ++c) {
      if (!SameBits(a.v_net_sd(c, r), b.v_net_sd(c, r)) ||
          !SameBits(a.alpha_sd(c, r), b.alpha_sd(c, r))) {
        return ::testing::AssertionFailure()
               << "spread of cue " << c << " row " << r << ": "
               << a.v_net_sd(c, r) << " / " << b.v_net_sd(c, r) << ", "
               << a.alpha_sd(c, r) << " / " << b.alpha_sd(c, r);
      }
    }
    for (int k = 1; k <= a.compound_count(); ++k) {
      if (!SameBits(a.compound_sd(k, r), b.compound_sd(k, r))) {
        return ::testing::AssertionFailure()
               << "spread of compound " << k << " row " << r << ": "
               << a.compound_sd(k, r) << " / " << b.compound_sd(k, r);
      }
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace pkhsim::testing_support

#endif  // PKHSIM_TESTS_SUPPORT_SAME_CURVES_H_
