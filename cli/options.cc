#include "cli/options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <system_error>

#include "model/number_conversion.h"
#include "model/simulation.h"

namespace pkhsim::cli {
namespace {

constexpr std::int32_t kMaxThreads = 1024;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view TrimSpaces(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::string Quoted(std::string_view value) {
  return "\"" + std::string(value) + "\"";
}

[[noreturn]] void Fail(std::string_view flag, std::string_view value,
                       const std::string& problem) {
  throw UsageError(std::string(flag) + " " + Quoted(value) + " " +
                   std::string(problem));
}

float ParseSingle(std::string_view flag, std::string_view text) {
  const std::optional<double> value = ParseDecimal(text);
  if (!value) Fail(flag, text, "is not a number");
  const std::optional<float> single = NarrowToSingle(*value);
  if (!single) Fail(flag, text, "is beyond single precision");
  return *single;
}

// The window's rule for the number of subjects: a single-precision number,
// then rounded to a whole number, ties to even.
std::int32_t ParseSubjects(std::string_view flag, std::string_view text) {
  const float single = ParseSingle(flag, text);
  const std::optional<std::int32_t> whole = RoundToInt32(single);
  if (!whole) Fail(flag, text, "is beyond the whole-number range");
  return *whole;
}

// A plain whole number from `min` to `max`.
std::int32_t ParseWhole(std::string_view flag, std::string_view text,
                        std::int32_t min, std::int32_t max) {
  const std::string_view digits = TrimSpaces(text);
  std::int32_t value = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc() ||
      end != digits.data() + digits.size() || value < min || value > max) {
    Fail(flag, text,
         "must be a whole number from " + std::to_string(min) + " to " +
             std::to_string(max));
  }
  return value;
}

LearningModel ParseModel(std::string_view flag, std::string_view text) {
  if (text == "PKH") return LearningModel::PKH;
  if (text == "PKH+") return LearningModel::PKHPlus;
  Fail(flag, text, "must be PKH or PKH+");
}

// An option that takes a value, and where the value goes.
struct ValueOption {
  std::string_view name;
  std::string_view alias;  // empty when there is none
  std::function<void(Options&, std::string_view flag, std::string_view value)>
      apply;
};

const ValueOption kValueOptions[] = {
    {"--gamma", "",
     [](Options& o, auto flag, auto v) {
       o.params.gamma = ParseSingle(flag, v);
     }},
    {"--beta_e", "--beta-e",
     [](Options& o, auto flag, auto v) {
       o.params.beta_e = ParseSingle(flag, v);
     }},
    {"--beta_i", "--beta-i",
     [](Options& o, auto flag, auto v) {
       o.params.beta_i = ParseSingle(flag, v);
     }},
    {"--startalpha", "",
     [](Options& o, auto flag, auto v) {
       o.params.startalpha = ParseSingle(flag, v);
     }},
    {"--lambda", "",
     [](Options& o, auto flag, auto v) {
       o.params.lambda = ParseSingle(flag, v);
     }},
    {"--subjects", "",
     [](Options& o, auto flag, auto v) {
       o.params.subjects = ParseSubjects(flag, v);
     }},
    {"--model", "",
     [](Options& o, auto flag, auto v) {
       o.params.model = ParseModel(flag, v);
     }},
    {"--seed", "",
     [](Options& o, auto flag, auto v) {
       o.seed = ParseWhole(flag, v, kMinSeed, kMaxSeed);
     }},
    {"--threads", "",
     [](Options& o, auto flag, auto v) {
       o.threads = ParseWhole(flag, v, 1, kMaxThreads);
     }},
    {"--out", "",
     [](Options& o, auto flag, auto v) {
       if (v.empty()) Fail(flag, v, "is not a directory");
       o.out = std::filesystem::path(v);
     }},
};

const ValueOption* FindValueOption(std::string_view flag) {
  for (const ValueOption& option : kValueOptions) {
    if (flag == option.name ||
        (!option.alias.empty() && flag == option.alias)) {
      return &option;
    }
  }
  return nullptr;
}

// The order of magnitude m of a well-formed decimal text with a non-zero
// digit (its value lies in [10^m, 10^(m+1))), for telling an overflow from
// an underflow.
long long DecimalMagnitude(std::string_view body) {
  const std::size_t mantissa_end =
      std::min(body.find_first_of("eE"), body.size());
  const std::string_view mantissa = body.substr(0, mantissa_end);
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t leading = mantissa.find_first_of("123456789");
  if (leading == std::string_view::npos) return 0;
  // A digit d places left of the point has order d - 1; d places right, -d.
  long long order = leading < point
                        ? static_cast<long long>(point - leading) - 1
                        : -static_cast<long long>(leading - point);
  std::size_t i = mantissa_end + 1;
  if (i < body.size()) {
    const bool negative = body[i] == '-';
    if (body[i] == '+' || body[i] == '-') ++i;
    long long exponent = 0;
    for (; i < body.size(); ++i) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (body[i] - '0');
    }
    order += negative ? -exponent : exponent;
  }
  return order;
}

}  // namespace

