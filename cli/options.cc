#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <system_error>
#include <utility>

#include "model/number_conversion.h"
#include "pkhsim/design.h"
#include "pkhsim/parameters.h"
#include "platform/replacement_file.h"

namespace pkhsim::cli {
namespace {

// Upper limit for --threads, checked in Controls::Apply: 1024 is accepted, 1025 is a usage error.
constexpr std::int32_t kMaxThreads = 1024;

std::string Quoted(std::string_view value) {
  return "\"" + std::string(value) + "\"";
}

// A problem found once the whole line is read, of options together.
[[noreturn]] void Fail(std::string_view flag, std::string_view value,
                       const std::string& problem) {
  throw UsageError(std::string(flag) + " " + Quoted(value) + " " + problem);
}

// What is wrong with an option's value, to follow the option and the value
// in the message: "must be png, svg or pdf".
class Refusal : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The readers of the options' values below each turn an option's text into
// its value or throw Refusal. CLI11's own conversions (and CLI::Range and
// CLI::CheckedTransformer, which use them) would read "010" as 8 and
// "0x10" as 16, decimals in the locale's notation (through long double),
// and an enumeration's number ("1") for one of its names.

// A parameter's value as every front end takes an entry (SetParameter).
auto Entry(Parameter parameter) {
  return [parameter](const std::string& text) {
    const std::optional<double> value = ParseDecimal(text);
    RunParameters checked;
    const std::string problem =
        value ? SetParameter(checked, parameter, *value) : "is not a number";
    if (!problem.empty()) throw Refusal(problem);
    return *value;
  };
}

// A plain whole number from `min` to `max`, with surrounding spaces.
template <typename Whole>
auto WholeNumber(Whole min, Whole max) {
  return [min, max](const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    const std::string_view digits =
        first == std::string::npos
            ? std::string_view()
            : std::string_view(text).substr(
                  first, text.find_last_not_of(" \t") + 1 - first);
    Whole value = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() ||
        end != digits.data() + digits.size() || value < min || value > max) {
      throw Refusal("must be a whole number from " + std::to_string(min) +
                    " to " + std::to_string(max));
    }
    return value;
  };
}

// One of `choices`, by its name.
template <typename T>
auto OneOf(std::vector<std::pair<std::string, T>> choices) {
  std::string names;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    names += i == 0 ? "" : i + 1 < choices.size() ? ", " : " or ";
    names += choices[i].first;
  }
  return [choices, names](const std::string& text) {
    for (const auto& [name, value] : choices) {
      if (name == text) return value;
    }
    throw Refusal("must be " + names);
  };
}

// Any text but an empty one, which is `empty`.
auto NonEmpty(std::string empty) {
  return [empty](const std::string& text) {
    if (text.empty()) throw Refusal(empty);
    return text;
  };
}

const char kNotADesign[] = "is neither a design file nor a shipped design";

// The items of a comma-separated list.
std::vector<std::string> ListItems(std::string_view text) {
  std::vector<std::string> items;
  for (;;) {
    const std::size_t comma = text.find(',');
    items.emplace_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return items;
    text.remove_prefix(comma + 1);
  }
}

// A comma-separated list of `what`: each item neither empty nor given
// twice, and passing `item` (a CLI11 validator, whose own complaint gives
// way to `refusal`, said after the item's name).
auto ListOf(const std::string& what,
            std::optional<CLI::Validator> item = std::nullopt,
            const std::string& refusal = {}) {
  return [what, item, refusal](const std::string& text) {
    const std::vector<std::string> items = ListItems(text);
    for (auto one = items.begin(); one != items.end(); ++one) {
      std::string name = *one;
      if (name.empty()) {
        throw Refusal("has an empty item; give " + what +
                      " separated by single commas");
      }
      if (std::find(items.begin(), one, name) != one) {
        throw Refusal("names " + Quoted(name) + " twice");
      }
      if (item && !(*item)(name).empty()) {
        throw Refusal("names " + Quoted(name) + ", " + refusal);
      }
    }
    return items;
  };
}

// "a, b, c": `names` for a message.
std::string Listed(const std::vector<std::string>& names) {
  std::string listed;
  for (const std::string& name : names) {
    listed += (listed.empty() ? "" : ", ") + name;
  }
  return listed;
}

// The panels of a figure, top to bottom.
auto Panels() {
  static constexpr plot::FigurePanel kPanels[] = {
      plot::FigurePanel::kVNet, plot::FigurePanel::kAlpha,
      plot::FigurePanel::kCompounds};
  std::vector<std::string> names;
  for (const plot::FigurePanel panel : kPanels) {
    names.emplace_back(plot::FigurePanelName(panel));
  }
  return [list = ListOf("panels", CLI::IsMember(names),
                        "which is not a panel (" + Listed(names) + ")")](
             const std::string& text) {
    std::vector<plot::FigurePanel> panels;
    for (const std::string& name : list(text)) {
      panels.push_back(*std::find_if(
          std::begin(kPanels), std::end(kPanels), [&](plot::FigurePanel panel) {
            return plot::FigurePanelName(panel) == name;
          }));
    }
    return panels;
  };
}

