// The table's 17-digit text of any double against the standard library's:
// the same bytes, always. Eight bytes are the double's bits; a ninth moves
// the double's exponent to the magnitudes the exact integer path computes,
// which arbitrary bits seldom reach.

#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "output/number_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, data, size < sizeof bits ? size : sizeof bits);
  if (size > sizeof bits) {
    // Exponent of 2 between -64 and 63 (1e-19 to 1e19), sign and
    // significand kept.
    const std::uint64_t biased = 1023 + (data[sizeof bits] & 127) - 64;
    bits = (bits & 0x800fffffffffffffULL) | (biased << 52);
  }
  const double value = std::bit_cast<double>(bits);
  char expected[64];
  const char* expected_end =
      std::to_chars(expected, expected + sizeof expected, value,
                    std::chars_format::general, 17)
          .ptr;
  char text[pkhsim::kSeventeenDigitsLength];
  const char* end = pkhsim::WriteSeventeenDigits(text, value);
  if (std::string_view(text, static_cast<std::size_t>(end - text)) !=
      std::string_view(expected,
                       static_cast<std::size_t>(expected_end - expected))) {
    __builtin_trap();
  }
  return 0;
}
