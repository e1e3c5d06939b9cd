#ifndef PKHSIM_MODEL_REAL_CHARS_H_
#define PKHSIM_MODEL_REAL_CHARS_H_

#include "model/floating_point_contract.h"

#include <charconv>

namespace pkhsim {

// std::to_chars and std::from_chars of floating-point numbers, which some
// C++ libraries (Emscripten's among them) lack: the library's own where it
// has them, otherwise the stand-ins below. Either way the same bytes and
// values for every input, as std::to_chars and std::from_chars specify
// them.

// std::to_chars(first, last, value): the shortest text that reads back as
// `value`, in fixed or exponent form, whichever is shorter.
std::to_chars_result ToChars(char* first, char* last, float value);
// std::to_chars(first, last, value, format, precision); `format` is
// scientific, fixed or general (not hex).
std::to_chars_result ToChars(char* first, char* last, double value,
                             std::chars_format format, int precision);
std::to_chars_result ToChars(char* first, char* last, float value,
                             std::chars_format format, int precision);
// std::from_chars(first, last, value) in its general format.
std::from_chars_result FromChars(const char* first, const char* last,
                                 double& value);

// The stand-ins, built on every C++ library so that they can be held to the
// library's own: on the C library's printf and strtod, both correctly
// rounded, in the "C" locale's form ('.' as the decimal point), which is
// the form of every program that has not changed LC_NUMERIC (R's, a
// browser's) and the only one Emscripten's C library has.
namespace standin {

std::to_chars_result ToChars(char* first, char* last, float value);
std::to_chars_result ToChars(char* first, char* last, double value,
                             std::chars_format format, int precision);
std::from_chars_result FromChars(const char* first, const char* last,
                                 double& value);

}  // namespace standin

}  // namespace pkhsim

#endif  // PKHSIM_MODEL_REAL_CHARS_H_
