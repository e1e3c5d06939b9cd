#include "sweep/plot_data.h"

#include <cmath>
#include <limits>

namespace pkhsim::sweep {
namespace {

// Compounds per experiment, at most.
constexpr std::size_t kMaxCompounds = 4;

}  // namespace

PlotData::PlotData(const Grid& grid) : grid_(grid) {
  std::vector<Parameter> swept;
  for (std::size_t i = 0; i < kParameterCount; ++i) {
    const auto parameter = static_cast<Parameter>(i);
    if (grid.axis(parameter).values.size() > 1) swept.push_back(parameter);
  }
  if (!swept.empty()) x_ = swept[0];
  if (swept.size() > 1) lines_ = swept[1];
  values_.assign(kExperimentCount * grid.models().size() * kMaxCompounds *
                     line_count() * grid.axis(x_).values.size(),
                 std::numeric_limits<double>::quiet_NaN());
}

std::size_t PlotData::line_count() const {
  return lines_ ? grid_.axis(*lines_).values.size() : 1;
}

std::size_t PlotData::Index(std::int32_t experiment, std::size_t model,
                            std::size_t compound, std::size_t line,
                            std::size_t i) const {
  const std::size_t xs = grid_.axis(x_).values.size();
  return (((static_cast<std::size_t>(experiment - 1) * grid_.models().size() +
            model) *
               kMaxCompounds +
           compound) *
              line_count() +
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
  for (std::int32_t e = 1; e <= kExperimentCount; ++e) {
    const std::vector<double>& finals =
        point.final_compounds[static_cast<std::size_t>(e - 1)];
    for (std::size_t c = 0; c < finals.size() && c < kMaxCompounds; ++c) {
      values_[Index(e, at.model, c, line, x)] = finals[c];
    }
  }
}

double PlotData::Value(std::int32_t experiment, std::size_t model,
                       std::size_t compound, std::size_t line,
                       std::size_t i) const {
  return values_[Index(experiment, model, compound, line, i)];
}

}  // namespace pkhsim::sweep
