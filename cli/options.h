#ifndef PKHSIM_CLI_OPTIONS_H_
#define PKHSIM_CLI_OPTIONS_H_

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fit/fitter.h"
#include "fit/objective.h"
#include "model/design.h"
#include "pkhsim/parameters.h"
#include "pkhsim/sweep.h"
#include "plot/picture_options.h"
#include "sweep/table.h"

namespace pkhsim::cli {

// What to do: run the experiments, draw or convert results files,
// run a sweep, merge a sweep's shards, list the shipped designs, or fit
// the rules to data.
enum class Command { kRun, kPlot, kTidy, kSweep, kSweepMerge, kDesigns, kFit };

// Shard K of N of a sweep.
struct Shard {
  std::uint64_t shard;
  std::uint64_t shards;
};

// What `fit` asks for beyond a run's options.
struct FitRequest {
  std::filesystem::path data;
  // In the order given, each with its bounds.
  std::vector<fit::FreeParameter> free;
  std::vector<LearningModel> models = {LearningModel::PKH};
  fit::Response response = fit::Response::kIdentity;
  std::int32_t starts = 8;
  std::int64_t max_evaluations = 2000;
  bool global = false;
  std::int32_t check_seeds = 0;  // further seeds to refit with
  bool recover = false;
};

// What the command line asks for. The parameters start as the window's
// starting entries.
struct Options {
  Command command = Command::kRun;
  // Of plot and tidy: results files; of sweep-merge: shards.
  std::vector<std::filesystem::path> files;
  RunParameters params;
  // Of a run: its rules, each from the one seed; params.model is the first.
  std::vector<LearningModel> models = {LearningModel::PKH};
  // The parameters given as options: those a design's parameters: line
  // leaves as they are (ApplyDesignParameters).
  ParameterMarks given_parameters{};
  // Of a run, a sweep, plot and tidy: --design as given (a design file or a
  // shipped design's name); empty for the built-in design.
  std::optional<std::string> design;
  std::optional<std::int32_t> seed;  // empty: draw one from the clock
  // Where output goes: the results files' directory (empty: the current
  // one); the table of sweep and sweep-merge (empty: their default name).
  std::optional<std::filesystem::path> out;
  // --out - given: the one table goes to standard output, and what the
  // command says of itself (the seed, the pictures' names) to stderr.
  bool out_is_standard_output = false;
  std::int32_t threads = 0;  // 0: every hardware thread
  bool quiet = false;        // nothing on stdout or stderr but errors
  bool plot = false;         // pictures of the results or of the sweep
  // Of the pictures of a run, a sweep and plot: --format, --size, --dpi.
  plot::PictureOptions picture;
  bool tidy = false;  // a long-format CSV of the run
  // Of a run and a sweep: the spread across subjects in the tidy CSV, the
  // sweep's table and the pictures.
  bool spread = false;
  // Of a run: where every subject's state after every block goes.
  std::optional<std::filesystem::path> subject_curves;
  bool help = false;
  bool version = false;
  // Of sweep.
  sweep::Grid grid;
  sweep::Blocks blocks = sweep::Blocks::kAll;
  std::optional<Shard> shard;
  // Of fit.
  FitRequest fit;
};

// A command line that cannot be used; what() is one line naming the option
// and the value.
class UsageError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Parses the arguments after the program name. Numbers take '.' as decimal
// point whatever the locale. Throws UsageError for anything it cannot use.
Options ParseArguments(std::span<const std::string_view> args);

// A file a command reads or writes, as the user knows it: `what` it is
// ("--subject-curves", "the design file") and, for an output, how to
// `avoid` it landing on another ("give it another name").
struct CommandFile {
  std::filesystem::path path;
  std::string what;
  std::string avoid;
};

// Refuses, before anything is computed, an output that is one of the
// command's inputs or an earlier one of its outputs: the same file by
// device and inode, through any name or link (a file not there yet: the
// same name in the same folder). Throws UsageError: "--subject-curves
// "d.txt" is the design file "d.txt"; give it another name".
void RefuseOutputsOverInputs(const std::vector<CommandFile>& outputs,
                             const std::vector<CommandFile>& inputs);

// Gives every parameter that `design` sets in its parameters: line and
// `options` was not given its value: in the run's parameters, and as a
// sweep's one value.
void ApplyDesignParameters(const Design& design, Options& options);

// The text printed by --help.
std::string UsageText();

// The text printed by `fit --help`.
std::string FitUsageText();

}  // namespace pkhsim::cli

#endif  // PKHSIM_CLI_OPTIONS_H_
