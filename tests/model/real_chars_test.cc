#include "model/real_chars.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

// The stand-ins held to the standard library's own std::to_chars and
// std::from_chars, which this library has: the same bytes, results and
// values for every kind of input.

namespace pkhsim {
namespace {

// What a to_chars writes, or "value_too_large at END" when it says so.
template <typename Writer>
std::string Written(Writer write, std::size_t room = 512) {
  // The '#' filling shows up in the result if a writer returns an end beyond what it really wrote.
  std::string text(room, '#');
  const std::to_chars_result done = write(text.data(), text.data() + room);
  if (done.ec != std::errc()) {
    return "error " + std::to_string(static_cast<int>(done.ec)) + " at " +
           std::to_string(done.ptr - text.data());
  }
  text.resize(static_cast<std::size_t>(done.ptr - text.data()));
  return text;
}

std::string StandardShortest(float value, std::size_t room = 512) {
  return Written([&](char* first,
                     char* last) { return std::to_chars(first, last, value); },
                 room);
}

std::string StandInShortest(float value, std::size_t room = 512) {
  return Written(
      [&](char* first, char* last) {
        return standin::ToChars(first, last, value);
      },
      room);
}

// Floats where the shortest text is hard to get right: every power of two
// (whose neighbour below is nearer than the one above), the floats next to
// every power of ten, the ends of the fixed form (whole numbers up to
// 2^24 and beyond, which the fixed form writes exactly), subnormals, and
// the special values; each with its negation.
std::vector<float> HardFloats() {
  std::vector<float> values = {0.0f,
                               std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::denorm_min(),
                               std::numeric_limits<float>::min(),
                               std::numeric_limits<float>::max(),
                               std::bit_cast<float>(std::uint32_t{0x007fffff}),
                               16777216.0f,
                               16777217.0f,
                               123456792.0f,
                               1e15f,
                               2147483648.0f,
                               0.3f,
                               9.5f,
                               0.0001234f};
  // The exponents run from the smallest subnormal, 2^-149, to the largest power of two a float
  // holds, 2^127. The float below 2^-149 is zero.
  for (int exponent = -149; exponent <= 127; ++exponent) {
    const float power = std::ldexp(1.0f, exponent);
    values.insert(values.end(), {power, std::nextafter(power, 0.0f),
                                 std::nextafter(power, HUGE_VALF)});
  }
  for (int exponent = -45; exponent <= 38; ++exponent) {
    // strtof gives the float nearest to each power, so the range can begin at 1e-45, which becomes
    // the smallest subnormal, about 1.4e-45.
    float power =
        std::strtof(("1e" + std::to_string(exponent)).c_str(), nullptr);
    // The three rounds cover the float below the power, the power itself and the two floats above
    // it. Later rounds add some of these again, which costs only time.
    for (int step = 0; step < 3; ++step) {
      values.push_back(power);
      values.push_back(std::nextafter(power, 0.0f));
      power = std::nextafter(power, HUGE_VALF);
    }
  }
  // Gives 1, 4, 13, 40, 121 and so on, below 1e8. Beyond 2^24 the result is rounded to a float,
  // which is still a whole number.
  for (float whole = 1; whole < 1e8f; whole = whole * 3 + 1) {
    values.push_back(whole);
  }
  // The loop runs over a copy, because push_back may reallocate values and invalidate iterators
  // into it, and the negatives just added must not be negated in turn.
  for (const float value : std::vector<float>(values)) {
    values.push_back(-value);
  }
  return values;
}

TEST(RealCharsTest, ShortestFloatTextsAreTheLibrarysOnHardValues) {
  for (const float value : HardFloats()) {
    EXPECT_EQ(StandInShortest(value), StandardShortest(value))
        << std::bit_cast<std::uint32_t>(value);
  }
}

TEST(RealCharsTest, ShortestFloatTextsAreTheLibrarysOnRandomValues) {
  std::mt19937 bits(20270105);
  std::uniform_real_distribution<float> parameter(0.0f, 1.0f);
  int mismatches = 0;
  // Even turns reinterpret 32 random bits, so NaNs, infinities and subnormals come up too; odd
  // turns lie between 0 and 100. Ten mismatches end the loop early.
  for (int i = 0; i < 300'000 && mismatches < 10; ++i) {
    // Any float at all, or one of the magnitudes parameters have.
    const float value =
        i % 2 == 0 ? std::bit_cast<float>(static_cast<std::uint32_t>(bits()))
                   : parameter(bits) * 100.0f;
    if (StandInShortest(value) != StandardShortest(value)) {
      ++mismatches;
      ADD_FAILURE() << std::bit_cast<std::uint32_t>(value) << ": "
                    << StandInShortest(value) << " against "
                    << StandardShortest(value);
    }
  }
}

TEST(RealCharsTest, TextsWithAPrecisionAreTheLibrarysOnEveryKindOfValue) {
  std::mt19937_64 bits(20270106);
  // Some of these are ties: 2.5 to no decimals lies halfway between 2 and 3. The last value rounds
  // up to 1e-4 at 15 digits but not at 17, which moves the general format between its fixed and
  // its scientific form.
  std::vector<double> values = {0.0,
                                -0.0,
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN(),
                                -std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::max(),
                                0.5,
                                2.5,
                                0.125,
                                1e23,
                                9.9999999999999995e-5};
  for (int i = 0; i < 20'000; ++i) {
    values.push_back(std::bit_cast<double>(bits()));
    // The shift and the mask put the exponent of 1 above 52 random fraction bits, giving a value
    // in [1, 2), which is then scaled by a power from 2^-60 to 2^60. Raw bits alone would seldom
    // give such moderate magnitudes.
    values.push_back(std::ldexp(
        std::bit_cast<double>((bits() >> 12) | 0x3ff0000000000000ULL),
        static_cast<int>(bits() % 121) - 60));
  }
  // The longest text here is the fixed form with 20 decimals: a sign, 309 digits, the point and 20
  // more make 331 characters, within Written's default room of 512.
  const struct {
    std::chars_format format;
    std::vector<int> precisions;
  } forms[] = {{std::chars_format::scientific, {0, 1, 6, 14, 16, 17, 40}},
               {std::chars_format::general, {0, 1, 6, 15, 17}},
               {std::chars_format::fixed, {0, 3, 20}}};
  int mismatches = 0;
  for (const auto& form : forms) {
    for (const int precision : form.precisions) {
      for (const double value : values) {
        const auto standard = Written([&](char* first, char* last) {
          return std::to_chars(first, last, value, form.format, precision);
        });
        const auto stand_in = Written([&](char* first, char* last) {
          return standin::ToChars(first, last, value, form.format, precision);
        });
        // The count rises on every mismatch but only the first ten are described, so the check
        // after the loops reports the full total.
        if (stand_in != standard && mismatches++ < 10) {
          ADD_FAILURE() << std::bit_cast<std::uint64_t>(value) << " format "
                        << static_cast<int>(form.format) << " precision "
                        << precision << ": " << stand_in << " against "
                        << standard;
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(RealCharsTest, AFullBufferIsToldAsTheLibraryTellsIt) {
  // Some texts fit exactly, such as 0.3 in 3 characters and 123456792 in 9, while one character
  // less must give the error. Room 0 is an empty range.
  for (const std::size_t room : {0, 1, 3, 5, 9}) {
    for (const float value : {0.3f, -1e-20f, 123456792.0f, -0.0f}) {
      EXPECT_EQ(StandInShortest(value, room), StandardShortest(value, room))
          << value << " in " << room;
    }
    // Takes the conversion as a generic lambda, because an overloaded function cannot be passed by
    // its name alone to a deduced parameter. The text, -3.333333e-01, has 13 characters, more than
    // any room tried, so this takes the error path.
    const auto scientific = [&](auto to_chars) {
      return Written(
          [&](char* first, char* last) {
            return to_chars(first, last, -1.0 / 3.0,
                            std::chars_format::scientific, 6);
          },
          room);
    };
    EXPECT_EQ(scientific([](auto... a) { return standin::ToChars(a...); }),
              scientific([](auto... a) { return std::to_chars(a...); }));
  }
}

// What a from_chars read: how far, its answer, and the value's bits (NaNs
// by their sign only), the value 42 when it was left as it was.
template <typename Reader>
std::string Read(Reader read, std::string_view text) {
  double value = 42;
  const std::from_chars_result done =
      read(text.data(), text.data() + text.size(), value);
  char bits[32];
  // Bits tell -0 from 0 and neighbouring doubles apart, which a rounded decimal text might not.
  // Sixteen hex digits and the terminator fit the buffer.
  std::snprintf(
      bits, sizeof bits, "%016llx",
      static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(value)));
  return std::to_string(done.ptr - text.data()) + " ec " +
         std::to_string(static_cast<int>(done.ec)) + " " +
         (std::isnan(value) ? (std::signbit(value) ? "-nan" : "nan") : bits);
}

std::string StandardRead(std::string_view text) {
  return Read([](const char* first, const char* last,
                 double& value) { return std::from_chars(first, last, value); },
              text);
}

std::string StandInRead(std::string_view text) {
  return Read(
      [](const char* first, const char* last, double& value) {
        return standin::FromChars(first, last, value);
      },
      text);
}

TEST(RealCharsTest, ReadsWhatTheLibraryReadsAndRefusesWhatItRefuses) {
  // Near zero the outcome turns on half the smallest subnormal, about 2.47e-324: 3e-324 rounds up
  // to that subnormal and 2e-324 rounds down to zero. The exponents of many digits do not fit a
  // 32-bit integer, and 0e999 is zero whatever its exponent.
  const std::string_view texts[] = {
      "0", "-0", "0.1", "12.5e3", "1E-5", ".5", "5.", "00012", "1.5E3x",
      // Exponents without digits are not read.
      "1e", "1e+", "2.5E-", "3ex",
      // The ends of the range: out of range leaves the value as it was.
      "1.7976931348623157e308", "1.7976931348623159e308", "1e400", "-1e400",
      "4.9e-324", "3e-324", "2e-324", "1e-400", "0e999", "1e-2147483649",
      "1e99999999999999999",
      "0.000000000000000000000000000000000000000000000000000000000000001",
      "179769313486231580793728971405303415079934132710037826936173778980444"
      "968292764750946649017977587207096330286416692887910945869996400",
      // Words in any case, and their ends.
      "inf", "-Infinity", "INFINITYx", "infinit", "nan", "-nan", "NaN(12_ab)",
      "nan(", "nan(1", "nan()",
      // Not numbers at all.
      "", "-", ".", "e5", "+1", " 1", "-.", "0x10", "i", "na"};
  for (const std::string_view text : texts) {
    EXPECT_EQ(StandInRead(text), StandardRead(text)) << text;
  }
}

TEST(RealCharsTest, ReadsEveryTextOfRandomValuesAsTheLibraryDoes) {
  std::mt19937_64 bits(20270107);
  int mismatches = 0;
  for (int i = 0; i < 100'000 && mismatches < 10; ++i) {
    const double value = std::bit_cast<double>(bits());
    char text[64];
    // The shortest text, fewer digits, and digits just past a double's.
    const int digits = static_cast<int>(bits() % 20);
    // With 0 to 19 digits after the point a text has 1 to 20 significant digits, where 17 are
    // enough to identify a double. The longest number takes 27 characters, and values that are not
    // finite are printed as words.
    const int length = std::snprintf(text, sizeof text, "%.*e", digits, value);
    const std::string_view view(text, static_cast<std::size_t>(length));
    if (StandInRead(view) != StandardRead(view)) {
      ++mismatches;
      ADD_FAILURE() << view << ": " << StandInRead(view) << " against "
                    << StandardRead(view);
    }
  }
}

}  // namespace
}  // namespace pkhsim
