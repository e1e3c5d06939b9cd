/*
 * Renders a group's phases as one line of text, with block counts and trial order computed from
 * each phase and cue indices turned back into names through the design.
 */
#include "model/floating_point_contract.h"

#include "model/design_line.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pkhsim {

std::string DesignLineOf(const Design& design, const DesignGroup& group) {
  std::string line;
  for (std::size_t p = 0; p < group.phases.size(); ++p) {
    const DesignPhase& phase = group.phases[p];
    if (p > 0) line += "; ";
    const std::int32_t blocks = BlockCountOf(phase);
    line += "phase " + std::to_string(p + 1) + ": " + std::to_string(blocks) +
            (blocks == 1 ? " block of " : " blocks of ") +
            BlockLineOf(design, phase);
  }
  return line;
}

std::string BlockLineOf(const Design& design, const DesignPhase& phase) {
  std::string line;
  // A type recurs once per copy in the block: counts 4 and 2 list the first twice, the second
  // once.
  for (const std::int32_t type : BlockSequenceOf(phase)) {
    const DesignTrialType& trial =
        phase.trial_types[static_cast<std::size_t>(type)];
    // Each trial appends at least its sign, so only the first finds the line empty.
    if (!line.empty()) line += ' ';
    if (trial.probe) line += '?';
    for (const std::int32_t cue : trial.cues) {
      const std::string& name = design.cues[static_cast<std::size_t>(cue)];
      line += name.size() == 1 ? name : "(" + name + ")";
    }
    line += trial.reinforced ? '+' : '-';
  }
  if (phase.fixed) line += " in this order";
  return line;
}

}  // namespace pkhsim
