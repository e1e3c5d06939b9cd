#ifndef PKHSIM_FIT_OBSERVED_DATA_H_
#define PKHSIM_FIT_OBSERVED_DATA_H_

// Observed means read from a file (their form: pkhsim/fit.h).

#include "model/floating_point_contract.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "pkhsim/design.h"
#include "pkhsim/fit.h"

namespace pkhsim::fit {

// Reads the regular file at `path` (at most kMaxDataBytes) and parses it
// (ParseObservedData). Throws DataError, also when it cannot be read
// ("FILE: reason").
ObservedData ReadObservedData(const std::filesystem::path& path,
                              const Design& design);

}  // namespace pkhsim::fit

#endif  // PKHSIM_FIT_OBSERVED_DATA_H_
