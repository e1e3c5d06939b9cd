#ifndef PKHSIM_SWEEP_H_
#define PKHSIM_SWEEP_H_

// Parameter sweeps: a grid of values of the six parameters and the rules,
// every combination one point, each point a whole run of a design from
// one seed; and the sweep's tidy table, one row per point, group, block
// and cue or reported compound. The rows of a range of points are the
// same bytes however the points are split (shards on a cluster, tasks of a
// distributed engine) or threaded: the table of a sweep is its header and
// the rows of its ranges in order.

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pkhsim/design.h"
#include "pkhsim/parameters.h"
#include "pkhsim/stop_flag.h"

namespace pkhsim::sweep {

// The parameters in the order of the grid and of the table's columns:
// kParameters' order.
using pkhsim::kParameterCount;
using pkhsim::Parameter;
using pkhsim::ParameterName;

// How an axis's values were given: the picture draws a log range on a log
// axis.
enum class Scale { kList, kLinear, kLog };

// The values of one parameter, each in single precision exactly as a single
// run's option holds it (subjects too, before its rounding to a whole
// number).
struct Axis {
  Scale scale = Scale::kList;
  std::vector<float> values;
};

// An axis text that cannot be used; what() says why, without the text.
class AxisError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Reads an axis as the command line gives it:
//   0.01                one value
//   0.01,0.05,0.1       a list
//   0.01:0.2:20         20 values from 0.01 to 0.2, evenly spaced
//   log:0.001:0.1:9     9 values from 0.001 to 0.1, evenly spaced in log
// Numbers as ParseDecimal reads them. A range needs its first bound at most
// its last, at least one value, and for log both bounds above 0; its values
// are computed in double precision, the bounds kept exactly, then each
// rounded to single precision. Subjects and lambda must round to the
// whole-number range (DescriptorOf(parameter).whole_valued). Throws
// AxisError.
Axis ParseAxis(Parameter parameter, std::string_view text);

// The models of a sweep: "PKH", "PKH+" or a list of them. Throws AxisError.
std::vector<LearningModel> ParseModels(std::string_view text);

inline constexpr std::uint64_t kMaxPoints = 10'000'000;

// Every combination of the models and the axes. Points are numbered from 1
// in this order: the model varies slowest, then gamma, beta_e, beta_i,
// startalpha, lambda, and subjects fastest, the order of the table's
// columns.
class Grid {
 public:
  // Defaults: PKH and the window's starting entries, one value each.
  Grid();
  Grid(std::vector<LearningModel> models,
       std::array<Axis, kParameterCount> axes);

  const std::vector<LearningModel>& models() const { return models_; }
  const Axis& axis(Parameter parameter) const {
    return axes_[static_cast<std::size_t>(parameter)];
  }

  // The number of points; more than kMaxPoints counts as kMaxPoints + 1.
  std::uint64_t PointCount() const;

  // The run of point `point` (1 to PointCount()), with seed 0 still to be
  // set.
  RunParameters PointParameters(std::uint64_t point) const;

  // Index of each parameter's value (and the model's) at `point`.
  struct Coordinates {
    std::size_t model;
    std::array<std::size_t, kParameterCount> values;
  };
  Coordinates CoordinatesOf(std::uint64_t point) const;

  // A text that is the same for two grids exactly when they have the same
  // points in the same order.
  std::string Identity() const;

 private:
  std::vector<LearningModel> models_;
  std::array<Axis, kParameterCount> axes_;
};

// The points of shard `shard` (1 to `shards`) of `points`: a run of
// consecutive points, the shards in order and as even as can be. Empty
// (first > last) when there are more shards than points. Throws
// std::invalid_argument for no shards or a shard outside 1 to `shards`.
struct PointRange {
  std::uint64_t first;
  std::uint64_t last;
};
PointRange ShardPoints(std::uint64_t points, std::uint64_t shard,
                       std::uint64_t shards);

// Which blocks the table keeps.
enum class Blocks {
  kAll,
  kLast,  // each phase's last block
};

// point,model,gamma,beta_e,beta_i,startalpha,lambda,subjects,seed, then
// the long tables' shared columns (as the tidy CSV:
// experiment,phase,block,cue,v_net,alpha, with `spread`
// v_net_sd,alpha_sd,n, then block_in_phase) and CR LF.
std::string TableHeader(bool spread = false);

// What one point of a sweep produced.
struct PointOutput {
  std::uint64_t point = 0;
  RunParameters params;  // with the sweep's seed
  std::string rows;      // its rows of the table
  // Per group, in the design's order, each compound's summed net
  // strength after its last block, in the results files' order of
  // compounds; empty for a group without rows (no subjects).
  std::vector<std::vector<double>> final_compounds;
  // Per group, each cue's net strength after its last block, in the order
  // of its cue columns; empty for a group without rows.
  std::vector<std::vector<double>> final_v_net;
};

// How a sweep is carried out. None of it but `spread` changes a byte of the
// table.
struct SweepExecution {
  // Threads in all; 0 for every hardware thread. Points go to threads of
  // their own (on one thread the calling thread runs them, and starts no
  // other), and with fewer points than threads each point's subjects
  // are shared out too.
  std::int32_t threads = 0;
  // Checked between points and inside them; a stop throws RunStopped.
  StopFlag stop;
  // Each point's spread across subjects, in its rows.
  bool spread = false;
};

// Runs points range.first to range.last of `grid`, each a run of `design`
// (the built-in experiments: BuiltInDesign()) with `seed`, and hands each
// to `consume` on the calling thread, in point order. At most a few points
// per thread are held at a time, whatever the range.
// Throws what a point's run or `consume` throws, and RunStopped.
void RunSweep(const Design& design, const Grid& grid, std::int32_t seed,
              PointRange range, Blocks blocks, const SweepExecution& execution,
              const std::function<void(const PointOutput&)>& consume);

// The rows of points range.first to range.last, as RunSweep hands them
// over, in point order: the sweep's table is TableHeader and the rows of
// all its points. Throws as RunSweep.
std::string SweepRows(const Design& design, const Grid& grid, std::int32_t seed,
                      PointRange range, Blocks blocks,
                      const SweepExecution& execution);

}  // namespace pkhsim::sweep

#endif  // PKHSIM_SWEEP_H_