// The parameters a fit can free: the single-precision ones.
std::vector<std::string> FreeableNames() {
  std::vector<std::string> names;
  for (const ParameterDescriptor& parameter : kParameters) {
    if (!parameter.is_whole()) names.emplace_back(parameter.name);
  }
  return names;
}

// The parameters to fit, each with its default bounds.
auto FreeParameters() {
  return [list = ListOf("parameters", CLI::IsMember(FreeableNames()),
                        "not a parameter that can be fitted (" +
                            Listed(FreeableNames()) +
                            ")")](const std::string& text) {
    std::vector<fit::FreeParameter> free;
    for (const std::string& name : list(text)) {
      const ParameterDescriptor& parameter = *std::find_if(
          std::begin(kParameters), std::end(kParameters),
          [&](const ParameterDescriptor& p) { return p.name == name; });
      free.push_back(
          {parameter.parameter, fit::DefaultBounds(parameter.parameter)});
    }
    return free;
  };
}

// "PKH", "PKH+" or both, "PKH,PKH+", in the order given; with `once`, each
// rule once.
auto Rules(bool once) {
  return [once](const std::string& text) {
    std::vector<LearningModel> models;
    try {
      models = sweep::ParseModels(text);
    } catch (const sweep::AxisError& error) {
      throw Refusal(error.what());
    }
    for (auto model = models.begin(); once && model != models.end(); ++model) {
      if (std::find(models.begin(), model, *model) != model) {
        throw Refusal("names one rule twice");
      }
    }
    return models;
  };
}

// A sweep's values of `parameter`.
auto AxisOf(Parameter parameter) {
  return [parameter](const std::string& text) {
    try {
      return sweep::ParseAxis(parameter, text);
    } catch (const sweep::AxisError& error) {
      throw Refusal(error.what());
    }
  };
}

// --out: of a command that writes one table (a sweep, a merge) its file,
// "-" its standard output; of a command that writes a folder of files, the
// folder.
auto Out(bool table) {
  return [table](const std::string& text) -> std::filesystem::path {
    if (text.empty()) {
      throw Refusal(table ? "is not a file name" : "is not a directory");
    }
    if (text != "-") return text;
    if (!table) {
      throw Refusal(
          "is standard output, but this command writes a folder of files: "
          "give a folder (a sweep's table goes to standard output with sweep "
          "--out -)");
    }
    return "/dev/stdout";
  };
}

// "K/N" with 1 <= K <= N.
Shard ShardOf(const std::string& text) {
  const std::size_t slash = text.find('/');
  const auto refuse = [] {
    throw Refusal("must be K/N, shard K (from 1) of N shards, N at most " +
                  std::to_string(sweep::kMaxPoints));
  };
  if (slash == std::string::npos) refuse();
  Shard shard{};
  const std::string_view all = text;
  for (const auto& [part, into] :
       {std::pair{all.substr(0, slash), &shard.shard},
        std::pair{all.substr(slash + 1), &shard.shards}}) {
    const auto [end, error] =
        std::from_chars(part.data(), part.data() + part.size(), *into);
    if (part.empty() || error != std::errc() ||
        end != part.data() + part.size()) {
      refuse();
    }
  }
  if (shard.shards < 1 || shard.shards > sweep::kMaxPoints) refuse();
  if (shard.shard < 1 || shard.shard > shard.shards) {
    throw Refusal("names a shard outside 1 to " + std::to_string(shard.shards));
  }
  return shard;
}

// "WIDTHxHEIGHT" in whole pixels, kMinPixels to kMaxPixels a side, or
// "WIDTHxHEIGHTcm" in centimetres (with '.' as decimal point).
plot::PictureSize SizeOf(const std::string& text) {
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
    throw Refusal(
        "must be WIDTHxHEIGHT in pixels (1600x1000) or in centimetres "
        "(17x11cm)");
  }
  size.width = *width;
  size.height = *height;
  const auto whole = [](double v) {
    return v >= plot::kMinPixels && v <= plot::kMaxPixels;
  };
  if (!size.centimetres && (!whole(size.width) || !whole(size.height))) {
    throw Refusal("must have sides of " + std::to_string(plot::kMinPixels) +
                  " to " + std::to_string(plot::kMaxPixels) + " pixels");
  }
  return size;
}

