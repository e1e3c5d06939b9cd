#include "output/results_table.h"

#include <cstddef>

namespace pkhsim {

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
