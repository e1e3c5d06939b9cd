#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <system_error>
#include <utility>

#include "model/number_conversion.h"
#include "model/parameter_table.h"
#include "model/simulation.h"
#include "platform/replacement_file.h"

namespace pkhsim::cli {
namespace {

constexpr std::int32_t kMaxThreads = 1024;

std::string Quoted(std::string_view value) {
  return "\"" + std::string(value) + "\"";
}

[[noreturn]] void Fail(std::string_view flag, std::string_view value,
                       const std::string& problem) {
  throw UsageError(std::string(flag) + " " + Quoted(value) + " " + problem);
}

float ParseSingle(std::string_view flag, std::string_view text) {
  const std::optional<double> value = ParseDecimal(text);
  if (!value) Fail(flag, text, "is not a number");
  const std::optional<float> single = NarrowToSingle(*value);
  if (!single) Fail(flag, text, "is beyond single precision");
  return *single;
}

// The window's rule for a whole-number parameter (subjects): a
// single-precision number, then rounded to a whole number, ties to even.
std::int32_t ParseRounded(std::string_view flag, std::string_view text) {
  const float single = ParseSingle(flag, text);
  const std::optional<std::int32_t> whole = RoundToInt32(single);
  if (!whole) Fail(flag, text, "is beyond the whole-number range");
  return *whole;
}

// A plain whole number from `min` to `max`, with surrounding spaces.
template <typename Whole>
Whole ParseWhole(std::string_view flag, std::string_view text, Whole min,
                 Whole max) {
  std::string_view digits = text;
  while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t')) {
    digits.remove_prefix(1);
  }
  while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t')) {
    digits.remove_suffix(1);
  }
  Whole value = 0;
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

// "PKH", "PKH+" or both, "PKH,PKH+", each rule once, in the order given.
std::vector<LearningModel> ParseModelList(std::string_view flag,
                                          std::string_view text) {
  std::vector<LearningModel> models;
  try {
    models = sweep::ParseModels(text);
  } catch (const sweep::AxisError& error) {
    Fail(flag, text, error.what());
  }
  for (std::size_t i = 1; i < models.size(); ++i) {
    if (std::find(models.begin(), models.begin() + i, models[i]) !=
        models.begin() + i) {
      Fail(flag, text, "names one rule twice");
    }
  }
  return models;
}

// --out as given: "-" is standard output, for a command that writes one
// table (a sweep, a merge); a command that writes a folder of files refuses
// it.
void SetOut(const std::string& out, Options& options) {
  if (out != "-") {
    options.out = std::filesystem::path(out);
    return;
  }
  if (options.command != Command::kSweep &&
      options.command != Command::kSweepMerge) {
    Fail("--out", out,
         "is standard output, but this command writes a folder of files: "
         "give a folder (a sweep's table goes to standard output with sweep "
         "--out -)");
  }
  options.out = std::filesystem::path("/dev/stdout");
  options.out_is_standard_output = true;
}

// "K/N" with 1 <= K <= N.
Shard ParseShard(std::string_view flag, std::string_view text) {
  const std::size_t slash = text.find('/');
  const auto fail = [&] {
    Fail(flag, text,
         "must be K/N, shard K (from 1) of N shards, N at most " +
             std::to_string(sweep::kMaxPoints));
  };
  if (slash == std::string_view::npos) fail();
  Shard shard{};
  for (const auto& [part, into] :
       {std::pair{text.substr(0, slash), &shard.shard},
        std::pair{text.substr(slash + 1), &shard.shards}}) {
    const auto [end, error] =
        std::from_chars(part.data(), part.data() + part.size(), *into);
    if (part.empty() || error != std::errc() ||
        end != part.data() + part.size()) {
      fail();
    }
  }
  if (shard.shards < 1 || shard.shards > sweep::kMaxPoints) fail();
  if (shard.shard < 1 || shard.shard > shard.shards) {
    Fail(flag, text,
         "names a shard outside 1 to " + std::to_string(shard.shards));
  }
  return shard;
}

plot::PictureFormat ParseFormat(std::string_view flag, std::string_view text) {
  if (text == "png") return plot::PictureFormat::kPng;
  if (text == "svg") return plot::PictureFormat::kSvg;
  if (text == "pdf") return plot::PictureFormat::kPdf;
  Fail(flag, text, "must be png, svg or pdf");
}

// "WIDTHxHEIGHT" in whole pixels, or "WIDTHxHEIGHTcm" in centimetres
// (with '.' as decimal point), each side laid out on kMinLayoutPixels to
// kMaxPixels pixels.
plot::PictureSize ParseSize(std::string_view flag, std::string_view text) {
  plot::PictureSize size;
  std::string_view sides = text;
  if (sides.ends_with("cm")) {
    size.centimetres = true;
    sides.remove_suffix(2);
  }
  const std::size_t x = sides.find('x');
  const auto side = [&](std::string_view part) -> std::optional<double> {
    // Digits, and in centimetres one decimal point among them.
    const bool plain = !part.empty() &&
                       part.find_first_not_of(
                           size.centimetres ? "0123456789." : "0123456789") ==
                           std::string_view::npos &&
                       std::count(part.begin(), part.end(), '.') <= 1 &&
                       part != "." && part.front() != '.' && part.back() != '.';
    if (!plain) return std::nullopt;
    return ParseDecimal(part);
  };
  const std::optional<double> width =
      x == std::string_view::npos ? std::nullopt : side(sides.substr(0, x));
  const std::optional<double> height =
      x == std::string_view::npos ? std::nullopt : side(sides.substr(x + 1));
  if (!width || !height) {
    Fail(flag, text,
         "must be WIDTHxHEIGHT in pixels (1600x1000) or in centimetres "
         "(17x11cm)");
  }
  size.width = *width;
  size.height = *height;
  if (!size.centimetres) {
    const auto whole = [](double v) {
      return v >= plot::kMinLayoutPixels && v <= plot::kMaxPixels;
    };
    if (!whole(size.width) || !whole(size.height)) {
      Fail(flag, text,
           "must have sides of " + std::to_string(plot::kMinLayoutPixels) +
               " to " + std::to_string(plot::kMaxPixels) + " pixels");
    }
  }
  return size;
}

// A size in centimetres: each side laid out on at least kMinLayoutPixels
// (8.5 cm), and drawn at `dpi` on at most kMaxPixels.
void CheckCentimetres(std::string_view flag, std::string_view text,
                      const plot::PictureSize& size) {
  const double smallest =
      plot::kMinLayoutPixels * 2.54 / plot::kLayoutPixelsPerInch;
  const double largest = plot::kMaxPixels * 2.54 / size.dpi;
  const auto fits = [&](double cm) {
    return cm >= smallest - 0.005 && cm <= largest;
  };
  if (!fits(size.width) || !fits(size.height)) {
    char range[64];
    std::snprintf(range, sizeof range, "%.1f to %.1f cm", smallest, largest);
    Fail(flag, text,
         std::string("must have sides of ") + range + " at " +
             std::to_string(size.dpi) + " dpi");
  }
}

// One command's command line, read by CLI11: its options by their names,
// unknown arguments and missing values turned into one-line usage errors
// that name the option as the user spelled it.
class CommandLine {
 public:
  explicit CommandLine(std::span<const std::string_view> args) : args_(args) {
    app_.set_help_flag();  // --help is the program's own text
    app_.allow_extras();   // reported below, as unknown options
    Flag("--help,-h", help_);
  }

