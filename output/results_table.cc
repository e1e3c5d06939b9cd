#include "output/results_table.h"

#include <cstddef>
#include <stdexcept>

namespace pkhsim {

double& ResultsTable::single(Parameter parameter) {
  switch (parameter) {
    case Parameter::kGamma:
      return gamma;
    case Parameter::kBetaE:
      return beta_e;
    case Parameter::kBetaI:
      return beta_i;
    case Parameter::kStartalpha:
      return startalpha;
    case Parameter::kLambda:
      return lambda;
    case Parameter::kSubjects:
      break;
  }
  throw std::invalid_argument("subjects is a whole number");
}

double ResultsTable::VNet(std::int32_t cue_index, std::int32_t row) const {
  return v_net[static_cast<std::size_t>(row - 1) * cue_names.size() +
               static_cast<std::size_t>(cue_index)];
}

double ResultsTable::Alpha(std::int32_t cue_index, std::int32_t row) const {
  return alpha[static_cast<std::size_t>(row - 1) * cue_names.size() +
               static_cast<std::size_t>(cue_index)];
}

double ResultsTable::Compound(std::int32_t index, std::int32_t row) const {
  return compounds[static_cast<std::size_t>(row - 1) * compound_titles.size() +
                   static_cast<std::size_t>(index)];
}

}  // namespace pkhsim
