#ifndef PKHSIM_SWEEP_PLOT_DATA_H_
#define PKHSIM_SWEEP_PLOT_DATA_H_

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "model/experiment_design.h"
#include "sweep/grid.h"
#include "sweep/run.h"

namespace pkhsim::sweep {

// What a sweep's pictures show: for each experiment, rule and compound, the
// compound's summed net strength after the last block of phase 2 against
// the first swept parameter (x), one line per value of the second (if
// any); every other parameter at its first value. Small whatever the
// grid: points off these lines are not kept.
class PlotData {
 public:
  explicit PlotData(const Grid& grid);

  // Keeps what `point` contributes; points may come in any order.
  void Add(const PointOutput& point);

  const Grid& grid() const { return grid_; }
  // The parameter along x: the first with more than one value, else gamma.
  Parameter x() const { return x_; }
  // The parameter of the lines: the second with more than one value.
  std::optional<Parameter> lines() const { return lines_; }
  std::size_t line_count() const;

  // The value at x index `i` of line `line` for `model` (an index into the
  // grid's models), `experiment` (1 to 4) and compound `compound`; NaN
  // where no point gave one (no subjects).
  double Value(std::int32_t experiment, std::size_t model, std::size_t compound,
               std::size_t line, std::size_t i) const;

 private:
  std::size_t Index(std::int32_t experiment, std::size_t model,
                    std::size_t compound, std::size_t line,
                    std::size_t i) const;

  Grid grid_;
  Parameter x_ = Parameter::kGamma;
  std::optional<Parameter> lines_;
  std::vector<double> values_;
};

}  // namespace pkhsim::sweep

#endif  // PKHSIM_SWEEP_PLOT_DATA_H_
