/*
 * Reads the wall clock, which can jump when the system time is set, as unsigned nanoseconds.
 */
#include "platform/clock.h"

#include <chrono>

namespace pkhsim::platform {

std::uint64_t ClockNanoseconds() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::chrono::system_clock::now().time_since_epoch())
          .count());
}

}  // namespace pkhsim::platform
