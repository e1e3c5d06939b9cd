#include "sweep/plot_data.h"

#include <cmath>
#include <limits>

#include "model/built_in_design.h"
#include "output/results_table.h"

namespace pkhsim::sweep {

PlotData::PlotData(const Grid& grid) : PlotData(grid, BuiltInDesign()) {}

PlotData::PlotData(const Grid& grid, const Design& design) : grid_(grid) {
  std::vector<Parameter> swept;
  for (std::size_t i = 0; i < kParameterCount; ++i) {
    const auto parameter = static_cast<Parameter>(i);
    if (grid.axis(parameter).values.size() > 1) swept.push_back(parameter);
  }
  if (!swept.empty()) x_ = swept[0];
  if (swept.size() > 1) lines_ = swept[1];
  const std::size_t per_compound =
      grid.models().size() * line_count() * grid.axis(x_).values.size();
  std::size_t values = 0;
  for (const DesignGroup& group : design.groups) {
    PlotGroup shown;
    shown.name = group.name;
    shown.experiment = BuiltInExperimentOf({design.name, group.name, {}});
    for (const ReportedCompound& compound :
         ReportedCompoundsOf(design, group)) {
      shown.compounds.push_back(compound.title);
    }
    offsets_.push_back(values);
    values += shown.compounds.size() * per_compound;
    groups_.push_back(std::move(shown));
  }
  values_.assign(values, std::numeric_limits<double>::quiet_NaN());
}

std::size_t PlotData::line_count() const {
  return lines_ ? grid_.axis(*lines_).values.size() : 1;
}

std::size_t PlotData::Index(std::int32_t group, std::size_t model,
                            std::size_t compound, std::size_t line,
                            std::size_t i) const {
  const auto g = static_cast<std::size_t>(group - 1);
  const std::size_t xs = grid_.axis(x_).values.size();
  return offsets_[g] +
         ((model * groups_[g].compounds.size() + compound) * line_count() +
          line) *
             xs +
         i;
}

void PlotData::Add(const PointOutput& point) {
  const Grid::Coordinates at = grid_.CoordinatesOf(point.point);
  for (std::size_t i = 0; i < kParameterCount; ++i) {
    const auto parameter = static_cast<Parameter>(i);
    if (parameter != x_ && parameter != lines_ && at.values[i] != 0) return;
  }
  const std::size_t line =
      lines_ ? at.values[static_cast<std::size_t>(*lines_)] : 0;
  const std::size_t x = at.values[static_cast<std::size_t>(x_)];
  for (std::size_t g = 0;
       g < groups_.size() && g < point.final_compounds.size(); ++g) {
    const std::vector<double>& finals = point.final_compounds[g];
    for (std::size_t c = 0;
         c < finals.size() && c < groups_[g].compounds.size(); ++c) {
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
