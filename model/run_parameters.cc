#include "model/floating_point_contract.h"

#include "model/run_parameters.h"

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

}  // namespace pkhsim
