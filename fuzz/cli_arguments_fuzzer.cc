// The runner's argument parsing on arbitrary arguments (NUL-separated in
// the input): a UsageError or a usable result, never a crash.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "model/number_conversion.h"
#include "model/simulation.h"
#include "pkhsim/parameters.h"

// Splits the input at its NUL bytes into views over the input itself, parses them together, and
// traps if accepted options lie outside their ranges. A UsageError ends only that first check:
// each piece then goes through ParseDecimal alone, whether or not the whole parsed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> args;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = input.find('\0', start);
    // At the last piece `end` is npos, so the length is larger than what remains and substr cuts
    // it to the rest. An empty input thus gives one empty argument, and "a\0" gives "a" and "".
    args.push_back(input.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  try {
    const pkhsim::cli::Options options = pkhsim::cli::ParseArguments(args);
    // What is accepted is within its range.
    if ((options.seed && (*options.seed < pkhsim::kMinSeed ||
                          *options.seed > pkhsim::kMaxSeed)) ||
        options.threads < 0 || options.threads > 1024 ||
        (options.design && options.design->empty())) {
      __builtin_trap();
    }
    for (const pkhsim::ParameterDescriptor& parameter : pkhsim::kParameters) {
      if (!parameter.is_whole() &&
          !std::isfinite(options.params.*parameter.single)) {
        __builtin_trap();
      }
    }
  } catch (const pkhsim::cli::UsageError&) {
  }
  for (const std::string_view arg : args) {
    if (const auto value = pkhsim::ParseDecimal(arg)) {
      if (*value != *value) __builtin_trap();  // never not-a-number
    }
  }
  return 0;
}
