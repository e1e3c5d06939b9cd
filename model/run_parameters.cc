/*
 * Reads and writes a run's parameters by way of their descriptors, whose member pointers let one
 * getter and one setter serve both whole and single-precision fields, and matches learning models
 * to their names.
 */
#include "model/floating_point_contract.h"

#include <cmath>

#include "model/number_conversion.h"
#include "pkhsim/parameters.h"

namespace pkhsim {

std::string_view LearningModelName(LearningModel model) {
  return model == LearningModel::PKH ? "PKH" : "PKH+";
}

std::optional<LearningModel> ParseLearningModel(std::string_view name) {
  for (const LearningModel model :
       {LearningModel::PKH, LearningModel::PKHPlus}) {
    if (name == LearningModelName(model)) return model;
  }
  return std::nullopt;
}

double ValueOf(const RunParameters& params, Parameter parameter) {
  const ParameterDescriptor& descriptor = DescriptorOf(parameter);
  return descriptor.is_whole() ? params.*descriptor.whole
                               : params.*descriptor.single;
}

std::string SetParameter(RunParameters& params, Parameter parameter,
                         double value) {
  // Tested first, since NarrowToSingle is empty for a NaN too and would give the wrong reason.
  if (std::isnan(value)) return "is not a number";
  const std::optional<float> single = NarrowToSingle(value);
  if (!single) return "is beyond single precision";
  const ParameterDescriptor& descriptor = DescriptorOf(parameter);
  if (!descriptor.is_whole()) {
    params.*descriptor.single = *single;
    return {};
  }
  // Rounds the narrowed value, not the entered one: 2.5000000001 becomes 2.5 and then 2, not 3.
  const std::optional<std::int32_t> whole = RoundToInt32(*single);
  if (!whole) return "is beyond the whole-number range";
  params.*descriptor.whole = *whole;
  return {};
}

}  // namespace pkhsim
