#include "platform/processors.h"

#include <sched.h>

#include <thread>

namespace pkhsim::platform {

std::int32_t UsableProcessors() {
#if defined(CPU_COUNT) && !defined(__EMSCRIPTEN__)
  // Emscripten's C library declares no affinity of a process.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
#endif
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? static_cast<std::int32_t>(hardware) : 1;
}

}  // namespace pkhsim::platform
