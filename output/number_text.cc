#include "output/number_text.h"

#include <charconv>
#include <cmath>

namespace pkhsim {
namespace {

template <typename Real>
void AppendReal(std::string& out, Real value, int significant_digits,
                std::string_view decimal_separator) {
  if (std::isnan(value)) {  // to_chars would keep the sign of a NaN
    out += "nan";
    return;
  }
  char text[64];
  const char* end =
      std::to_chars(text, text + sizeof text, value, std::chars_format::general,
                    significant_digits)
          .ptr;
  for (const char* p = text; p != end; ++p) {
    if (*p == '.') {
      out += decimal_separator;
    } else {
      out += *p;
    }
  }
}

}  // namespace

void AppendWholeNumber(std::string& out, std::int64_t value) {
  char text[24];
  out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

void AppendSingle(std::string& out, float value,
                  std::string_view decimal_separator) {
  AppendReal(out, value, 7, decimal_separator);
}

void AppendDouble(std::string& out, double value,
                  std::string_view decimal_separator) {
  AppendReal(out, value, 15, decimal_separator);
}

}  // namespace pkhsim
