#include "cli/number_locale.h"

#include <cstdlib>
#include <string_view>

#include "cli/runner_modules.h"

namespace pkhsim::cli {
namespace {

// The number locale's name as Qt takes it from the environment: LC_ALL
// over LC_NUMERIC over LANG, an empty value counting as none.
std::string_view NumberLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

// The names whose separator is "." whatever Qt's data: no name (Qt then
// takes "C"), the C locale with or without a code set, and POSIX.
bool PlainName(std::string_view name) {
  return name.empty() || name == "C" || name == "POSIX" ||
         name.starts_with("C.");
}

}  // namespace

std::string NumberLocaleDecimalSeparator() {
  if (PlainName(NumberLocaleName())) return ".";
  using Entry = const char* (*)();
  const auto entry = reinterpret_cast<Entry>(
      LoadRunnerModuleSymbol("pkhsim-locale.so", "pkhsim_decimal_separator"));
  return entry();
}

}  // namespace pkhsim::cli
