/*
 * Checks the SplitMix64 generator behind the simulation's draws: its raw outputs, their scaling to
 * a fraction below 1, and that skipping n numbers equals drawing n.
 */
#include "model/random_source.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace pkhsim {
namespace {

TEST(RandomSourceTest, MatchesPublishedSplitMix64Outputs) {
  RandomSource source(1234567);
  const std::uint64_t expected[] = {
      6457827717110365317ULL, 3203168211198807973ULL, 9817491932198370423ULL,
      4593380528125082431ULL, 16408922859458223821ULL};
  for (const std::uint64_t value : expected) EXPECT_EQ(source.Next(), value);
}

TEST(RandomSourceTest, UniformIsTopFiftyThreeBitsScaled) {
  RandomSource source(1234567);
  // 6457827717110365317 >> 11 = 3153236189995295, worked outside the code.
  EXPECT_EQ(source.Uniform(), 3153236189995295.0 / 9007199254740992.0);
}

TEST(RandomSourceTest, ReseedRestartsTheSequenceAndSkipJumpsAhead) {
  RandomSource walked(0);
  // The two sources start from different states, 0 and 7, so they can only agree if Reseed
  // replaces the state completely.
  walked.Reseed(42);
  for (int i = 0; i < 1000; ++i) walked.Next();
  RandomSource jumped(7);
  jumped.Reseed(42);
  jumped.Skip(1000);
  EXPECT_EQ(jumped.Next(), walked.Next());
}

}  // namespace
}  // namespace pkhsim
