#include "model/floating_point_contract.h"

#include "output/number_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#include "model/bit_cast.h"
#include "model/number_conversion.h"
#include "model/real_chars.h"

namespace pkhsim {
namespace {

// `value` rounded to `significant_digits`, without trailing zeros: in fixed
// form when all its digits, the zeros between the point and the first
// significant digit included, number at most `significant_digits` (0.00001
// at 7 digits, 0.0000001 but not 0.00000015); otherwise in exponent form
// (1.5e-07, 1.234568e+07). Zero of either sign is "0".
template <typename Real>
void AppendReal(std::string& out, Real value, int significant_digits,
                std::string_view decimal_separator) {
  if (std::isnan(value)) {  // to_chars would keep the sign of a NaN
    out += "nan";
    return;
  }
  if (value == 0) {
    out += '0';
    return;
  }
  if (std::isinf(value)) {
    out += value > 0 ? "inf" : "-inf";
    return;
  }
  // d.ddd...e±X, correctly rounded to the significant digits.
  char text[64];
  const char* end =
      ToChars(text, text + sizeof text, value, std::chars_format::scientific,
              significant_digits - 1)
          .ptr;
  const std::string_view scientific(text, static_cast<std::size_t>(end - text));
  const std::size_t e = scientific.find('e');
  const bool negative = scientific[0] == '-';
  std::string digits;
  for (const char c : scientific.substr(0, e)) {
    if (c >= '0' && c <= '9') digits += c;
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int exponent = 0;
  std::from_chars(scientific.data() + e + (scientific[e + 1] == '+' ? 2 : 1),
                  scientific.data() + scientific.size(), exponent);
  const auto count = static_cast<int>(digits.size());

  // Digits the fixed form shows: the integer part and the fraction, or the
  // fraction with its leading zeros.
  const int fixed_digits =
      exponent >= 0 ? std::max(exponent + 1, count) : -exponent - 1 + count;
  if (negative) out += '-';
  if (fixed_digits > significant_digits) {
    out += digits[0];
    if (count > 1) {
      out += decimal_separator;
      out.append(digits, 1);
    }
    out += scientific.substr(e);
  } else if (exponent >= 0) {
    const auto integer_digits = static_cast<std::size_t>(exponent) + 1;
    out.append(digits, 0, std::min(integer_digits, digits.size()));
    if (digits.size() < integer_digits) {
      out.append(integer_digits - digits.size(), '0');
    } else if (digits.size() > integer_digits) {
      out += decimal_separator;
      out.append(digits, integer_digits);
    }
  } else {
    out += '0';
    out += decimal_separator;
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  }
}

// Unsigned 128-bit integers, as GCC and Clang have them (an extension, hence
// the mark that keeps -Wpedantic quiet).
__extension__ using Uint128 = unsigned __int128;

// The decimal scales WriteSeventeenDigits computes in integers: the value
// times 10^s for s in 0 to kLargestScale, that is 1e-16 <= |value| < 1e17.
// 5^s times a significand below 2^53 must fit in 128 bits: 5^32 < 2^74.3.
constexpr int kLargestScale = 32;

constexpr std::array<Uint128, kLargestScale + 1> kPowersOfFive = [] {
  std::array<Uint128, kLargestScale + 1> powers{};
  Uint128 power = 1;
  for (Uint128& p : powers) {
    p = power;
    power *= 5;
  }
  return powers;
}();

constexpr std::uint64_t kLeast17Digits = 10000000000000000ULL;  // 10^16
constexpr std::uint64_t kPast17Digits = 100000000000000000ULL;  // 10^17

// "00" to "99", two characters each.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    pairs[static_cast<std::size_t>(2 * i + 1)] =
        static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// Writes the `count` (even) low decimal digits of `value`, zeros in front.
void WriteDigitPairs(char* first, std::uint32_t value, int count) {
  for (int i = count - 2; i >= 0; i -= 2) {
    std::memcpy(first + i, &kDigitPairs[2 * (value % 100)], 2);
    value /= 100;
  }
}

// The 17 significant digits of |value| = significand * 2^exponent and its
// decimal exponent, correctly rounded as to_chars rounds (to nearest, ties
// to even), computed exactly: the significand times 5^s is formed in 128
// bits and then shifted by exponent + s, the bits shifted out deciding the
// rounding. `scale` is a first guess at s, 16 - floor(log10 |value|), that
// may be one too large. False when the value is outside the scales.
bool SeventeenDigits(std::uint64_t significand, int exponent, int scale,
                     std::uint64_t& digits, int& decimal_exponent) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (scale < 0 || scale > kLargestScale) return false;
    const Uint128 product =
        Uint128{significand} * kPowersOfFive[static_cast<std::size_t>(scale)];
    const int shift = exponent + scale;  // of the product, by powers of two
    std::uint64_t quotient = 0;
    bool up = false;
    if (shift >= 0) {
      // An integer; no more than 17 digits fit: shift < 64 - 53.
      if (shift > 10) return false;
      quotient = static_cast<std::uint64_t>(product << shift);
    } else {
      const int right = -shift;
      if (right >= 128) return false;
      const Uint128 whole = product >> right;
      if (whole >= kPast17Digits) {
        --scale;  // the guess was one too large
        continue;
      }
      quotient = static_cast<std::uint64_t>(whole);
      const Uint128 rest = product - (whole << right);
      const Uint128 half = Uint128{1} << (right - 1);
      up = rest > half || (rest == half && (quotient & 1) != 0);
    }
    if (quotient >= kPast17Digits) {
      --scale;
      continue;
    }
    if (quotient < kLeast17Digits) return false;  // cannot be: a wrong guess
    quotient += up ? 1 : 0;
    decimal_exponent = 16 - scale;
    if (quotient == kPast17Digits) {  // 9.99...95 and above round up to 10
      quotient = kLeast17Digits;
      ++decimal_exponent;
    }
    digits = quotient;
    return true;
  }
  return false;
}

}  // namespace

