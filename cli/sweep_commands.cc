#include "cli/sweep_commands.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "model/random_source.h"
#include "model/simulation.h"
#include "output/file_writer.h"
#include "plot/sweep_plot.h"
#include "sweep/merge.h"
#include "sweep/plot_data.h"
#include "sweep/run.h"
#include "sweep/table.h"

#ifndef PKHSIM_VERSION
#define PKHSIM_VERSION "unknown"
#endif

namespace pkhsim::cli {
namespace {

constexpr int kExitFailed = 1;
// Written to the file in pieces of about this many bytes.
constexpr std::size_t kWriteChunk = 1 << 20;

// "points 120 of 1000, about 35 s left" on stderr, rewritten in place:
// only on a terminal, once the sweep has taken a second, ten times a second
// at most.
class SweepProgress {
 public:
  explicit SweepProgress(std::uint64_t total) : total_(total) {}

  void Show(std::uint64_t done) {
    const Clock::time_point now = Clock::now();
    if (now - start_ < std::chrono::seconds(1) ||
        (shown_ && now - last_ < std::chrono::milliseconds(100))) {
      return;
    }
    last_ = now;
    shown_ = true;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const double left = done == 0
                            ? 0
                            : elapsed * static_cast<double>(total_ - done) /
                                  static_cast<double>(done);
    std::fprintf(stderr, "\rpkhsim-cli: points %llu of %llu, about %s left ",
                 static_cast<unsigned long long>(done),
                 static_cast<unsigned long long>(total_),
                 Duration(left).c_str());
  }

  void Clear() {
    if (shown_) std::fprintf(stderr, "\r%*s\r", 72, "");
    shown_ = false;
  }

 private:
  using Clock = std::chrono::steady_clock;

  static std::string Duration(double seconds) {
    const auto whole = static_cast<long long>(seconds + 0.5);
    if (whole < 60) return std::to_string(whole) + " s";
    if (whole < 3600) {
      return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) +
             " s";
    }
    return std::to_string(whole / 3600) + " h " +
           std::to_string(whole % 3600 / 60) + " min";
  }

  std::uint64_t total_;
  Clock::time_point start_ = Clock::now();
  Clock::time_point last_ = start_;
  bool shown_ = false;
};

std::filesystem::path DefaultTable(const Options& options) {
  if (options.out) return *options.out;
  if (!options.shard) return "sweep.csv";
  return "sweep-shard-" + std::to_string(options.shard->shard) + "-of-" +
         std::to_string(options.shard->shards) + ".csv";
}

}  // namespace

int SweepCommand(const Options& options, const Interruption& interruption,
                 std::uint64_t clock_state) {
  std::int32_t seed = 0;
  if (options.seed) {
    seed = *options.seed;
  } else {
    RandomSource clock_seeded(clock_state);
    seed = DrawSeed(clock_seeded);
  }
  const std::uint64_t points = options.grid.PointCount();
  sweep::PointRange range{1, points};
  if (options.shard) {
    range =
        sweep::ShardPoints(points, options.shard->shard, options.shard->shards);
  }
  const std::filesystem::path table = DefaultTable(options);
  std::vector<std::filesystem::path> written;
  SweepProgress progress(
      range.last >= range.first ? range.last - range.first + 1 : 0);
  const bool show_progress = !options.quiet && isatty(STDERR_FILENO);
  int status = 0;
  try {
    AtomicFile file(table);
    std::string pending;
    if (options.shard) {
      sweep::ShardLabel label;
      label.shard = options.shard->shard;
      label.shards = options.shard->shards;
      label.first = range.first;
      label.last = range.last;
      label.points = points;
      label.seed = seed;
      label.grid = sweep::GridDigest(options.grid, options.blocks);
      label.version = PKHSIM_VERSION;
      pending += sweep::ShardLine(label);
    }
    pending += sweep::TableHeader();
    sweep::PlotData plot_data(options.grid);
    sweep::SweepExecution execution;
    execution.threads = options.threads;
    execution.stop = interruption.stop;
    std::uint64_t done = 0;
    sweep::RunSweep(options.grid, seed, range, options.blocks, execution,
                    [&](const sweep::PointOutput& point) {
                      pending += point.rows;
                      if (pending.size() >= kWriteChunk) {
                        file.Write(pending);
                        pending.clear();
                      }
                      if (options.plot) plot_data.Add(point);
                      ++done;
                      if (show_progress) progress.Show(done);
                    });
    file.Write(pending);
    file.Commit();
    written.push_back(table);
    if (options.plot) {
      for (const std::filesystem::path& png :
           plot::DrawSweepPictures(plot_data, seed, table)) {
        written.push_back(png);
      }
    }
  } catch (const std::exception&) {
    progress.Clear();
    ReportFailure(interruption);
    status = kExitFailed;
  }
  progress.Clear();
  if (options.quiet) return status;
  std::cout << "seed " << seed << '\n';
  for (const std::filesystem::path& path : written) {
    std::cout << path.string() << '\n';
  }
  return status;
}

int SweepMergeCommand(const Options& options) {
  const std::filesystem::path out = options.out.value_or("sweep.csv");
  try {
    sweep::MergeShards(options.files, out);
  } catch (const std::exception& error) {
    std::cerr << "pkhsim-cli: " << error.what() << '\n';
    return kExitFailed;
  }
  if (!options.quiet) std::cout << out.string() << '\n';
  return 0;
}

}  // namespace pkhsim::cli
