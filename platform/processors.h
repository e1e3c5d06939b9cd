#ifndef PKHSIM_PLATFORM_PROCESSORS_H_
#define PKHSIM_PLATFORM_PROCESSORS_H_

#include <cstdint>

namespace pkhsim::platform {

// The processors this process may run on (its affinity, which taskset and
// cpusets narrow), or the machine's hardware threads where the system
// does not tell; 1 when neither is known.
std::int32_t UsableProcessors();

}  // namespace pkhsim::platform

#endif  // PKHSIM_PLATFORM_PROCESSORS_H_
