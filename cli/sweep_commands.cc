/*
 * Runs a parameter sweep, or one shard of it, and joins finished shards back into one table.
 * SweepCommand settles the design, seed and range of points first, then refuses a table that would
 * land on the design file, and only then runs. Each finished point goes through one callback into
 * the table and, when pictures are asked for, into the plot data. Table and pictures share one
 * file set that is committed last, so an exception on the way skips the commit. Both commands turn
 * failures of the work into exit statuses.
 */
#include "cli/sweep_commands.h"

#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "cli/progress_line.h"
#include "design_files/design_choice.h"
#include "model/built_in_design.h"
#include "model/group_design.h"
#include "model/simulation.h"
#include "pkhsim/sweep.h"
#include "platform/standard_streams.h"
#include "sweep/merge.h"
#include "sweep/plot_data.h"
#include "sweep/table.h"
#include "sweep/table_file.h"

namespace pkhsim::cli {
namespace {

// 1 stands for work that began and failed or was stopped, 2 for an output refused before any work.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// "2 min 5 s": a time left, to the second.
std::string Duration(double seconds) {
  // Rounding comes before the choice of units, so 59.6 becomes 60 and reads "1 min 0 s" rather
  // than "60 s".
  const auto whole = static_cast<long long>(seconds + 0.5);
  if (whole < 60) return std::to_string(whole) + " s";
  if (whole < 3600) {
    return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) +
           " s";
  }
  // From an hour on the seconds are dropped: 3725 gives 1 h, then 125 / 60 = 2 min.
  return std::to_string(whole / 3600) + " h " +
         std::to_string(whole % 3600 / 60) + " min";
}

// "points 120 of 1000, about 35 s left".
std::string SweepProgress(std::uint64_t done, std::uint64_t total,
                          double elapsed) {
  // Assumes the remaining points take as long on average as the finished ones: 120 of 1000 after
  // 4.8 s gives 4.8 * 880 / 120 = 35.2 s. With none done there is no rate to go by, and 0 is used.
  const double left = done == 0 ? 0
                                : elapsed * static_cast<double>(total - done) /
                                      static_cast<double>(done);
  return "pkhsim-cli: points " + std::to_string(done) + " of " +
         std::to_string(total) + ", about " + Duration(left) + " left";
}

std::filesystem::path DefaultTable(const Options& options) {
  if (options.out) return *options.out;
  if (!options.shard) return "sweep.csv";
  // The shard's numbers are in the name, so shards written to one folder stay apart: shard 2 of 8
  // goes to sweep-shard-2-of-8.csv.
  return "sweep-shard-" + std::to_string(options.shard->shard) + "-of-" +
         std::to_string(options.shard->shards) + ".csv";
}

}  // namespace

