#ifndef PKHSIM_PYTHON_SRC_HANDLES_H_
#define PKHSIM_PYTHON_SRC_HANDLES_H_

// What the extension module's parts share: the objects Python holds, and
// the reading of the values Python passes.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pkhsim/design.h"
#include "pkhsim/parameters.h"
#include "pkhsim/run.h"

namespace pkhsim::python {

// A design read.
struct DesignHandle {
  Design design;
};

// A run's results, held for the Python object that shows them.
struct RunHandle {
  Design design;
  std::vector<RuleResults> rules;
  bool spread = false;

  // Raise IndexError for an index out of range.
  const RuleResults& rule(std::size_t index) const;
  const ResultsTable& group(std::size_t rule_index, std::size_t index) const;
};

// The parameter called `name` (KeyError for none).
const ParameterDescriptor& DescriptorNamed(const std::string& name);

// The rules of these names (ValueError for another name).
std::vector<LearningModel> RulesNamed(const std::vector<std::string>& names);

// A run's parameters: those given (name to value, set as every front end
// sets an entry; ValueError for one that cannot be), then the design's for
// the others, then the defaults.
RunParameters ParametersOf(const Design& design,
                           const std::map<std::string, double>& given);

// ValueError for a seed outside kMinSeed to kMaxSeed, or threads below 0.
void CheckSeed(std::optional<std::int32_t> seed);
std::int32_t CheckedThreads(std::int32_t threads);

// The fit's part of the module (fit_module.cc).
void AddFit(pybind11::module_& m);

}  // namespace pkhsim::python

#endif  // PKHSIM_PYTHON_SRC_HANDLES_H_
