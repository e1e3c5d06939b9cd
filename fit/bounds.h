#ifndef PKHSIM_FIT_BOUNDS_H_
#define PKHSIM_FIT_BOUNDS_H_

// The whole values within a fit's bounds of a parameter a run rounds to a
// whole number (lambda). Apart from the searches themselves, as are
// WholeBoundsProblem and DefaultBounds (pkhsim/fit.h), so that what reads
// a fit's options needs no NLopt.

#include "model/floating_point_contract.h"

#include <optional>

#include "pkhsim/fit.h"
#include "pkhsim/parameters.h"

namespace pkhsim::fit {

// Whether the fit searches `parameter` over its whole values alone
// (lambda, which a run rounds to a whole number).
bool SearchedOnWholeNumbers(Parameter parameter);

// The whole single-precision numbers next to `whole`.
float WholeAbove(float whole);
float WholeBelow(float whole);

// The whole single-precision values within `bounds`, from `lowest` to
// `highest`: none when the bounds hold none. `bounds` lie within the whole
// numbers a run can round lambda to (WholeBoundsProblem).
struct WholeRange {
  float lowest;
  float highest;
};
std::optional<WholeRange> WholeValuesWithin(const Bounds& bounds);

}  // namespace pkhsim::fit

#endif  // PKHSIM_FIT_BOUNDS_H_
