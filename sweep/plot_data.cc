/*
 * Picks the slice of a sweep that its pictures draw and keeps the slice's values in one flat
 * array. Construction chooses the axes, thins each to a bounded number of values and fixes where
 * each group's values start; Add then drops points off the slice and stores the rest through
 * Index, which Value reads back through. The layout is fixed by then, so memory does not grow as
 * points arrive.
 */
#include "model/floating_point_contract.h"

#include "sweep/plot_data.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "model/built_in_design.h"
#include "output/results_table.h"

namespace pkhsim::sweep {
namespace {

constexpr std::size_t kNotShown = std::numeric_limits<std::size_t>::max();

// At most `most` (at least 2) of the indices of `values`, in ascending order
// of value: all of them, or as many spread evenly by rank, the lowest and
// the highest among them.
std::vector<std::size_t> ShownOf(const std::vector<float>& values,
                                 std::size_t most) {
  std::vector<std::size_t> order(values.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Stable, so equal values keep their order on the axis and the choice is the same each run.
  std::stable_sort(
      order.begin(), order.end(),
      [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });
  const std::size_t n = order.size();
  if (n <= most) return order;
  // Rank k * (n - 1) / (most - 1), rounded: ranks more than one apart, as
  // n > most.
  std::vector<std::size_t> shown;
  // With 6 values and `most` 4, the ranks are 1/3, 6/3, 11/3 and 16/3 in whole division: 0, 2, 3
  // and 5.
  for (std::size_t k = 0; k < most; ++k) {
    shown.push_back(order[(k * (n - 1) + (most - 1) / 2) / (most - 1)]);
  }
  return shown;
}

// Per index of an axis of `size` values, its place in `shown`.
std::vector<std::size_t> PlacesOf(const std::vector<std::size_t>& shown,
                                  std::size_t size) {
  // The inverse of `shown`: {2, 0} with size 3 gives {1, kNotShown, 0}.
  std::vector<std::size_t> places(size, kNotShown);
  for (std::size_t i = 0; i < shown.size(); ++i) places[shown[i]] = i;
  return places;
}

}  // namespace

PlotData::PlotData(const Grid& grid) : PlotData(grid, BuiltInDesign()) {}

PlotData::PlotData(const Grid& grid, const Design& design)
    : grid_(grid), design_name_(design.name) {
  std::vector<Parameter> swept;
  for (std::size_t i = 0; i < kParameterCount; ++i) {
    const auto parameter = static_cast<Parameter>(i);
    if (grid.axis(parameter).values.size() > 1) swept.push_back(parameter);
  }
  // A third swept parameter gets no axis; Add keeps only its first value.
  if (!swept.empty()) x_ = swept[0];
  if (swept.size() > 1) lines_ = swept[1];
  const std::vector<float>& xs = grid.axis(x_).values;
  shown_x_ = ShownOf(xs, kMostShownX);
  x_place_ = PlacesOf(shown_x_, xs.size());
  if (lines_) {
    const std::vector<float>& ls = grid.axis(*lines_).values;
    shown_lines_ = ShownOf(ls, kMostShownLines);
    line_place_ = PlacesOf(shown_lines_, ls.size());
  } else {
    shown_lines_ = {0};
    line_place_ = {0};
  }
  // The values one series takes: 2 models, 3 lines and 10 x values make 60, so a group of 4 series
  // takes 240.
  const std::size_t per_compound =
      grid.models().size() * line_count() * shown_x_.size();
  std::size_t values = 0;
  for (const DesignGroup& group : design.groups) {
    PlotGroup shown;
    shown.name = group.name;
    shown.experiment = BuiltInExperimentOf({design.name, group.name, {}});
    for (const ReportedCompound& compound :
         ReportedCompoundsOf(design, group)) {
      shown.compounds.push_back(compound.title);
    }
    if (shown.compounds.empty()) {
      for (const std::int32_t cue : CueColumnsOf(group)) {
        shown.cues.push_back(design.cues[static_cast<std::size_t>(cue)]);
      }
    }
    offsets_.push_back(values);
    values += shown.series().size() * per_compound;
    groups_.push_back(std::move(shown));
  }
  values_.assign(values, std::numeric_limits<double>::quiet_NaN());
}

std::size_t PlotData::Index(std::int32_t group, std::size_t model,
                            std::size_t compound, std::size_t line,
                            std::size_t i) const {
  const auto g = static_cast<std::size_t>(group - 1);
  return offsets_[g] +
         ((model * groups_[g].series().size() + compound) * line_count() +
          line) *
             shown_x_.size() +
         i;
}

void PlotData::Add(const PointOutput& point) {
  const Grid::Coordinates at = grid_.CoordinatesOf(point.point);
  // at.values holds indices into the axes, so 0 is the first value; an empty lines_ differs from
  // each parameter and exempts none.
  for (std::size_t i = 0; i < kParameterCount; ++i) {
    const auto parameter = static_cast<Parameter>(i);
    if (parameter != x_ && parameter != lines_ && at.values[i] != 0) return;
  }
  const std::size_t line =
      line_place_[lines_ ? at.values[static_cast<std::size_t>(*lines_)] : 0];
  const std::size_t x = x_place_[at.values[static_cast<std::size_t>(x_)]];
  if (line == kNotShown || x == kNotShown) return;
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    const bool cues = groups_[g].compounds.empty();
    const std::vector<std::vector<double>>& of =
        cues ? point.final_v_net : point.final_compounds;
    if (g >= of.size()) continue;
    const std::vector<double>& finals = of[g];
    // Bounded by both sizes: a group without finals leaves its NaNs, and extra finals cannot spill
    // into another series' slots.
    for (std::size_t c = 0; c < finals.size() && c < groups_[g].series().size();
         ++c) {
      values_[Index(static_cast<std::int32_t>(g + 1), at.model, c, line, x)] =
          finals[c];
    }
  }
}

double PlotData::Value(std::int32_t group, std::size_t model,
                       std::size_t compound, std::size_t line,
                       std::size_t i) const {
  return values_[Index(group, model, compound, line, i)];
}

}  // namespace pkhsim::sweep
