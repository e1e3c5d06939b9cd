/*
 * Gives access to the cells of a ResultsTable and builds the TableSource that says which design
 * and group a table belongs to. The values lie row after row in flat vectors, which TableOfResults
 * and ParseResultsFile fill in that order; the accessors take a row from 1 and a column from 0 and
 * check neither. A TableSource comes from a design, a built group or an experiment number, and
 * BuiltInExperimentOf leads from its names back to the number.
 */
#include "model/floating_point_contract.h"

#include "output/results_table.h"

#include <cstddef>
#include <stdexcept>

#include "model/built_in_design.h"
#include "model/design_line.h"

namespace pkhsim {

// Returns a reference so that callers can assign through it. The subject count is not one of these
// double fields, so asking for it throws.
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
  // With two cues, cue index 1 in row 3 is element (3 - 1) * 2 + 1 = 5.
  return v_net[static_cast<std::size_t>(row - 1) * cue_names.size() +
               static_cast<std::size_t>(cue_index)];
}

double ResultsTable::Alpha(std::int32_t cue_index, std::int32_t row) const {
  return alpha[static_cast<std::size_t>(row - 1) * cue_names.size() +
               static_cast<std::size_t>(cue_index)];
}

double ResultsTable::VNetSd(std::int32_t cue_index, std::int32_t row) const {
  // Needs a table filled from curves with spread; a parsed file leaves this vector empty.
  return v_net_sd[static_cast<std::size_t>(row - 1) * cue_names.size() +
                  static_cast<std::size_t>(cue_index)];
}

double ResultsTable::AlphaSd(std::int32_t cue_index, std::int32_t row) const {
  return alpha_sd[static_cast<std::size_t>(row - 1) * cue_names.size() +
                  static_cast<std::size_t>(cue_index)];
}

double ResultsTable::CompoundSd(std::int32_t index, std::int32_t row) const {
  // The row width here is the number of compounds, not of cues.
  return compounds_sd[static_cast<std::size_t>(row - 1) *
                          compound_titles.size() +
                      static_cast<std::size_t>(index)];
}

double ResultsTable::Compound(std::int32_t index, std::int32_t row) const {
  return compounds[static_cast<std::size_t>(row - 1) * compound_titles.size() +
                   static_cast<std::size_t>(index)];
}

TableSource BuiltInSource(std::int32_t experiment) {
  // Checked before the subtraction, as experiment 0 would turn into a huge unsigned index.
  if (experiment < 1 || experiment > kBuiltInGroupCount) {
    throw std::out_of_range("no experiment " + std::to_string(experiment));
  }
  const Design design = BuiltInDesign();
  return SourceOfGroup(
      design, design.groups.at(static_cast<std::size_t>(experiment - 1)));
}

TableSource SourceOfGroup(const Design& design, const DesignGroup& group) {
  TableSource source;
  source.design = design.name;
  source.group = group.name;
  for (const DesignPhase& phase : group.phases) {
    // Both vectors grow together, so entry i of each describes the same phase.
    source.phase_blocks.push_back(BlockCountOf(phase));
    source.phase_texts.push_back(BlockLineOf(design, phase));
  }
  return source;
}

TableSource SourceOfGroup(const GroupDesign& group) {
  TableSource source;
  source.design = group.design_name;
  source.group = group.group_name;
  for (const GroupPhase& phase : group.phases) {
    source.phase_blocks.push_back(phase.block_count);
    source.phase_texts.push_back(phase.text);
  }
  return source;
}

std::optional<std::int32_t> BuiltInExperimentOf(const TableSource& source) {
  // The design must match as well, since another design may also call a group "expt3".
  if (source.design != kBuiltInDesignName) return std::nullopt;
  for (std::int32_t e = 1; e <= kBuiltInGroupCount; ++e) {
    if (source.group == "expt" + std::to_string(e)) return e;
  }
  return std::nullopt;
}

std::string GroupLabelOf(const TableSource& source) {
  const std::optional<std::int32_t> experiment = BuiltInExperimentOf(source);
  // A built-in "expt3" is labelled "3"; other groups keep their name.
  return experiment ? std::to_string(*experiment) : source.group;
}

}  // namespace pkhsim
