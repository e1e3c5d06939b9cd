#ifndef PKHSIM_SWEEP_PLOT_DATA_H_
#define PKHSIM_SWEEP_PLOT_DATA_H_

#include "model/floating_point_contract.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/design.h"
#include "pkhsim/sweep.h"

namespace pkhsim::sweep {

// One group of the sweep's design as its picture names it.
struct PlotGroup {
  std::string name;
  std::optional<std::int32_t> experiment;  // 1 to 4 for the built-in ones
  std::vector<std::string> compounds;      // their titles, in column order
  // Of a group that reports no compounds: its cues, in column order, whose
  // net strengths its picture shows instead; empty otherwise.
  std::vector<std::string> cues;

  // What its picture shows: the compounds, or else the cues.
  const std::vector<std::string>& series() const {
    return compounds.empty() ? cues : compounds;
  }
};

// The most x values and lines a sweep's picture keeps. A panel is some 600
// pixels wide, so a thousand x values already draw a column of ink per
// pixel, and beyond a few dozen lines no reader tells one from the next.
// Of an axis with more values, as many as these are kept, spread evenly
// over its values in ascending order, the first and the last among them.
inline constexpr std::size_t kMostShownX = 1000;
inline constexpr std::size_t kMostShownLines = 48;

// What a sweep's pictures show: for each group, rule and compound, the
// compound's summed net strength after the group's last block (for the
// built-in experiments, the last of phase 2) against the first swept
// parameter (x), one line per value of the second (if any); every other
// parameter at its first value. Of a group without compounds, each cue's
// net strength instead (PlotGroup::series). At most kMostShownX x values
// times kMostShownLines lines per series and rule, whatever the grid:
// points off what is shown are not kept.
class PlotData {
 public:
  // Of a sweep of the built-in experiments.
  explicit PlotData(const Grid& grid);
  // Of a sweep of `design`.
  PlotData(const Grid& grid, const Design& design);

  // Keeps what `point` contributes; points may come in any order.
  void Add(const PointOutput& point);

  const Grid& grid() const { return grid_; }
  // The parameter along x: the first with more than one value, else gamma.
  Parameter x() const { return x_; }
  // The parameter of the lines: the second with more than one value.
  std::optional<Parameter> lines() const { return lines_; }
  // The x values shown, as indices into the x axis's values, in ascending
  // order of value.
  const std::vector<std::size_t>& shown_x() const { return shown_x_; }
  // The lines shown, as indices into the lines' axis's values, in ascending
  // order of value; one line, {0}, without a second swept parameter.
  const std::vector<std::size_t>& shown_lines() const { return shown_lines_; }
  std::size_t line_count() const { return shown_lines_.size(); }
  // In the design's order; group g (from 1) is groups()[g - 1].
  const std::vector<PlotGroup>& groups() const { return groups_; }
  // The name of the sweep's design.
  const std::string& design_name() const { return design_name_; }

  // The value at shown x value `i` (an index into shown_x()) of shown line
  // `line` (into shown_lines()) for `model` (an index into the grid's
  // models), group `group` (from 1) and series `compound` (an index into
  // its series()); NaN where no point gave one (no subjects, or another
  // shard's point).
  double Value(std::int32_t group, std::size_t model, std::size_t compound,
               std::size_t line, std::size_t i) const;

 private:
  std::size_t Index(std::int32_t group, std::size_t model, std::size_t compound,
                    std::size_t line, std::size_t i) const;

  Grid grid_;
  std::vector<PlotGroup> groups_;
  std::string design_name_;
  std::vector<std::size_t> offsets_;  // of each group's values
  Parameter x_ = Parameter::kGamma;
  std::optional<Parameter> lines_;
  std::vector<std::size_t> shown_x_;
  std::vector<std::size_t> shown_lines_;
  // Per value of the x (lines') axis, its place in shown_x_ (shown_lines_),
  // or kNotShown.
  std::vector<std::size_t> x_place_;
  std::vector<std::size_t> line_place_;
  std::vector<double> values_;
};

}  // namespace pkhsim::sweep

#endif  // PKHSIM_SWEEP_PLOT_DATA_H_
