#ifndef PKHSIM_TESTS_SUPPORT_BUILT_IN_GROUP_H_
#define PKHSIM_TESTS_SUPPORT_BUILT_IN_GROUP_H_

#include <cstddef>
#include <cstdint>

#include "model/built_in_design.h"
#include "model/group_design.h"
#include "model/random_source.h"
#include "model/simulation.h"

namespace pkhsim::testing_support {

// Experiment `experiment` (1 to 4) of the built-in design, its reinforced
// trials carrying `lambda`: what a run hands over with its means.
inline GroupDesign BuiltInGroup(std::int32_t experiment, float lambda = 1.0f) {
  return BuildGroupDesign(BuiltInDesign(),
                          static_cast<std::size_t>(experiment - 1), lambda);
}

// RunGroup of experiment `experiment` (1 to 4) of the built-in design:
// empty curves without subjects (whatever lambda), as a run hands them.
inline BlockCurves RunBuiltInGroup(std::int32_t experiment,
                                   const RunParameters& params,
                                   RandomSource& source,
                                   const ExecutionOptions& execution = {}) {
  if (params.subjects <= 0) return BlockCurves();
  return RunGroup(BuiltInGroup(experiment, params.lambda), params, source,
                  execution);
}

}  // namespace pkhsim::testing_support

#endif  // PKHSIM_TESTS_SUPPORT_BUILT_IN_GROUP_H_