  // How an option given more than once is taken.
  enum class Repeats {
    kLastCounts,
    kRefused,
    kRefusedForAList,  // a sweep's lists are the way to give several values
  };

  // An option taking a value; given twice, as `repeats` says.
  CLI::Option* Value(const std::string& names, std::string& into,
                     Repeats repeats = Repeats::kLastCounts) {
    const bool once = repeats != Repeats::kLastCounts;
    if (repeats == Repeats::kRefusedForAList) takes_list_.insert(names);
    const std::size_t index = options_.size();
    CLI::Option* option = app_.add_option(
        names, [&into, once, index](const CLI::results_t& values) {
          // CLI11 runs this once the whole line is read, with every value
          // given, in the order the options were added.
          if (once && values.size() > 1) throw GivenTwice{index};
          into = values.back();
          return true;
        });
    option->type_name("TEXT");
    option->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    Remember(option, names);
    return option;
  }

  CLI::Option* Flag(const std::string& names, bool& into) {
    CLI::Option* option = app_.add_flag(names, into);
    Remember(option, names);
    return option;
  }

  // Arguments that are not options, and everything after "--".
  void Positionals(std::vector<std::string>& into) {
    positionals_ = &into;
    app_.add_option("arguments", into);
  }

  bool help() const { return help_; }

  void Parse() {
    // As a program receives them: its name, then the arguments.
    std::vector<std::string> argv_texts{"pkhsim-cli"};
    std::vector<std::string> after;
    bool past_options = false;
    for (const std::string_view arg : args_) {
      // Split off here: CLI11 (2.1) hands what follows "--" in a subcommand
      // back to no one once a positional has a value.
      if (positionals_ != nullptr && !past_options && arg == "--") {
        past_options = true;
        continue;
      }
      if (past_options) {
        after.emplace_back(arg);
        continue;
      }
      // A command line cannot hold one; CLI11 takes C strings.
      if (arg.find('\0') != std::string_view::npos) {
        throw UsageError("an argument holds a NUL character");
      }
      argv_texts.emplace_back(arg);
    }
    std::vector<const char*> argv;
    for (const std::string& text : argv_texts) argv.push_back(text.c_str());
    try {
      app_.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const GivenTwice& given) {
      const Named& named = options_[given.index];
      throw UsageError(
          Spelling(named.option) + " is given more than once" +
          (takes_list_.contains(named.all)
               ? " (give several values as one list, such as 0.01,0.05)"
               : ""));
    } catch (const CLI::ArgumentMismatch& error) {
      // An option takes the next argument as its value whatever it is, so
      // only the last argument can be an option without one.
      if (const CLI::Option* option = OptionNamedBy(argv_texts.back())) {
        throw UsageError(Spelling(option) + " needs a value");
      }
      throw UsageError(error.what());
    } catch (const CLI::ParseError& error) {
      throw UsageError(error.what());
    }
    const std::vector<std::string> unknown = app_.remaining();
    if (!unknown.empty()) {
      throw UsageError("unknown option " +
                       Quoted(AsTyped(unknown.front(), argv_texts)) +
                       " (see --help)");
    }
    if (positionals_ != nullptr) {
      positionals_->insert(positionals_->end(), after.begin(), after.end());
    }
  }

