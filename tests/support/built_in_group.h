#ifndef PKHSIM_TESTS_SUPPORT_BUILT_IN_GROUP_H_
#define PKHSIM_TESTS_SUPPORT_BUILT_IN_GROUP_H_

#include <cstddef>
#include <cstdint>

#include "model/built_in_design.h"
#include "model/group_design.h"

namespace pkhsim::testing_support {

// Experiment `experiment` (1 to 4) of the built-in design, its reinforced
// trials carrying `lambda`: what a run hands over with its means.
inline GroupDesign BuiltInGroup(std::int32_t experiment, float lambda = 1.0f) {
  return BuildGroupDesign(BuiltInDesign(),
                          static_cast<std::size_t>(experiment - 1), lambda);
}

}  // namespace pkhsim::testing_support

#endif  // PKHSIM_TESTS_SUPPORT_BUILT_IN_GROUP_H_