std::optional<double> ParseDecimal(std::string_view text) {
  std::string_view body = TrimSpaces(text);
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  // The accepted form, checked here so that from_chars never sees its own
  // extras (inf, nan, a second sign).
  std::size_t i = 0;
  std::size_t mantissa_digits = 0;
  while (i < body.size() && IsDigit(body[i])) ++i, ++mantissa_digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && IsDigit(body[i])) ++i, ++mantissa_digits;
  }
  if (mantissa_digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < body.size() && IsDigit(body[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;

  double value = 0;
  const auto [end, error] =
      std::from_chars(body.data(), body.data() + body.size(), value,
                      std::chars_format::general);
  if (error == std::errc::result_out_of_range) {
    value = DecimalMagnitude(body) < 0
                ? 0.0
                : std::numeric_limits<double>::infinity();
  } else if (error != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

namespace {

// `plot FILE...` and `tidy FILE...`: files, and the few options that apply.
Options ParseFileCommand(Command command,
                         std::span<const std::string_view> args) {
  Options options;
  options.command = command;
  bool only_files = false;
  for (const std::string_view arg : args) {
    if (!only_files && arg.starts_with("-")) {
      if (arg == "--") {
        only_files = true;
      } else if (arg == "--quiet" || arg == "-q") {
        options.quiet = true;
      } else if (arg == "--help" || arg == "-h") {
        options.help = true;
      } else {
        throw UsageError("unknown option " + Quoted(arg) + " (see --help)");
      }
      continue;
    }
    options.files.emplace_back(arg);
  }
  if (options.files.empty() && !options.help) {
    throw UsageError(std::string(command == Command::kPlot ? "plot" : "tidy") +
                     " needs at least one results file");
  }
  return options;
}

}  // namespace

Options ParseArguments(std::span<const std::string_view> args) {
  if (!args.empty() && args[0] == "plot") {
    return ParseFileCommand(Command::kPlot, args.subspan(1));
  }
  if (!args.empty() && args[0] == "tidy") {
    return ParseFileCommand(Command::kTidy, args.subspan(1));
  }
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view flag = args[i];
    if (flag == "--help" || flag == "-h") {
      options.help = true;
      continue;
    }
    if (flag == "--version") {
      options.version = true;
      continue;
    }
    if (flag == "--quiet" || flag == "-q") {
      options.quiet = true;
      continue;
    }
    if (flag == "--plot" || flag == "--tidy") {
      (flag == "--plot" ? options.plot : options.tidy) = true;
      continue;
    }
    std::optional<std::string_view> value;
    if (const auto equals = flag.find('=');
        flag.starts_with("--") && equals != std::string_view::npos) {
      value = flag.substr(equals + 1);
      flag = flag.substr(0, equals);
    }
    const ValueOption* option = FindValueOption(flag);
    if (option == nullptr) {
      throw UsageError("unknown option " + Quoted(args[i]) + " (see --help)");
    }
    if (!value) {
      if (i + 1 == args.size()) {
        throw UsageError(std::string(flag) + " needs a value");
      }
      value = args[++i];
    }
    option->apply(options, flag, *value);
  }
  return options;
}

std::string UsageText() {
  return R"(Usage: pkhsim-cli [OPTION]...
       pkhsim-cli plot [--quiet] FILE...
       pkhsim-cli tidy [--quiet] FILE...
Simulates the four two-phase learning experiments and writes one results
file per experiment, as the pkhsim window does for the same entries.
`plot` draws existing results files as PNG pictures beside them; `tidy`
converts them to long-format CSV files beside them.

  --gamma X        associability rate                       (default 0.01)
  --beta_e X       excitatory learning rate                 (default 0.01)
  --beta_i X       inhibitory learning rate                 (default 0.01)
  --startalpha X   starting associability of every cue      (default 0.5)
  --lambda X       outcome magnitude, rounded to a whole number (default 1)
  --subjects X     simulated subjects, rounded to a whole number (default 20)
  --model M        PKH or PKH+                              (default PKH)
  --seed N         reuse the seed N (1 to 99999) of an earlier run;
                   without it a seed is drawn from the clock
  --out DIR        directory for the results files (default: current)
  --threads N      threads to simulate with (default: all); the files are
                   the same for any number
  --plot           also draw each results file as a PNG of the same name
  --tidy           also write the run as one long-format CSV file
                   ("PKH Kestrovane.csv"), for R or pandas
  --quiet, -q      print nothing but errors
  --help           show this text and exit
  --version        show the version and exit

Numbers use '.' as decimal point; --beta-e and --beta-i are accepted too,
and any option may be written --option=VALUE. The results files use the
decimal separator of the number locale (LC_ALL, LC_NUMERIC or LANG).
Progress is shown on stderr when it is a terminal and the run takes more
than a second.
Exit status: 0 done, 1 the run failed, 2 unusable command line.
)";
}

}  // namespace pkhsim::cli