char* WriteSeventeenDigits(char* first, double value) {
  const auto bits = BitCast<std::uint64_t>(value);
  const auto biased = static_cast<int>((bits >> 52) & 0x7ff);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  std::uint64_t significand = fraction | (std::uint64_t{1} << 52);
  int exponent = biased - 1075;
  if (biased == 0) {  // zero and subnormals
    significand = fraction;
    exponent = -1074;
  }
  std::uint64_t digits = 0;
  int decimal_exponent = 0;
  // floor(log10 2^p) for p = floor(log2 |value|), by 78913 / 2^18 just
  // above log10 2 (exact for |p| <= 1650); floor(log10 |value|) is that or
  // one more.
  const int log2 = exponent + 63 - std::countl_zero(significand);
  const int log10_guess = (log2 * 78913) >> 18;
  if (biased == 0x7ff || significand == 0 ||
      !SeventeenDigits(significand, exponent, 16 - log10_guess, digits,
                       decimal_exponent)) {
    // Infinities, not-a-number, zeros and values beyond the scales.
    return ToChars(first, first + kSeventeenDigitsLength, value,
                   std::chars_format::general, 17)
        .ptr;
  }

  char* out = first;
  if ((bits >> 63) != 0) *out++ = '-';
  // The 17 digits, then the count that is left without trailing zeros.
  char text[17];
  text[0] = static_cast<char>('0' + digits / kLeast17Digits);
  const std::uint64_t rest = digits % kLeast17Digits;
  WriteDigitPairs(text + 1, static_cast<std::uint32_t>(rest / 100000000), 8);
  WriteDigitPairs(text + 9, static_cast<std::uint32_t>(rest % 100000000), 8);
  int count = 17;
  while (count > 1 && text[count - 1] == '0') --count;

  if (decimal_exponent < -4) {  // d.ddde-XX; here XX is at most 16
    *out++ = text[0];
    if (count > 1) {
      *out++ = '.';
      std::memcpy(out, text + 1, static_cast<std::size_t>(count - 1));
      out += count - 1;
    }
    std::memcpy(out, "e-", 2);
    std::memcpy(out + 2,
                &kDigitPairs[static_cast<std::size_t>(2 * -decimal_exponent)],
                2);
    return out + 4;
  }
  if (decimal_exponent < 0) {  // 0.000ddd
    const auto zeros = static_cast<std::size_t>(-decimal_exponent - 1);
    std::memcpy(out, "0.000", 2 + zeros);
    out += 2 + zeros;
    std::memcpy(out, text, static_cast<std::size_t>(count));
    return out + count;
  }
  // ddd.ddd; a value below 1e17 has at most 17 integer digits.
  const int integer_digits = decimal_exponent + 1;
  std::memcpy(out, text, static_cast<std::size_t>(integer_digits));
  out += integer_digits;
  if (count > integer_digits) {
    *out++ = '.';
    std::memcpy(out, text + integer_digits,
                static_cast<std::size_t>(count - integer_digits));
    out += count - integer_digits;
  }
  return out;
}

void AppendWholeNumber(std::string& out, std::int64_t value) {
  char text[24];
  out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

void AppendSingle(std::string& out, float value,
                  std::string_view decimal_separator) {
  AppendReal(out, value, 7, decimal_separator);
}

float SingleAsWritten(float value) {
  // The text's reading is the single nearest a seven-digit decimal, whose
  // own text is, but for a few values, that decimal again: a fixed point
  // within a few steps.
  for (int step = 0; step < 4 && std::isfinite(value); ++step) {
    std::string text;
    AppendSingle(text, value, ".");
    const std::optional<double> read = ParseDecimal(text);
    const std::optional<float> single =
        read ? NarrowToSingle(*read) : std::nullopt;
    if (!single || *single == value) return value;
    value = *single;
  }
  return value;
}

void AppendDouble(std::string& out, double value,
                  std::string_view decimal_separator) {
  AppendReal(out, value, 15, decimal_separator);
}

}  // namespace pkhsim