int SweepCommand(const Options& options,
                 const std::optional<design_files::ChosenDesign>& chosen,
                 const Interruption& interruption, std::uint64_t clock_state,
                 const PictureFunctions* pictures) {
  // The built-in design, unless another is given; a design given by a text
  // other than the built-in one is named in the shards.
  const Design design = chosen ? chosen->design : BuiltInDesign();
  const std::string design_text =
      chosen ? chosen->text : std::string(BuiltInDesignText());
  const bool built_in = design_text == BuiltInDesignText();
  const std::int32_t seed =
      options.seed ? *options.seed : SeedFromClock(clock_state);
  const std::uint64_t points = options.grid.PointCount();
  sweep::PointRange range{1, points};
  if (options.shard) {
    range =
        sweep::ShardPoints(points, options.shard->shard, options.shard->shards);
  }
  const std::filesystem::path table = DefaultTable(options);
  // The table and its pictures are one set, which may not land on the
  // design file: refused before anything is run.
  FileSet set(interruption.stop);
  if (options.design) {
    set.Protect(*options.design, "the design file");
    try {
      RefuseOutputsOverInputs(
          {{table, options.out ? "sweep: --out" : "sweep: the table",
            "give the table another name"}},
          {{*options.design, "the design file", ""}});
    } catch (const UsageError& error) {
      std::cerr << "pkhsim-cli: " << error.what() << '\n';
      return kExitUsage;
    }
  }
  if (!options.quiet) {
    std::set<std::string> told;
    for (const float lambda : options.grid.axis(Parameter::kLambda).values) {
      const std::string note = LambdaRoundingNote(lambda);
      // Several lambdas can give the same note; insert reports whether it is new, so each is told
      // once.
      if (!note.empty() && told.insert(note).second) {
        std::cerr << "pkhsim-cli: " << note << '\n';
      }
    }
  }
  std::vector<std::filesystem::path> written;
  // An empty range has its last point before its first; the test keeps the unsigned subtraction
  // from wrapping round.
  const std::uint64_t total =
      range.last >= range.first ? range.last - range.first + 1 : 0;
  ProgressLine progress;
  const bool show_progress =
      !options.quiet && platform::StandardErrorIsTerminal();
  int status = 0;
  try {
    // Stays empty for a whole sweep; only a shard's table carries a label, telling which points,
    // seed and grid it was made from.
    std::optional<sweep::ShardLabel> label;
    if (options.shard) {
      label.emplace();
      label->shard = options.shard->shard;
      label->shards = options.shard->shards;
      label->first = range.first;
      label->last = range.last;
      label->points = points;
      label->seed = seed;
      label->grid =
          sweep::GridDigest(options.grid, options.blocks, options.spread);
      label->version = PKHSIM_VERSION;
      if (!built_in) {
        label->design_digest = sweep::DesignDigest(design_text);
        label->design_name = design.name;
      }
    }
    sweep::TableFile file(set, table, label,
                          sweep::TableHeader(options.spread));
    // Only a picture needs them: without --plot, memory stays that of the
    // points in flight.
    std::optional<sweep::PlotData> plot_data;
    if (options.plot) plot_data.emplace(options.grid, design);
    sweep::SweepExecution execution;
    execution.threads = options.threads;
    execution.stop = interruption.stop;
    execution.spread = options.spread;
    std::uint64_t done = 0;
    sweep::RunSweep(
        design, options.grid, seed, range, options.blocks, execution,
        [&](const sweep::PointOutput& point) {
          // The file, the plot data and the count are changed here without a lock, which relies on
          // RunSweep making these calls one at a time.
          file.Add(point.rows);
          if (plot_data) plot_data->Add(point);
          ++done;
          if (show_progress && progress.Due()) {
            progress.Write(SweepProgress(done, total, progress.Elapsed()));
          }
        });
    file.Finish();
    if (plot_data) {
      pictures->draw_sweep_pictures(set, *plot_data, seed, table,
                                    options.picture);
    }
    // Last, once the table is finished and the pictures are drawn; the paths are taken only after
    // it succeeds, so after a failure none is listed below.
    set.Commit();
    written = set.paths();
  } catch (const std::exception&) {
    progress.Clear();
    ReportFailure(interruption);
    status = kExitFailed;
  }
  progress.Clear();
  if (options.quiet) return status;
  // With the table on standard output, the rest goes beside it on stderr.
  std::ostream& said = options.out_is_standard_output ? std::cerr : std::cout;
  said << "seed " << seed << '\n';
  for (const std::filesystem::path& path : written) {
    if (options.out_is_standard_output && path == *options.out) continue;
    said << path.string() << '\n';
  }
  return status;
}

int SweepMergeCommand(const Options& options,
                      const Interruption& interruption) {
  const std::filesystem::path out = options.out.value_or("sweep.csv");
  // The table would replace a shard it is made from, as copying a file
  // onto itself would.
  std::vector<CommandFile> shards;
  for (const std::filesystem::path& shard : options.files) {
    shards.push_back({shard, "the shard", ""});
  }
  try {
    RefuseOutputsOverInputs(
        {{out, options.out ? "sweep-merge: --out" : "sweep-merge: the table",
          "give the table another name"}},
        shards);
  } catch (const UsageError& error) {
    std::cerr << "pkhsim-cli: " << error.what() << '\n';
    return kExitUsage;
  }
  try {
    sweep::MergeShards(options.files, out, interruption.stop);
  } catch (const std::exception&) {
    ReportFailure(interruption);
    return kExitFailed;
  }
  // With the table on standard output, a path printed there would end up inside it.
  if (!options.quiet && !options.out_is_standard_output) {
    std::cout << out.string() << '\n';
  }
  return 0;
}

}  // namespace pkhsim::cli