  // The argument the user typed that CLI11 reports as `unknown`. CLI11
  // takes "-q=1" apart as the flag -q and a leftover "-=1"; the user should
  // see what they typed.
  static std::string AsTyped(const std::string& unknown,
                             const std::vector<std::string>& typed) {
    if (!unknown.starts_with("-=")) return unknown;
    for (const std::string& arg : typed) {
      if (arg.size() > 2 && arg[0] == '-' && arg[1] != '-' &&
          arg.ends_with(unknown.substr(1))) {
        return arg;
      }
    }
    return unknown;
  }

  // How the user spelled `option` (the last time it was given).
  std::string Spelling(const CLI::Option* option) const {
    const std::vector<std::string>& names = NamesOf(option);
    std::string spelled = names.front();
    for (const std::string_view arg : args_) {
      const std::string_view flag = arg.substr(0, arg.find('='));
      if (std::find(names.begin(), names.end(), flag) != names.end()) {
        spelled = std::string(flag);
      }
    }
    return spelled;
  }

 private:
  // Thrown by a value given twice that may be given once, out of CLI11's
  // parse: the option's place in options_.
  struct GivenTwice {
    std::size_t index;
  };

  struct Named {
    const CLI::Option* option;
    std::vector<std::string> names;  // "--beta_e", "--beta-e"
    std::string all;                 // "--beta_e,--beta-e"
  };

  void Remember(const CLI::Option* option, const std::string& names) {
    Named& named = options_.emplace_back(Named{option, {}, names});
    std::string_view rest = names;
    for (;;) {
      const std::size_t comma = rest.find(',');
      named.names.emplace_back(rest.substr(0, comma));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }

  const std::vector<std::string>& NamesOf(const CLI::Option* option) const {
    return std::find_if(
               options_.begin(), options_.end(),
               [option](const Named& named) { return named.option == option; })
        ->names;
  }

  // The option `arg` ("--gamma", "--gamma=0.1") names, if any.
  const CLI::Option* OptionNamedBy(std::string_view arg) const {
    const std::string_view flag = arg.substr(0, arg.find('='));
    for (const Named& named : options_) {
      if (std::find(named.names.begin(), named.names.end(), flag) !=
          named.names.end()) {
        return named.option;
      }
    }
    return nullptr;
  }

  std::span<const std::string_view> args_;
  CLI::App app_;
  bool help_ = false;
  std::vector<std::string>* positionals_ = nullptr;
  std::vector<Named> options_;
  std::set<std::string> takes_list_;  // the names of options that do
};

// --format, --size and --dpi of the commands that draw pictures.
struct PictureFlags {
  // Applies them, checked, to `options`; `draws` is false for a command
  // that draws no pictures as given (a run or sweep without --plot), which
  // refuses them rather than let them pass unused.
  explicit PictureFlags(CommandLine& line)
      : format_option(line.Value("--format", format)),
        size_option(line.Value("--size", size)),
        dpi_option(line.Value("--dpi", dpi)) {}

  void Apply(Options& options, bool draws) const {
    if (format_option->count() > 0) {
      options.picture.format = ParseFormat("--format", format);
    }
    if (size_option->count() > 0) {
      options.picture.size = ParseSize("--size", size);
    }
    const bool in_cm =
        options.picture.size && options.picture.size->centimetres;
    if (dpi_option->count() > 0 && !in_cm) {
      Fail("--dpi", dpi, "needs a --size in centimetres (17x11cm)");
    }
    if (in_cm) {
      options.picture.size->dpi =
          dpi_option->count() > 0
              ? ParseWhole<int>("--dpi", dpi, plot::kMinDpi, plot::kMaxDpi)
              : plot::kDefaultDpi;
      CheckCentimetres("--size", size, *options.picture.size);
    }
    if (draws) return;
    const std::pair<const CLI::Option*, const char*> flags[] = {
        {format_option, "--format"},
        {size_option, "--size"},
        {dpi_option, "--dpi"}};
    for (const auto& [given, name] : flags) {
      if (given->count() > 0) {
        throw UsageError(std::string(name) +
                         " is for pictures: give --plot too");
      }
    }
  }