// A size in centimetres: each side at least kMinCentimetres, and drawn at
// `dpi` on at most kMaxPixels.
void CheckCentimetres(std::string_view flag, std::string_view text,
                      const plot::PictureSize& size) {
  const double smallest = plot::kMinCentimetres;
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

// The runner's help, laid out from the options: the command's description,
// a line for each option with a description and one for each collapsed
// group, then the command's footer.
class HelpLayout : public CLI::Formatter {
 public:
  HelpLayout() { column_width(19); }

  // Lists the options of `group` as one line, where the first of them is
  // declared: their names, the `value` they take, then `description`.
  void Collapse(const std::string& group, const std::string& value,
                std::string description) {
    collapsed_[group] = {value, std::move(description)};
  }

  std::string make_help(const CLI::App* app, std::string,
                        CLI::AppFormatMode) const override {
    std::string text = app->get_description();
    std::set<std::string> listed;
    for (const CLI::Option* option : app->get_options()) {
      const auto collapsed = collapsed_.find(option->get_group());
      if (collapsed == collapsed_.end()) {
        if (!option->get_description().empty()) {
          text += make_option(option, false);
        }
      } else if (listed.insert(collapsed->first).second) {
        std::string names;
        for (const CLI::Option* member : app->get_options()) {
          if (member->get_group() != collapsed->first) continue;
          names += (names.empty() ? "--" : ", --") + member->get_lnames()[0];
        }
        const auto& [value, description] = collapsed->second;
        text += Line(names + (value.empty() ? "" : " " + value), description);
      }
    }
    return text + app->get_footer();
  }

  std::string make_option(const CLI::Option* option, bool) const override {
    return Line(make_option_name(option, false) + make_option_opts(option),
                option->get_description());
  }

  // "--quiet, -q": the first long name (of "--beta_e" and "--beta-e", the
  // first), then the short ones.
  std::string make_option_name(const CLI::Option* option, bool) const override {
    std::string names = "--" + option->get_lnames().front();
    for (const std::string& name : option->get_snames()) names += ", -" + name;
    return names;
  }

  std::string make_option_opts(const CLI::Option* option) const override {
    const std::string& value = option->get_option_text();
    return value.empty() ? "" : " " + value;
  }

 private:
  // "  --gamma X        associability rate": the names in the first
  // column, or where longer two spaces after them, or a new line where the
  // description's first line would then reach beyond 80 columns; the
  // description's further lines start under its first.
  std::string Line(const std::string& names,
                   const std::string& description) const {
    const std::size_t width = get_column_width();
    std::string line = "  " + names;
    if (line.size() < width) {
      line.append(width - line.size(), ' ');
    } else if (line.size() + 2 +
                   description.substr(0, description.find('\n')).size() <=
               80) {
      line += "  ";
    } else {
      line += "\n" + std::string(width, ' ');
    }
    for (const char c : description) {
      line += c;
      if (c == '\n') line.append(width, ' ');
    }
    return line + "\n";
  }

  // Of each collapsed group: the value its options take, its description.
  std::map<std::string, std::pair<std::string, std::string>> collapsed_;
};

// One command's command line, read by CLI11: each option declared with
// what reads its value, unknown arguments and unusable values turned into
// one-line usage errors that name the option as the user spelled it, and
// the help laid out from the options' descriptions.
class CommandLine {
 public:
  // How an option given more than once is taken.
  enum class Repeats {
    kLastCounts,
    kRefused,
    kRefusedForAList,  // a sweep's lists are the way to give several values
  };

  // `description` and `footer` come before and after the options in the
  // help; an option given more than once is taken as `repeats` says unless
  // it says otherwise.
  explicit CommandLine(std::string description = {}, std::string footer = {},
                       Repeats repeats = Repeats::kLastCounts)
      : layout_(std::make_shared<HelpLayout>()), repeats_(repeats) {
    app_.set_help_flag();  // --help is each command's own flag
    app_.allow_extras();   // reported below, as unknown options
    app_.description(std::move(description));
    app_.footer(std::move(footer));
    app_.formatter(layout_);
  }
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  // An option by its `usage`: its names and the name of its value ("--seed N"),
  // whose value `read` turns into what `set` takes; with `description` in
  // the help. CLI11 checks the value that counts (the last, or the one)
  // with `read` as the line is read, then sets it: a Refusal names the
  // option and the value.
  template <typename Read, typename Set>
  CLI::Option* Setting(const std::string& usage, Read read, Set set,
                       std::string description = {},
                       std::optional<Repeats> repeats = std::nullopt) {
    const std::size_t space = usage.find(' ');
    const bool once = repeats.value_or(repeats_) != Repeats::kLastCounts;
    CLI::Option* option = app_.add_option(
        usage.substr(0, space),
        [this, read, set, once](const CLI::results_t& values) {
          // Run once the whole line is read, in the order the options were
          // declared.
          if (once && values.size() > 1) throw GivenTwice{};
          if (reading_) set(read(values.back()));
          return true;
        },
        std::move(description));
    option->option_text(space == std::string::npos ? ""
                                                   : usage.substr(space + 1));
    // TakeLast numbers the values given before the last below 0, so that
    // the check at index 0 sees the last alone.
    option->multi_option_policy(once ? CLI::MultiOptionPolicy::TakeAll
                                     : CLI::MultiOptionPolicy::TakeLast);
    option->check(CLI::Validator(
                      [this, read](std::string& text) {
                        if (!reading_) return std::string();
                        try {
                          read(text);
                        } catch (const Refusal& refusal) {
                          return Quoted(text) + " " + refusal.what();
                        }
                        return std::string();
                      },
                      "")
                      .application_index(0));
    option_repeats_[option] = repeats.value_or(repeats_);
    return option;
  }

  // An option whose value `read` turns into what `into` holds.
  template <typename Into, typename Read>
  CLI::Option* Value(const std::string& usage, Into& into, Read read,
                     std::string description = {},
                     std::optional<Repeats> repeats = std::nullopt) {
    return Setting(
        usage, read, [&into](auto value) { into = std::move(value); },
        std::move(description), repeats);
  }

  CLI::Option* Flag(const std::string& names, bool& into,
                    std::string description = {}) {
    return app_.add_flag(names, into, std::move(description));
  }

  // Arguments that are not options, and everything after "--".
  void Positionals(std::vector<std::string>& into) {
    // The pointer does two things for Parse: it switches on the separate handling of "--", and it
    // says where the arguments after "--" are appended.
    positionals_ = &into;
    app_.add_option("arguments", into);
  }

  // Lists the options of `group` in the help as one line: their names, the
  // `value` they take, then `description`.
  void Collapse(const std::string& group, const std::string& value,
                std::string description) {
    layout_->Collapse(group, value, std::move(description));
  }

  std::string Help() const { return app_.help(); }

  void Parse(std::span<const std::string_view> args) {
    args_ = args;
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
    // Twice: first the line's shape alone, so that an unknown option, a
    // missing value or an option given more than once is named before any
    // value; then reading the values.
    for (const bool reading : {false, true}) {
      if (reading && values_unless_ != nullptr && *values_unless_) break;
      reading_ = reading;
      Read(argv_texts);
    }
    if (positionals_ != nullptr) {
      positionals_->insert(positionals_->end(), after.begin(), after.end());
    }
  }

  // Reads (and checks) no values when `flag` was given.
  void NoValuesWith(const bool& flag) { values_unless_ = &flag; }

  // Whether the option of `name` was given.
  bool Given(const std::string& name) const { return app_.count(name) > 0; }

  // The value last given to the option of `name`.
  std::string Text(const std::string& name) const {
    return app_.get_option(name)->results().back();
  }

  // How the user spelled the option of `name` (the last time it was given).
  std::string Spelling(const std::string& name) const {
    return Spelling(app_.get_option(name));
  }

 private:
  // Thrown by a value given twice that may be given once, out of CLI11's
  // parse.
  struct GivenTwice {};

  void Read(const std::vector<std::string>& argv_texts) {
    std::vector<const char*> argv;
    for (const std::string& text : argv_texts) argv.push_back(text.c_str());
    app_.clear();
    try {
      app_.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const GivenTwice&) {
      // The first, as CLI11 sets the options in the order declared.
      for (const CLI::Option* option : app_.get_options()) {
        if (Once(option) && option->count() > 1) GivenMoreThanOnce(option);
      }
    } catch (const CLI::ArgumentMismatch& error) {
      // An option takes the next argument as its value whatever it is, so
      // only the last argument can be an option without one.
      if (const CLI::Option* option = OptionNamedBy(argv_texts.back())) {
        throw UsageError(Spelling(option) + " needs a value");
      }
      throw UsageError(error.what());
    } catch (const CLI::ValidationError& error) {
      // "--beta_e: \"x\" is not a number", of the option's first name.
      const std::string text = error.what();
      const std::size_t colon = text.find(": ");
      throw UsageError(Spelling(app_.get_option(text.substr(0, colon))) + " " +
                       text.substr(colon + 2));
    } catch (const CLI::ParseError& error) {
      throw UsageError(error.what());
    }
    const std::vector<std::string> unknown = app_.remaining();
    if (!unknown.empty()) {
      throw UsageError("unknown option " +
                       Quoted(AsTyped(unknown.front(), argv_texts)) +
                       " (see --help)");
    }
  }

  bool Once(const CLI::Option* option) const {
    const auto repeats = option_repeats_.find(option);
    return repeats != option_repeats_.end() &&
           repeats->second != Repeats::kLastCounts;
  }

  [[noreturn]] void GivenMoreThanOnce(const CLI::Option* option) const {
    throw UsageError(
        Spelling(option) + " is given more than once" +
        (option_repeats_.at(option) == Repeats::kRefusedForAList
             ? " (give several values as one list, such as 0.01,0.05)"
             : ""));
  }

  // The argument the user typed that CLI11 reports as `unknown`. CLI11
  // takes "-q=1" apart as the flag -q and a leftover "-=1"; the user should
  // see what they typed.
  static std::string AsTyped(const std::string& unknown,
                             const std::vector<std::string>& typed) {
    // For the leftover "-=1" the search is for a short option that ends in "=1", which finds
    // "-q=1". Arguments starting with two dashes are passed over, since CLI11 does not split those
    // this way. With no match the leftover is shown as it is.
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
    std::string spelled = option->get_name();
    for (const std::string_view arg : args_) {
      const std::string flag(arg.substr(0, arg.find('=')));
      if (flag.starts_with('-') && option->check_name(flag)) spelled = flag;
    }
    return spelled;
  }

  // The option `arg` ("--gamma", "--gamma=0.1") names, if any.
  const CLI::Option* OptionNamedBy(std::string_view arg) const {
    const std::string flag(arg.substr(0, arg.find('=')));
    return flag.starts_with('-') ? app_.get_option_no_throw(flag) : nullptr;
  }

  std::span<const std::string_view> args_;
  CLI::App app_;
  std::shared_ptr<HelpLayout> layout_;
  std::vector<std::string>* positionals_ = nullptr;
  bool reading_ = false;  // the values, in the second reading of the line
  const bool* values_unless_ = nullptr;
  Repeats repeats_;
  // Of each option with a value.
  std::map<const CLI::Option*, Repeats> option_repeats_;
};

using Repeats = CommandLine::Repeats;

// "--beta_e,--beta-e": a parameter's option, also spelled with dashes.
std::string ParameterNames(const ParameterDescriptor& parameter) {
  std::string names = "--" + std::string(parameter.name);
  if (parameter.name.find('_') != std::string_view::npos) {
    std::string dashed(parameter.name);
    std::replace(dashed.begin(), dashed.end(), '_', '-');
    names += ",--" + dashed;
  }
  return names;
}

// The option of each parameter of the table, set in `params` as its entry
// would be.
std::vector<CLI::Option*> ParameterOptions(CommandLine& line,
                                           RunParameters& params) {
  std::vector<CLI::Option*> options;
  for (const ParameterDescriptor& parameter : kParameters) {
    options.push_back(line.Setting(
        ParameterNames(parameter) + " X", Entry(parameter.parameter),
        [&params, &parameter](double value) {
          SetParameter(params, parameter.parameter, value);
        }));
  }
  return options;
}

// Marks each parameter given on `line` in `marks`.
void MarkGiven(const CommandLine& line, ParameterMarks& marks) {
  for (std::size_t i = 0; i < kParameterCount; ++i) {
    marks[i] = line.Given("--" + std::string(kParameters[i].name));
  }
}

// The picture options of a command that draws pictures: --format, --size
// and --dpi; of the pictures of results, --panels and --cues too, and where
// a figure across groups can be drawn, --compare. Each as given last.
class PictureFlags {
 public:
  enum class Figures { kOther, kResults, kResultsAndCompare };

  // Declares them on `line`, into `picture`, with the run's descriptions,
  // in `group` if one is given.
  void Declare(CommandLine& line, plot::PictureOptions& picture,
               Figures figures, const std::string& group = {}) {
    using plot::PictureFormat;
    const auto add = [&](CLI::Option* flag) {
      if (!group.empty()) flag->group(group);
      flags_.push_back(flag);
    };
    constexpr Repeats kLast = Repeats::kLastCounts;
    add(line.Value("--format F", picture.format,
                   OneOf<PictureFormat>({{"png", PictureFormat::kPng},
                                         {"svg", PictureFormat::kSvg},
                                         {"pdf", PictureFormat::kPdf}}),
                   "pictures as png, svg or pdf (default png)", kLast));
    add(line.Value("--size WxH", picture.size, SizeOf,
                   "pictures of WxH pixels (1600x1000) or centimetres\n"
                   "(17x11cm, 4 cm a side at least, at --dpi N dots per\n"
                   "inch, default 300); text of 8 pt, 7 pt where the\n"
                   "picture is too small for 8",
                   kLast));
    add(line.Value(
        "--dpi N", dpi_,
        [&picture, whole = WholeNumber(plot::kMinDpi, plot::kMaxDpi)](
            const std::string& text) {
          // --size, declared before, is read before.
          if (!picture.size || !picture.size->centimetres) {
            throw Refusal("needs a --size in centimetres (17x11cm)");
          }
          return whole(text);
        },
        "", kLast));
    if (figures == Figures::kOther) return;
    add(line.Value("--panels LIST", picture.choice.panels, Panels(),
                   "the panels drawn, top to bottom, of v_net, alpha and\n"
                   "compounds (default: each with something to draw)",
                   kLast));
    add(line.Value("--cues LIST", picture.choice.cues,
                   ListOf("cues and compounds"),
                   "only these cues and compounds, such as A,X,AX", kLast));
    if (figures == Figures::kResults) return;
    add(line.Value("--compare LIST", picture.choice.compare,
                   ListOf("cues and compounds"),
                   "also one picture of these cues and compounds across\n"
                   "the groups, such as X,AX",
                   kLast));
  }

  // Checks them together once the line is read; `draws` is false for a
  // command that draws no pictures as given (a run or sweep without --plot),
  // which refuses them rather than let them pass unused, naming `needs` as
  // what would draw them.
  void Check(const CommandLine& line, plot::PictureOptions& picture, bool draws,
             const std::string& needs = "give --plot too") const {
    if (picture.size && picture.size->centimetres) {
      picture.size->dpi = dpi_;
      CheckCentimetres("--size", line.Text("--size"), *picture.size);
    }
    if (draws) return;
    for (const CLI::Option* flag : flags_) {
      if (flag->count() > 0) {
        throw UsageError(flag->get_name() + " is for pictures: " + needs);
      }
    }
  }

 private:
  std::vector<CLI::Option*> flags_;  // in the order declared
  int dpi_ = plot::kDefaultDpi;
};

// A run: `pkhsim-cli [OPTION]...`.
class RunLine {
 public:
  RunLine()
      : line_(R"(Usage: pkhsim-cli [OPTION]...
       pkhsim-cli plot [--quiet] [--design D] [--compare LIST] [--format F]
                       [--size WxH] [--panels LIST] [--cues LIST] FILE...
       pkhsim-cli tidy [--quiet] [--design D] FILE...
       pkhsim-cli sweep [SWEEP OPTION]...
       pkhsim-cli sweep-merge [--out FILE] SHARD...
       pkhsim-cli designs
       pkhsim-cli fit --data FILE --free NAMES [FIT OPTION]...
Simulates a design's groups under PKH or PKH+ and writes one results file
per group; without --design, the four built-in experiments, one results
file per experiment, as the pkhsim window does for the same entries.
`plot` draws existing results files as pictures beside them, or with
--compare one picture of the groups they hold (of one run); `tidy`
converts them to long-format CSV files beside them (give --design for the
phases of a design's groups). `designs` lists the shipped designs. `fit`
fits the rules to observed means (`pkhsim-cli fit --help` for its options).

)") {
    const std::vector<CLI::Option*> parameters =
        ParameterOptions(line_, options_.params);
    for (std::size_t i = 0; i < kParameterCount; ++i) {
      // "associability rate                       (default 0.01)"
      std::string description(kParameters[i].description);
      description.resize(std::max<std::size_t>(description.size(), 40), ' ');
      parameters[i]->description(description + " (default " +
                                 std::string(kParameters[i].default_text) +
                                 ")");
    }
    line_.Value("--model LIST", options_.models, Rules(true),
                "PKH, PKH+ or PKH,PKH+ (each rule's files from the\n"
                "one seed)                                (default PKH)");
    line_.Value("--seed N", options_.seed, WholeNumber(kMinSeed, kMaxSeed),
                "reuse the seed N (" + std::to_string(kMinSeed) + " to " +
                    std::to_string(kMaxSeed) +
                    ") of an earlier run;\n"
                    "without it a seed is drawn from the clock");
    line_.Value("--design D", options_.design, NonEmpty(kNotADesign),
                "run the design in file D, or the shipped design named D\n"
                "(default: the four built-in experiments), at the values\n"
                "its parameters: line gives for the options not given");
    line_.Value("--out DIR", options_.out, Out(false),
                "directory for the results files, made if it is missing\n"
                "and its parent exists (default: current)");
    line_.Value("--threads N", options_.threads, WholeNumber(1, kMaxThreads),
                "threads to simulate with (default: all); the files are\n"
                "the same for any number");
    line_.Flag("--plot", options_.plot,
               "also draw each results file as a picture of the same name");
    pictures_.Declare(line_, options_.picture,
                      PictureFlags::Figures::kResultsAndCompare);
    line_.Flag("--tidy", options_.tidy,
               "also write the run as one long-format CSV file\n"
               "(\"PKH Kestrovane.csv\"), for R or pandas");
    line_.Flag("--spread", options_.spread,
               "also the spread across subjects: v_net_sd, alpha_sd, n\n"
               "in the CSV, bands of 1 standard error in the pictures");
    // One file each: the first would be named and never written.
    line_.Value("--subject-curves FILE", options_.subject_curves,
                NonEmpty("is not a file name"),
                "also each subject's state after each block (CSV)",
                Repeats::kRefused);
    line_.Flag("--quiet,-q", options_.quiet, "print nothing but errors");
    line_.Flag("--help,-h", options_.help, "show this text and exit");
    line_.Flag("--version", options_.version, "show the version and exit");
  }

  Options Parse(std::span<const std::string_view> args) {
    line_.Parse(args);
    pictures_.Check(line_, options_.picture, options_.plot);
    MarkGiven(line_, options_.given_parameters);
    options_.params.model = options_.models.front();
    if (options_.subject_curves && options_.models.size() > 1) {
      Fail("--model", line_.Text("--model"),
           "gives two rules, but --subject-curves writes one rule's "
           "subjects: give --model PKH or --model PKH+");
    }
    return std::move(options_);
  }

  std::string Help() const { return line_.Help(); }

 private:
  Options options_;
  CommandLine line_;
  PictureFlags pictures_;
};

// `plot FILE...`, `tidy FILE...`, `sweep-merge SHARD... [--out FILE]`.
Options ParseFileCommand(Command command, std::string_view name,
                         std::span<const std::string_view> args) {
  Options options;
  options.command = command;
  CommandLine line;
  std::vector<std::string> files;
  line.Positionals(files);
  line.Flag("--quiet,-q", options.quiet);
  if (command == Command::kSweepMerge) {
    line.Value("--out", options.out, Out(true));
  } else {
    line.Value("--design", options.design, NonEmpty(kNotADesign));
  }
  PictureFlags pictures;
  if (command == Command::kPlot) {
    pictures.Declare(line, options.picture,
                     PictureFlags::Figures::kResultsAndCompare);
  }
  line.Flag("--help,-h", options.help);
  line.Parse(args);
  if (command == Command::kPlot) {
    pictures.Check(line, options.picture, true);
    const plot::FigureChoice& choice = options.picture.choice;
    if (!choice.compare.empty() && !choice.cues.empty()) {
      throw UsageError(
          "--cues is for the pictures of single groups: name what to "
          "compare in --compare");
    }
  }
  for (const std::string& file : files) options.files.emplace_back(file);
  options.out_is_standard_output = command == Command::kSweepMerge &&
                                   line.Given("--out") &&
                                   line.Text("--out") == "-";
  if (options.files.empty() && !options.help) {
    throw UsageError(std::string(name) +
                     (command == Command::kSweepMerge
                          ? " needs the shards to merge"
                          : " needs at least one results file"));
  }
  return options;
}

// `sweep [SWEEP OPTION]...`: every option with a value but the pictures'
// once, as a job script that computes a second --shard must not run the
// wrong shard.
class SweepLine {
 public:
  SweepLine()
      : line_(
            R"(
`sweep` runs every combination of the values given and writes one tidy
table, one row per point, experiment, block and cue or reported compound;
a design's parameters: line gives the values of the options not given:
)",
            R"(Points are numbered from 1: the model varies slowest, then gamma, beta_e,
beta_i, startalpha, lambda, and subjects fastest. `sweep-merge` joins the
shards of one sweep, in any order, into the table the unsharded sweep
writes (--out FILE, default sweep.csv; - for standard output).
)",
            Repeats::kRefused) {
    options_.command = Command::kSweep;
    const sweep::Grid defaults;
    models_ = defaults.models();
    for (std::size_t i = 0; i < kParameterCount; ++i) {
      const ParameterDescriptor& parameter = kParameters[i];
      axes_[i] = defaults.axis(parameter.parameter);
      line_
          .Value(ParameterNames(parameter), axes_[i],
                 AxisOf(parameter.parameter), "", Repeats::kRefusedForAList)
          ->group("values");
    }
    line_.Collapse("values", "VALUES",
                   "one value (0.01), a list (0.01,0.05,0.1), a range of\n"
                   "COUNT values FROM:TO:COUNT (0.01:0.2:20), or evenly in\n"
                   "log log:FROM:TO:COUNT (log:0.001:0.1:9); each option "
                   "once");
    line_.Value("--model LIST", models_, Rules(false),
                "PKH, PKH+ or PKH,PKH+                    (default PKH)",
                Repeats::kRefusedForAList);
    line_.Value("--seed N", options_.seed, WholeNumber(kMinSeed, kMaxSeed),
                "the seed of every point (default: drawn from the clock)");
    line_.Value("--out FILE", options_.out, Out(true),
                "the table (default sweep.csv); - for standard output");
    line_.Value("--blocks all|last", options_.blocks,
                OneOf<sweep::Blocks>({{"all", sweep::Blocks::kAll},
                                      {"last", sweep::Blocks::kLast}}),
                "every block, or each phase's last only (default all)");
    line_.Value("--shard K/N", options_.shard, ShardOf,
                "only shard K of N, for a cluster's array job; join the\n"
                "shards with sweep-merge");
    line_.Value("--design D", options_.design, NonEmpty(kNotADesign),
                "sweep the design in file D, or the shipped design D;\n"
                "the experiment column holds its groups' names");
    line_.Flag("--plot", options_.plot,
               "also draw the compounds after the last block against\n"
               "the first swept parameter, one picture per group (of a\n"
               "group without compounds, its cues' v_net)");
    line_.Flag("--spread", options_.spread,
               "also v_net_sd, alpha_sd and n in each row");
    pictures_.Declare(line_, options_.picture, PictureFlags::Figures::kOther,
                      "as above");
    line_.Value("--threads N", options_.threads, WholeNumber(1, kMaxThreads))
        ->group("as above");
    line_.Flag("--quiet,-q", options_.quiet)->group("as above");
    line_.Collapse("as above", "", "as above");
    line_.Flag("--help,-h", options_.help);
  }

  Options Parse(std::span<const std::string_view> args) {
    line_.Parse(args);
    pictures_.Check(line_, options_.picture, options_.plot);
    options_.grid = sweep::Grid(std::move(models_), std::move(axes_));
    MarkGiven(line_, options_.given_parameters);
    if (options_.grid.PointCount() > sweep::kMaxPoints) {
      throw UsageError("the grid has more than " +
                       std::to_string(sweep::kMaxPoints) +
                       " points; sweep fewer values or split the sweep");
    }
    options_.out_is_standard_output =
        line_.Given("--out") && line_.Text("--out") == "-";
    return std::move(options_);
  }

  std::string Help() const { return line_.Help(); }

 private:
  Options options_;
  CommandLine line_;
  std::array<sweep::Axis, sweep::kParameterCount> axes_;
  std::vector<LearningModel> models_;
  PictureFlags pictures_;
};

