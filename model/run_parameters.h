#ifndef PKHSIM_MODEL_RUN_PARAMETERS_H_
#define PKHSIM_MODEL_RUN_PARAMETERS_H_

#include "model/floating_point_contract.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace pkhsim {

// The update rule of a run. The two differ only in the size of the
// excitatory change of a trial.
enum class LearningModel { PKH, PKHPlus };

// The rule's name as users see it: "PKH" or "PKH+".
std::string_view LearningModelName(LearningModel model);

// The rule of a name exactly as LearningModelName gives it; empty for any
// other text (no other case, no spaces).
std::optional<LearningModel> ParseLearningModel(std::string_view name);

// Everything a run needs from its user. The five model parameters stay in
// single precision, exactly as entered; `seed` (kMinSeed to kMaxSeed, in
// simulation.h) is filled in by the run itself. model/parameter_table.h
// describes the six parameters.
struct RunParameters {
  float gamma = 0.01f;
  float beta_e = 0.01f;
  float beta_i = 0.01f;
  float startalpha = 0.5f;
  float lambda = 1.0f;
  std::int32_t subjects = 20;
  LearningModel model = LearningModel::PKH;
  std::int32_t seed = 0;
};

}  // namespace pkhsim

#endif  // PKHSIM_MODEL_RUN_PARAMETERS_H_