  std::string format, size, dpi;
  CLI::Option* format_option;
  CLI::Option* size_option;
  CLI::Option* dpi_option;
};

// --seed, --threads and --out, which a run and a sweep share; --out names
// a directory for a run and a file for a sweep. With `once` (a sweep, whose
// shards a job script computes) each may be given only once.
struct Controls {
  explicit Controls(CommandLine& line, bool once = false)
      : seed_option(line.Value("--seed", seed, RepeatsOf(once))),
        threads_option(line.Value("--threads", threads, RepeatsOf(once))),
        out_option(line.Value("--out", out, RepeatsOf(once))) {}

  static CommandLine::Repeats RepeatsOf(bool once) {
    return once ? CommandLine::Repeats::kRefused
                : CommandLine::Repeats::kLastCounts;
  }

  void Apply(Options& options, const char* empty_out) const {
    if (seed_option->count() > 0) {
      options.seed =
          ParseWhole<std::int32_t>("--seed", seed, kMinSeed, kMaxSeed);
    }
    if (threads_option->count() > 0) {
      options.threads =
          ParseWhole<std::int32_t>("--threads", threads, 1, kMaxThreads);
    }
    if (out_option->count() > 0) {
      if (out.empty()) Fail("--out", out, empty_out);
      SetOut(out, options);
    }
  }

  std::string seed, threads, out;
  CLI::Option* seed_option;
  CLI::Option* threads_option;
  CLI::Option* out_option;
};

// "--beta_e,--beta-e": a parameter's option, also spelled with dashes.
std::string OptionNames(const ParameterDescriptor& parameter) {
  std::string names = "--" + std::string(parameter.name);
  if (parameter.name.find('_') != std::string_view::npos) {
    std::string dashed(parameter.name);
    std::replace(dashed.begin(), dashed.end(), '_', '-');
    names += ",--" + dashed;
  }
  return names;
}

// --design, which names a file or a shipped design: only an empty value is
// refused here, as what it names is read later.
void ApplyDesign(const CLI::Option* option, const std::string& value,
                 Options& options) {
  if (option == nullptr || option->count() == 0) return;
  if (value.empty()) {
    Fail("--design", value, "is neither a design file nor a shipped design");
  }
  options.design = value;
}

// The six parameters' options of one command line: the texts given, and
// each option, to ask whether and how it was given.
struct ParameterOptions {
  std::string texts[kParameterCount];
  CLI::Option* given[kParameterCount];

  ParameterOptions(CommandLine& line, CommandLine::Repeats repeats) {
    for (std::size_t i = 0; i < kParameterCount; ++i) {
      given[i] = line.Value(OptionNames(kParameters[i]), texts[i], repeats);
    }
  }

  // Marks each parameter given in `marks`.
  void Mark(ParameterMarks& marks) const {
    for (std::size_t i = 0; i < kParameterCount; ++i) {
      marks[i] = given[i]->count() > 0;
    }
  }

