#ifndef PKHSIM_MODEL_RANDOM_SOURCE_H_
#define PKHSIM_MODEL_RANDOM_SOURCE_H_

#include "model/floating_point_contract.h"

#include <cstdint>

namespace pkhsim {

// SplitMix64. The whole state is one 64-bit counter, so the k-th output after
// seeding is a pure function of the seed and k: a run reproduces bit for bit
// on any machine, and any position in the sequence can be reached at once.
class RandomSource {
 public:
  static constexpr std::uint64_t kIncrement = 0x9E3779B97F4A7C15ULL;
  // The multipliers of Next's two mixing steps.
  static constexpr std::uint64_t kMultiplier1 = 0xBF58476D1CE4E5B9ULL;
  static constexpr std::uint64_t kMultiplier2 = 0x94D049BB133111EBULL;

  explicit RandomSource(std::uint64_t state = 0) : state_(state) {}

  // Sets the state to `seed`; the next output is the first of that sequence.
  void Reseed(std::uint64_t seed) { state_ = seed; }

  // Skips `count` outputs, as if Next() had been called that many times.
  void Skip(std::uint64_t count) { state_ += kIncrement * count; }

  std::uint64_t Next() {
    state_ += kIncrement;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * kMultiplier1;
    z = (z ^ (z >> 27)) * kMultiplier2;
    return z ^ (z >> 31);
  }

  // Uniform in [0, 1): the top 53 bits of the next output, times 2^-53.
  // Converted through a signed integer, which the value fits (53 bits):
  // one instruction on x86-64, and the same number.
  double Uniform() {
    return static_cast<double>(static_cast<std::int64_t>(Next() >> 11)) *
           0x1.0p-53;
  }

  std::uint64_t state() const { return state_; }

 private:
  std::uint64_t state_;
};

}  // namespace pkhsim

#endif  // PKHSIM_MODEL_RANDOM_SOURCE_H_
