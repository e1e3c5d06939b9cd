#ifndef PKHSIM_MODEL_BIT_CAST_H_
#define PKHSIM_MODEL_BIT_CAST_H_

#include "model/floating_point_contract.h"

#include <cstring>
#include <type_traits>

namespace pkhsim {

// The object of type To with the bits of `from`, as std::bit_cast gives it
// (which some C++ libraries, Emscripten's among them, lack); not constexpr.
// Compilers turn the copy into a plain move between registers.
template <typename To, typename From>
To BitCast(const From& from) noexcept {
  static_assert(sizeof(To) == sizeof(From));
  static_assert(std::is_trivially_copyable_v<To> &&
                std::is_trivially_copyable_v<From>);
  To to;
  std::memcpy(&to, &from, sizeof to);
  return to;
}

}  // namespace pkhsim

#endif  // PKHSIM_MODEL_BIT_CAST_H_