  // Sets in `params` each parameter given, as its entry reads; after the
  // line is parsed. Throws UsageError naming the option as it was typed.
  void ApplyTo(const CommandLine& line, RunParameters& params) const {
    for (std::size_t i = 0; i < kParameterCount; ++i) {
      if (given[i]->count() == 0) continue;
      const ParameterDescriptor& parameter = kParameters[i];
      const std::string flag = line.Spelling(given[i]);
      if (parameter.is_whole()) {
        params.*parameter.whole = ParseRounded(flag, texts[i]);
      } else {
        params.*parameter.single = ParseSingle(flag, texts[i]);
      }
    }
  }
};

Options ParseRun(std::span<const std::string_view> args) {
  Options options;
  CommandLine line(args);
  ParameterOptions parameters(line, CommandLine::Repeats::kLastCounts);
  std::string model;
  CLI::Option* model_option = line.Value("--model", model);
  const Controls controls(line);
  std::string design;
  CLI::Option* design_option = line.Value("--design", design);
  line.Flag("--version", options.version);
  line.Flag("--quiet,-q", options.quiet);
  line.Flag("--plot", options.plot);
  line.Flag("--tidy", options.tidy);
  line.Flag("--spread", options.spread);
  std::string subject_curves;
  CLI::Option* subject_curves_option = line.Value(
      "--subject-curves", subject_curves, CommandLine::Repeats::kRefused);
  const PictureFlags picture(line);
  line.Parse();
  options.help = line.help();
  picture.Apply(options, options.plot);
  if (subject_curves_option->count() > 0) {
    if (subject_curves.empty()) {
      Fail("--subject-curves", subject_curves, "is not a file name");
    }
    options.subject_curves = subject_curves;
  }

  parameters.ApplyTo(line, options.params);
  parameters.Mark(options.given_parameters);
  if (model_option->count() > 0) {
    options.models = ParseModelList("--model", model);
    options.params.model = options.models.front();
  }
  if (options.subject_curves && options.models.size() > 1) {
    Fail("--model", model,
         "gives two rules, but --subject-curves writes one rule's subjects: "
         "give --model PKH or --model PKH+");
  }
  controls.Apply(options, "is not a directory");
  ApplyDesign(design_option, design, options);
  return options;
}

// `plot FILE...`, `tidy FILE...`, `sweep-merge SHARD... [--out FILE]`.
Options ParseFileCommand(Command command, std::string_view name,
                         std::span<const std::string_view> args) {
  Options options;
  options.command = command;
  CommandLine line(args);
  std::vector<std::string> files;
  line.Positionals(files);
  line.Flag("--quiet,-q", options.quiet);
  std::string out;
  CLI::Option* out_option = nullptr;
  if (command == Command::kSweepMerge) out_option = line.Value("--out", out);
  std::string design;
  CLI::Option* design_option = nullptr;
  if (command != Command::kSweepMerge) {
    design_option = line.Value("--design", design);
  }
  std::optional<PictureFlags> picture;
  if (command == Command::kPlot) picture.emplace(line);
  line.Parse();
  options.help = line.help();
  if (picture) picture->Apply(options, true);
  ApplyDesign(design_option, design, options);
  for (const std::string& file : files) options.files.emplace_back(file);
  if (out_option != nullptr && out_option->count() > 0) {
    if (out.empty()) Fail("--out", out, "is not a file name");
    SetOut(out, options);
  }
  if (options.files.empty() && !options.help) {
    throw UsageError(std::string(name) +
                     (command == Command::kSweepMerge
                          ? " needs the shards to merge"
                          : " needs at least one results file"));
  }
  return options;
}

Options ParseSweep(std::span<const std::string_view> args) {
  Options options;
  options.command = Command::kSweep;
  CommandLine line(args);
  ParameterOptions parameters(line, CommandLine::Repeats::kRefusedForAList);
  auto& texts = parameters.texts;
  auto& given = parameters.given;
  std::string models, blocks, shard;
  CLI::Option* models_option =
      line.Value("--model", models, CommandLine::Repeats::kRefusedForAList);
  const Controls controls(line, true);
  CLI::Option* blocks_option =
      line.Value("--blocks", blocks, CommandLine::Repeats::kRefused);
  CLI::Option* shard_option =
      line.Value("--shard", shard, CommandLine::Repeats::kRefused);
  std::string design;
  CLI::Option* design_option =
      line.Value("--design", design, CommandLine::Repeats::kRefused);
  line.Flag("--quiet,-q", options.quiet);
  line.Flag("--plot", options.plot);
  line.Flag("--spread", options.spread);
  const PictureFlags picture(line);
  line.Parse();
  options.help = line.help();
  ApplyDesign(design_option, design, options);
  picture.Apply(options, options.plot);

  const sweep::Grid defaults;
  std::array<sweep::Axis, sweep::kParameterCount> axes;
  for (std::size_t i = 0; i < kParameterCount; ++i) {
    const Parameter parameter = kParameters[i].parameter;
    if (given[i]->count() == 0) {
      axes[i] = defaults.axis(parameter);
      continue;
    }
    const std::string flag = line.Spelling(given[i]);
    try {
      axes[i] = sweep::ParseAxis(parameter, texts[i]);
    } catch (const sweep::AxisError& error) {
      Fail(flag, texts[i], error.what());
    }
  }
  std::vector<LearningModel> model_list = defaults.models();
  if (models_option->count() > 0) {
    try {
      model_list = sweep::ParseModels(models);
    } catch (const sweep::AxisError& error) {
      Fail("--model", models, error.what());
    }
  }
  options.grid = sweep::Grid(std::move(model_list), std::move(axes));
  parameters.Mark(options.given_parameters);
  if (options.grid.PointCount() > sweep::kMaxPoints) {
    throw UsageError("the grid has more than " +
                     std::to_string(sweep::kMaxPoints) +
                     " points; sweep fewer values or split the sweep");
  }
  controls.Apply(options, "is not a file name");
  if (blocks_option->count() > 0) {
    if (blocks == "last") {
      options.blocks = sweep::Blocks::kLast;
    } else if (blocks != "all") {
      Fail("--blocks", blocks, "must be all or last");
    }
  }
  if (shard_option->count() > 0) options.shard = ParseShard("--shard", shard);
  return options;
}

// The parameters a fit can free: the single-precision ones.
std::string FreeableNames() {
  std::string names;
  for (const ParameterDescriptor& parameter : kParameters) {
    if (parameter.is_whole()) continue;
    if (!names.empty()) names += ", ";
    names += parameter.name;
  }
  return names;
}

std::optional<Parameter> FreeableNamed(std::string_view name) {
  for (const ParameterDescriptor& parameter : kParameters) {
    if (!parameter.is_whole() && parameter.name == name) {
      return parameter.parameter;
    }
  }
  return std::nullopt;
}

// "a,b,c": the comma-separated items of `text`.
std::vector<std::string_view> Items(std::string_view text) {
  std::vector<std::string_view> items;
  for (;;) {
    const std::size_t comma = text.find(',');
    items.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return items;
    text.remove_prefix(comma + 1);
  }
}

// "gamma=0.0001:1,beta_e=0:0.5" onto the free parameters' bounds.
void ApplyBounds(std::string_view text, std::vector<fit::FreeParameter>& free) {
  std::vector<Parameter> given;
  for (const std::string_view item : Items(text)) {
    const std::size_t equals = item.find('=');
    const std::size_t colon = item.find(':', equals);
    if (equals == std::string_view::npos || colon == std::string_view::npos) {
      Fail("--bounds", text,
           "must be NAME=LOWER:UPPER, several separated by commas");
    }
    const std::string_view name = item.substr(0, equals);
    const auto entry = std::find_if(free.begin(), free.end(),
                                    [&](const fit::FreeParameter& f) {
                                      return ParameterName(f.parameter) == name;
                                    });
    if (entry == free.end()) {
      Fail("--bounds", text,
           "bounds " + Quoted(name) + ", which --free does not name");
    }
    if (std::find(given.begin(), given.end(), entry->parameter) !=
        given.end()) {
      Fail("--bounds", text, "bounds " + Quoted(name) + " twice");
    }
    given.push_back(entry->parameter);
    const std::optional<double> lower =
        ParseDecimal(item.substr(equals + 1, colon - equals - 1));
    const std::optional<double> upper = ParseDecimal(item.substr(colon + 1));
    if (!lower || !upper || !std::isfinite(*lower) || !std::isfinite(*upper) ||
        !(*lower < *upper) || !NarrowToSingle(*lower) ||
        !NarrowToSingle(*upper)) {
      Fail("--bounds", text,
           "gives " + Quoted(name) +
               " bounds that are not two numbers, lower below upper");
    }
    entry->bounds = {*lower, *upper};
    if (const std::string problem =
            fit::WholeBoundsProblem(entry->parameter, entry->bounds);
        !problem.empty()) {
      Fail("--bounds", text,
           "gives " + Quoted(name) + " bounds that " + problem);
    }
  }
}

Options ParseFit(std::span<const std::string_view> args) {
  Options options;
  options.command = Command::kFit;
  CommandLine line(args);
  ParameterOptions parameters(line, CommandLine::Repeats::kRefused);
  using Repeats = CommandLine::Repeats;
  std::string data, free, bounds, models, response, starts, evaluations,
      check_seeds, design;
  CLI::Option* data_option = line.Value("--data", data, Repeats::kRefused);
  CLI::Option* free_option = line.Value("--free", free, Repeats::kRefused);
  CLI::Option* bounds_option =
      line.Value("--bounds", bounds, Repeats::kRefused);
  CLI::Option* models_option = line.Value("--model", models, Repeats::kRefused);
  CLI::Option* response_option =
      line.Value("--response", response, Repeats::kRefused);
  CLI::Option* starts_option =
      line.Value("--starts", starts, Repeats::kRefused);
  CLI::Option* evaluations_option =
      line.Value("--max-evaluations", evaluations, Repeats::kRefused);
  CLI::Option* check_option =
      line.Value("--check-seeds", check_seeds, Repeats::kRefused);
  CLI::Option* design_option =
      line.Value("--design", design, Repeats::kRefused);
  const Controls controls(line, true);
  line.Flag("--global", options.fit.global);
  line.Flag("--recover", options.fit.recover);
  line.Flag("--quiet,-q", options.quiet);
  line.Parse();
  options.help = line.help();
  if (options.help) return options;
  ApplyDesign(design_option, design, options);

  parameters.ApplyTo(line, options.params);
  if (options.params.subjects < 1) {
    const auto subjects = static_cast<std::size_t>(Parameter::kSubjects);
    Fail(line.Spelling(parameters.given[subjects]), parameters.texts[subjects],
         "gives " + std::to_string(options.params.subjects) +
             " subjects: a fit needs at least 1");
  }
  parameters.Mark(options.given_parameters);
  FitRequest& request = options.fit;
  if (data_option->count() == 0) throw UsageError("fit needs --data FILE");
  if (data.empty()) Fail("--data", data, "is not a file name");
  request.data = data;
  if (free_option->count() == 0) {
    throw UsageError("fit needs --free, the parameters to fit (" +
                     FreeableNames() + ")");
  }
  for (const std::string_view name : Items(free)) {
    const std::optional<Parameter> parameter = FreeableNamed(name);
    if (!parameter) {
      Fail("--free", free,
           "names " + Quoted(name) + ", not a parameter that can be fitted (" +
               FreeableNames() + ")");
    }
    for (const fit::FreeParameter& earlier : request.free) {
      if (earlier.parameter == *parameter) {
        Fail("--free", free, "names " + Quoted(name) + " twice");
      }
    }
    request.free.push_back({*parameter, fit::DefaultBounds(*parameter)});
  }
  if (bounds_option->count() > 0) ApplyBounds(bounds, request.free);
  if (models_option->count() > 0) {
    request.models = ParseModelList("--model", models);
  }
  if (response_option->count() > 0) {
    const std::optional<fit::Response> parsed = fit::ParseResponse(response);
    if (!parsed) {
      Fail("--response", response, "must be identity, linear or logistic");
    }
    request.response = *parsed;
  }
  if (starts_option->count() > 0) {
    request.starts = ParseWhole<std::int32_t>("--starts", starts, 1, 1000);
  }
  if (evaluations_option->count() > 0) {
    request.max_evaluations = ParseWhole<std::int64_t>(
        "--max-evaluations", evaluations, 1, 10'000'000);
  }
  if (check_option->count() > 0) {
    request.check_seeds =
        ParseWhole<std::int32_t>("--check-seeds", check_seeds, 1, 1000);
  }
  // --recover writes only what it recovers; the spread over seeds is of a
  // fit to the data itself.
  if (request.recover && request.check_seeds > 0) {
    throw UsageError(
        "--recover and --check-seeds cannot be given together: run the fit "
        "with --check-seeds and the recovery apart");
  }
  controls.Apply(options, "is not a directory");
  return options;
}

}  // namespace

Options ParseArguments(std::span<const std::string_view> args) {
  const std::string_view command = args.empty() ? "" : args[0];
  if (command == "plot") {
    return ParseFileCommand(Command::kPlot, command, args.subspan(1));
  }
  if (command == "tidy") {
    return ParseFileCommand(Command::kTidy, command, args.subspan(1));
  }
  if (command == "sweep-merge") {
    return ParseFileCommand(Command::kSweepMerge, command, args.subspan(1));
  }
  if (command == "sweep") return ParseSweep(args.subspan(1));
  if (command == "fit") return ParseFit(args.subspan(1));
  if (command == "designs") {
    Options options;
    options.command = Command::kDesigns;
    CommandLine line(args.subspan(1));
    line.Parse();
    options.help = line.help();
    return options;
  }
  return ParseRun(args);
}

void RefuseOutputsOverInputs(const std::vector<CommandFile>& outputs,
                             const std::vector<CommandFile>& inputs) {
  struct Known {
    const CommandFile* file;
    platform::FileIdentity identity;
  };
  std::vector<Known> known;
  for (const CommandFile& input : inputs) {
    const std::optional<platform::FileIdentity> identity =
        platform::IdentityOf(input.path);
    // An input that is not there is refused when it is read.
    if (identity && identity->name.empty())
      known.push_back({&input, *identity});
  }
  for (const CommandFile& output : outputs) {
    const std::optional<platform::FileIdentity> identity =
        platform::IdentityOf(output.path);
    // Nor is an output whose folder is missing a danger to anything.
    if (!identity) continue;
    for (const Known& other : known) {
      if (other.identity == *identity) {
        throw UsageError(output.what + " " + Quoted(output.path.string()) +
                         " is " + other.file->what + " " +
                         Quoted(other.file->path.string()) + "; " +
                         output.avoid);
      }
    }
    known.push_back({&output, *identity});
  }
}

void ApplyDesignParameters(const Design& design, Options& options) {
  options.params =
      WithDesignParameters(design, options.params, options.given_parameters);
  std::array<sweep::Axis, sweep::kParameterCount> axes;
  for (std::size_t i = 0; i < kParameterCount; ++i) {
    axes[i] = options.grid.axis(kParameters[i].parameter);
  }
  for (const DesignParameter& setting : design.parameters) {
    const auto i = static_cast<std::size_t>(setting.parameter);
    if (!options.given_parameters[i])
      axes[i] = {sweep::Scale::kList, {setting.value}};
  }
  options.grid = sweep::Grid(options.grid.models(), std::move(axes));
}

std::string UsageText() {
  std::string text = R"(Usage: pkhsim-cli [OPTION]...
       pkhsim-cli plot [--quiet] [--design D] [--format F] [--size WxH] FILE...
       pkhsim-cli tidy [--quiet] [--design D] FILE...
       pkhsim-cli sweep [SWEEP OPTION]...
       pkhsim-cli sweep-merge [--out FILE] SHARD...
       pkhsim-cli designs
       pkhsim-cli fit --data FILE --free NAMES [FIT OPTION]...
Simulates a design's groups under PKH or PKH+ and writes one results file
per group; without --design, the four built-in experiments, one results
file per experiment, as the pkhsim window does for the same entries.
`plot` draws existing results files as pictures beside them; `tidy`
converts them to long-format CSV files beside them (give --design for the
phases of a design's groups). `designs` lists the shipped designs. `fit`
fits the rules to observed means (`pkhsim-cli fit --help` for its options).

)";
  // "  --gamma X        associability rate                       (default
  // 0.01)": the option in 19 columns, the description in 40 and a space.
  const auto padded = [](std::string cell, std::size_t width) {
    if (cell.size() < width) cell.append(width - cell.size(), ' ');
    return cell;
  };
  for (const ParameterDescriptor& parameter : kParameters) {
    text += padded("  --" + std::string(parameter.name) + " X", 19);
    text += padded(std::string(parameter.description), 40);
    text += " (default " + std::string(parameter.default_text) + ")\n";
  }
  text +=
      R"(  --model LIST     PKH, PKH+ or PKH,PKH+ (each rule's files from the
                   one seed)                                (default PKH)
  --seed N         reuse the seed N ()" +
      std::to_string(kMinSeed) + " to " + std::to_string(kMaxSeed) +
      R"() of an earlier run;
                   without it a seed is drawn from the clock
  --design D       run the design in file D, or the shipped design named D
                   (default: the four built-in experiments), at the values
                   its parameters: line gives for the options not given
  --out DIR        directory for the results files, made if it is missing
                   and its parent exists (default: current)
  --threads N      threads to simulate with (default: all); the files are
                   the same for any number
  --plot           also draw each results file as a picture of the same name
  --format F       pictures as png, svg or pdf (default png)
  --size WxH       pictures of WxH pixels (1600x1000) or centimetres
                   (17x11cm, at --dpi N dots per inch, default 300)
  --tidy           also write the run as one long-format CSV file
                   ("PKH Kestrovane.csv"), for R or pandas
  --spread         also the spread across subjects: v_net_sd, alpha_sd, n
                   in the CSV, bands of 1 standard error in the pictures
  --subject-curves FILE  also each subject's state after each block (CSV)
  --quiet, -q      print nothing but errors
  --help           show this text and exit
  --version        show the version and exit

`sweep` runs every combination of the values given and writes one tidy
table, one row per point, experiment, block and cue or reported compound;
a design's parameters: line gives the values of the options not given:
  )";
  for (std::size_t i = 0; i < kParameterCount; ++i) {
    if (i > 0) text += ", ";
    text += "--" + std::string(kParameters[i].name);
  }
  text += R"( VALUES
                   one value (0.01), a list (0.01,0.05,0.1), a range of
                   COUNT values FROM:TO:COUNT (0.01:0.2:20), or evenly in
                   log log:FROM:TO:COUNT (log:0.001:0.1:9); each option once
  --model LIST     PKH, PKH+ or PKH,PKH+                    (default PKH)
  --seed N         the seed of every point (default: drawn from the clock)
  --out FILE       the table (default sweep.csv); - for standard output
  --blocks all|last  every block, or each phase's last only (default all)
  --shard K/N      only shard K of N, for a cluster's array job; join the
                   shards with sweep-merge
  --design D       sweep the design in file D, or the shipped design D;
                   the experiment column holds its groups' names
  --plot           also draw the compounds at the end of phase 2 against
                   the first swept parameter, one picture per experiment
  --spread         also v_net_sd, alpha_sd and n in each row
  --format, --size, --dpi, --threads, --quiet as above
