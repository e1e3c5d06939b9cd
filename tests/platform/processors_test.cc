/*
 * Narrows the calling thread's CPU affinity to one and then two processors and checks that
 * UsableProcessors counts just those, not all the machine has.
 */
#include "platform/processors.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <vector>

namespace pkhsim::platform {
namespace {

TEST(UsableProcessorsTest, AreThoseTheAffinityAllows) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(UsableProcessors(), CPU_COUNT(&all));
  std::vector<int> allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) allowed.push_back(cpu);
  }
  // One of them, then two where there are, as taskset -c would leave.
  cpu_set_t fewer;
  CPU_ZERO(&fewer);
  for (std::size_t n = 1; n <= 2 && n <= allowed.size(); ++n) {
    CPU_SET(allowed[n - 1], &fewer);
    ASSERT_EQ(::sched_setaffinity(0, sizeof fewer, &fewer), 0);
    EXPECT_EQ(UsableProcessors(), static_cast<int>(n));
  }
  // Puts the first mask back, as the affinity would otherwise stay narrowed for tests run later in
  // this process.
  ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
}

}  // namespace
}  // namespace pkhsim::platform
