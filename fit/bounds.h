#ifndef PKHSIM_FIT_BOUNDS_H_
#define PKHSIM_FIT_BOUNDS_H_

// The ranges a fit searches its free parameters over, and the whole values
// within them of a parameter a run rounds to a whole number. Apart from the
// searches themselves, so that what reads a fit's options needs no NLopt.

#include <optional>
#include <string>

#include "model/parameter_table.h"

namespace pkhsim::fit {

// A parameter's search range, lower < upper. A range with a positive lower
// end is searched (and its starts spread) on a logarithmic scale, any other
// on a linear one.
struct Bounds {
  double lower = 0;
  double upper = 1;
};

// Why `bounds` cannot be those of `parameter`, a parameter a run uses as a
// whole number (lambda): "hold no whole number (...)", or they reach beyond
// the whole numbers a run can round it to. Empty when they can be, and for
// any other parameter.
std::string WholeBoundsProblem(Parameter parameter, const Bounds& bounds);

// The range a free parameter is searched over unless another is given:
// gamma, beta_e, beta_i 0.0001 to 1; startalpha 0.01 to 1; lambda 0.5 to 10.
Bounds DefaultBounds(Parameter parameter);

// Whether the fit searches `parameter` over its whole values alone
// (lambda, which a run rounds to a whole number).
bool SearchedOnWholeNumbers(Parameter parameter);

// The whole single-precision numbers next to `whole`.
float WholeAbove(float whole);
float WholeBelow(float whole);

// The whole single-precision values within `bounds`, from `lowest` to
// `highest`: none when the bounds hold none. `bounds` lie within
// the whole numbers a run can round lambda to (WholeBoundsProblem).
struct WholeRange {
  float lowest;
  float highest;
};
std::optional<WholeRange> WholeValuesWithin(const Bounds& bounds);

}  // namespace pkhsim::fit

#endif  // PKHSIM_FIT_BOUNDS_H_