// "gamma=0.0001:1,beta_e=0:0.5" onto the free parameters' bounds.
void ApplyBounds(std::string_view text, std::vector<fit::FreeParameter>& free) {
  std::vector<Parameter> given;
  for (const std::string& item : ListItems(text)) {
    const std::size_t equals = item.find('=');
    const std::size_t colon = item.find(':', equals);
    if (equals == std::string::npos || colon == std::string::npos) {
      Fail("--bounds", text,
           "must be NAME=LOWER:UPPER, several separated by commas");
    }
    const std::string name = item.substr(0, equals);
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

// `fit --data FILE --free NAMES [FIT OPTION]...`: every option with a value
// but the pictures' once.
class FitLine {
 public:
  FitLine()
      : line_(
            R"(Usage: pkhsim-cli fit --data FILE --free NAMES [OPTION]...
Finds the parameters that bring the simulated means closest to
observed ones (weighted least squares), at one seed:
)",
            R"(It writes fit.csv, fit-predictions.csv, the best rule's results files and
fit-GROUP.png (or .svg, .pdf) for each group the data names, the data
drawn on its own scale over the curves.

Numbers use '.' as decimal point.
Exit status: 0 done, 1 the fit failed, 2 unusable command line or data.
)",
            Repeats::kRefused) {
    options_.command = Command::kFit;
    FitRequest& request = options_.fit;
    line_.Value("--data FILE", request.data, NonEmpty("is not a file name"),
                "a CSV with the columns experiment, block, cue, value\n"
                "and optionally sem (a row then weighs 1/sem^2)");
    line_.Value("--free NAMES", request.free, FreeParameters(),
                "the parameters to fit, such as gamma,beta_e");
    // Read once the line is read, as it bounds what --free names.
    line_.Value(
        "--bounds B", bounds_, [](const std::string& text) { return text; },
        "their ranges, such as gamma=0.0001:1,beta_e=0:0.5\n"
        "(default 0.0001:1; startalpha 0.01:1; lambda 0.5:10);\n"
        "lambda is searched over the whole numbers within them");
    line_.Value("--model LIST", request.models, Rules(true),
                "PKH, PKH+ or PKH,PKH+                    (default PKH)");
    std::vector<std::pair<std::string, fit::Response>> responses;
    for (const fit::Response response :
         {fit::Response::kIdentity, fit::Response::kLinear,
          fit::Response::kLogistic}) {
      responses.emplace_back(fit::ResponseName(response), response);
    }
    line_.Value("--response R", request.response, OneOf(std::move(responses)),
                "identity, linear (a*v+b) or logistic (1/(1+e^-(a*v+b)))\n"
                "from net strength v to the value      (default identity)");
    line_.Value("--starts N", request.starts,
                WholeNumber<std::int32_t>(1, 1000),
                "local searches from N starts            (default 8)");
    line_.Value("--max-evaluations N", request.max_evaluations,
                WholeNumber<std::int64_t>(1, 10'000'000),
                "simulations in all                  (default 2000)");
    line_.Flag("--global", request.global,
               "a global search first, then a local one");
    line_.Value("--check-seeds K", request.check_seeds,
                WholeNumber<std::int32_t>(1, 1000),
                "refit at K further seeds, print each parameter's spread");
    line_.Flag("--recover", request.recover,
               "fit data simulated from the given parameters at the\n"
               "next seed instead; print true against recovered values");
    for (CLI::Option* parameter : ParameterOptions(line_, options_.params)) {
      parameter->group("parameters");
    }
    line_.Collapse("parameters", "X", "the parameters not freed, as for a run");
    line_.Value("--design D", options_.design, NonEmpty(kNotADesign))
        ->group("as for a run");
    line_.Value("--seed N", options_.seed, WholeNumber(kMinSeed, kMaxSeed))
        ->group("as for a run");
    line_.Value("--out DIR", options_.out, Out(false))->group("as for a run");
    line_.Value("--threads N", options_.threads, WholeNumber(1, kMaxThreads))
        ->group("as for a run");
    line_.Flag("--quiet,-q", options_.quiet)->group("as for a run");
    line_.Collapse("as for a run", "", "as for a run");
    pictures_.Declare(line_, options_.picture, PictureFlags::Figures::kResults,
                      "pictures");
    line_.Collapse("pictures", "", "as for a run's pictures");
    line_.Flag("--help,-h", options_.help);
    // Its help whatever the values given.
    line_.NoValuesWith(options_.help);
  }

  Options Parse(std::span<const std::string_view> args) {
    line_.Parse(args);
    if (options_.help) return std::move(options_);
    FitRequest& request = options_.fit;
    pictures_.Check(line_, options_.picture, !request.recover,
                    "--recover draws none");
    if (options_.params.subjects < 1) {
      Fail(line_.Spelling("--subjects"), line_.Text("--subjects"),
           "gives " + std::to_string(options_.params.subjects) +
               " subjects: a fit needs at least 1");
    }
    MarkGiven(line_, options_.given_parameters);
    if (!line_.Given("--data")) throw UsageError("fit needs --data FILE");
    if (!line_.Given("--free")) {
      throw UsageError("fit needs --free, the parameters to fit (" +
                       Listed(FreeableNames()) + ")");
    }
    if (line_.Given("--bounds")) ApplyBounds(bounds_, request.free);
    // --recover writes only what it recovers; the spread over seeds is of a
    // fit to the data itself.
    if (request.recover && request.check_seeds > 0) {
      throw UsageError(
          "--recover and --check-seeds cannot be given together: run the fit "
          "with --check-seeds and the recovery apart");
    }
    return std::move(options_);
  }

  std::string Help() const { return line_.Help(); }

 private:
  Options options_;
  CommandLine line_;
  std::string bounds_;
  PictureFlags pictures_;
};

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
  if (command == "sweep") return SweepLine().Parse(args.subspan(1));
  if (command == "fit") return FitLine().Parse(args.subspan(1));
  if (command == "designs") {
    Options options;
    options.command = Command::kDesigns;
    CommandLine line;
    line.Flag("--help,-h", options.help);
    line.Parse(args.subspan(1));
    return options;
  }
  return RunLine().Parse(args);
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
  static constexpr char kNotes[] = R"(
Numbers use '.' as decimal point; --beta-e and --beta-i are accepted too,
and any option may be written --option=VALUE. The results files use the
decimal separator of the number locale (LC_ALL, LC_NUMERIC or LANG).
Progress is shown on stderr when it is a terminal and the run takes more
than a second.
Exit status: 0 done, 1 the run failed, 2 unusable command line.
)";
  return RunLine().Help() + SweepLine().Help() + kNotes;
}

std::string FitUsageText() { return FitLine().Help(); }

}  // namespace pkhsim::cli
