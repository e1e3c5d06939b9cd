#ifndef PKHSIM_PLATFORM_CLOCK_H_
#define PKHSIM_PLATFORM_CLOCK_H_

#include <cstdint>

namespace pkhsim::platform {

// The system clock's nanoseconds since the epoch: the state a front end
// draws a seed from when the user gives none (SeedFromClock).
std::uint64_t ClockNanoseconds();

}  // namespace pkhsim::platform

#endif  // PKHSIM_PLATFORM_CLOCK_H_