Points are numbered from 1: the model varies slowest, then gamma, beta_e,
beta_i, startalpha, lambda, and subjects fastest. `sweep-merge` joins the
shards of one sweep, in any order, into the table the unsharded sweep
writes (--out FILE, default sweep.csv; - for standard output).

Numbers use '.' as decimal point; --beta-e and --beta-i are accepted too,
and any option may be written --option=VALUE. The results files use the
decimal separator of the number locale (LC_ALL, LC_NUMERIC or LANG).
Progress is shown on stderr when it is a terminal and the run takes more
than a second.
Exit status: 0 done, 1 the run failed, 2 unusable command line.
)";
  return text;
}

std::string FitUsageText() {
  return R"(Usage: pkhsim-cli fit --data FILE --free NAMES [OPTION]...
Finds the parameters that bring the simulated means closest to
observed ones (weighted least squares), at one seed:
  --data FILE      a CSV with the columns experiment, block, cue, value
                   and optionally sem (a row then weighs 1/sem^2)
  --free NAMES     the parameters to fit, such as gamma,beta_e
  --bounds B       their ranges, such as gamma=0.0001:1,beta_e=0:0.5
                   (default 0.0001:1; startalpha 0.01:1; lambda 0.5:10);
                   lambda is searched over the whole numbers within them
  --model LIST     PKH, PKH+ or PKH,PKH+                    (default PKH)
  --response R     identity, linear (a*v+b) or logistic (1/(1+e^-(a*v+b)))
                   from net strength v to the value      (default identity)
  --starts N       local searches from N starts            (default 8)
  --max-evaluations N  simulations in all                  (default 2000)
  --global         a global search first, then a local one
  --check-seeds K  refit at K further seeds, print each parameter's spread
  --recover        fit data simulated from the given parameters at the
                   next seed instead; print true against recovered values
  --gamma X, ...   the parameters not freed, and --subjects
  --design D, --seed N, --out DIR, --threads N, --quiet  as for a run
It writes fit.csv, fit-predictions.csv, the best rule's results files and
fit-GROUP.png for each group the data names.

Numbers use '.' as decimal point.
Exit status: 0 done, 1 the fit failed, 2 unusable command line or data.
)";
}

}  // namespace pkhsim::cli
