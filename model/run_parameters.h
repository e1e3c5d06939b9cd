#ifndef PKHSIM_MODEL_RUN_PARAMETERS_H_
#define PKHSIM_MODEL_RUN_PARAMETERS_H_

#include <cstdint>
#include <string_view>

namespace pkhsim {

// The update rule of a run. The two differ only in the size of the
// excitatory change of a trial.
enum class LearningModel { PKH, PKHPlus };

// The rule's name as users see it: "PKH" or "PKH+".
std::string_view LearningModelName(LearningModel model);

// Everything a run needs from its user. The five model parameters stay in
// single precision, exactly as entered; `seed` (1 to 99999) is filled in by
// the run itself.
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
