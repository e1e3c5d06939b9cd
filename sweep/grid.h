#ifndef PKHSIM_SWEEP_GRID_H_
#define PKHSIM_SWEEP_GRID_H_

// The grid of a parameter sweep: for each of the six parameters a list of
// values, and the rules; every combination is one point, a whole run.

#include "model/floating_point_contract.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "model/parameter_table.h"
#include "model/run_parameters.h"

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
// (first > last) when there are more shards than points.
struct PointRange {
  std::uint64_t first;
  std::uint64_t last;
};
PointRange ShardPoints(std::uint64_t points, std::uint64_t shard,
                       std::uint64_t shards);

}  // namespace pkhsim::sweep

#endif  // PKHSIM_SWEEP_GRID_H_
