#ifndef PKHSIM_PYTHON_SRC_TIDY_COLUMNS_H_
#define PKHSIM_PYTHON_SRC_TIDY_COLUMNS_H_

#include <pybind11/pybind11.h>

#include <vector>

#include "pkhsim/design.h"
#include "pkhsim/run.h"

namespace pkhsim::python {

// The tidy CSV of each of `rules` (TidyCsvText, with the spread's columns
// when `spread`), one after another, as columns: each column's name to a
// numpy array of its values, the ones the CSV's text reads back to (NaN
// for an empty cell), in the CSV's order of rows. model, experiment and
// cue hold the codes of categories, listed under "categories" (model: PKH,
// PKH+; experiment: the groups' labels in the design's order; cue: the
// design's cues that occur, in its order, then the compounds as they
// first occur).
pybind11::dict TidyColumns(const Design& design,
                           const std::vector<const RuleResults*>& rules,
                           bool spread);

}  // namespace pkhsim::python

#endif  // PKHSIM_PYTHON_SRC_TIDY_COLUMNS_H_
