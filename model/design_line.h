#ifndef PKHSIM_MODEL_DESIGN_LINE_H_
#define PKHSIM_MODEL_DESIGN_LINE_H_

#include "model/floating_point_contract.h"

#include <string>

#include "model/design.h"

namespace pkhsim {

// What `group` (one of `design`'s groups) presents, phase by phase, in one
// line: "phase 1: 96 blocks of AB+ AB+ XY+ XY-; phase 2: 64 blocks of AY+
// AY+ AX- BY-". Each block's trials are listed as the block holds them
// before its shuffle (count / gcd copies of each trial type, in written
// order); a fixed phase, which is not shuffled, says "in this order". A cue
// named by one letter stands alone, any other in parentheses, as a design
// writes it: "(A2)(Y2)+". "+" marks a reinforced trial, whatever outcome
// the run's lambda gives it; "?" before its cues a probe ("?X-").
std::string DesignLineOf(const Design& design, const DesignGroup& group);

// One block of `phase` as DesignLineOf lists it, for a label of the phase:
// "AB+ AB+ XY+ XY-", "A+ A- in this order" for a fixed phase.
std::string BlockLineOf(const Design& design, const DesignPhase& phase);

}  // namespace pkhsim

#endif  // PKHSIM_MODEL_DESIGN_LINE_H_
