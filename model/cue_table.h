#ifndef PKHSIM_MODEL_CUE_TABLE_H_
#define PKHSIM_MODEL_CUE_TABLE_H_

#include <array>
#include <cstdint>
#include <string_view>

namespace pkhsim {

// Cue numbers run from 1 to kMaxCue; 0 marks an empty slot of a trial type.
inline constexpr std::int32_t kMaxCue = 8;

// Cue names by cue number; entry 0 (the empty slot) has no name.
using CueTable = std::array<std::string_view, kMaxCue + 1>;

// The names of a run: A, B, X, Y, A2, B2, X2, Y2 for cues 1 to 8.
constexpr CueTable StandardCueTable() {
  return {"", "A", "B", "X", "Y", "A2", "B2", "X2", "Y2"};
}

}  // namespace pkhsim

#endif  // PKHSIM_MODEL_CUE_TABLE_H_
