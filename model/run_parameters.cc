#include "model/run_parameters.h"

namespace pkhsim {

std::string_view LearningModelName(LearningModel model) {
  return model == LearningModel::PKH ? "PKH" : "PKH+";
}

}  // namespace pkhsim
