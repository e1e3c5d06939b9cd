/*
 * Keeps the built-in design as text and derives the rest from it by parsing. Nothing is cached:
 * each call to BuiltInDesign reads the text again, and both HasBuiltInExperiments and
 * BuiltInRowCounts start from such a fresh copy. The comparison goes top down, from cues and
 * report to groups, phases and trial types, and stops at the first difference.
 */
#include "model/floating_point_contract.h"

#include "model/built_in_design.h"

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

#include "pkhsim/design.h"

namespace pkhsim {
namespace {

// Kept here as text rather than generated from the file at build time, so
// that the core builds from its sources alone; a test holds the two equal.
constexpr std::string_view kText = R"design(
# The four built-in two-phase experiments as one design, one group each.
# Experiment 1 trains single cues and tests their compounds (AY+, BY-, and
# the same with the second set of cues); experiments 2 to 4 train compounds
# or elements and test transfer to new compounds. Running this design gives
# the same results files as the built-in experiments.
design: Kestrovane
cues: A B X Y (A2) (B2) (X2) (Y2)
expt1: 240A+/240B+/120X+/120X-/120Y+/120Y-/240(A2)+/240(B2)+/120(X2)+/120(X2)-/120(Y2)+/120(Y2)- | 192AY+/192BY-/192(A2)(Y2)+/192(A2)(X2)-
expt2: 192AB+/96XY+/96XY- | 128AY+/64AX-/64BY-
expt3: 400AX+/400BY+/400X-/400Y- | 128AY+/64AX-/64BY-
expt4: 64AX+/64BY+/64X-/64Y-/64A+/64B+ | 224AY+/112AX-/112BY-
)design";

}  // namespace

std::string_view BuiltInDesignText() {
  // The raw string starts with the line end after its opening delimiter.
  return kText.substr(1);
}

Design BuiltInDesign() {
  DesignReadResult read = ReadDesign(BuiltInDesignText(), "kestrovane");
  // The text is a constant, so a failed read is a fault of the program rather than of user input,
  // hence std::logic_error.
  if (auto* error = std::get_if<DesignError>(&read)) {
    throw std::logic_error("the built-in design does not read: " +
                           error->message);
  }
  return std::get<Design>(std::move(read));
}

namespace {

// Trial types are compared by index, so the same ones written in another order count as different.
// The size check comes first because the loop indexes b by a's length.
bool SameTrialTypes(const DesignPhase& a, const DesignPhase& b) {
  if (a.fixed != b.fixed || a.trial_types.size() != b.trial_types.size()) {
    return false;
  }
  for (std::size_t t = 0; t < a.trial_types.size(); ++t) {
    const DesignTrialType& x = a.trial_types[t];
    const DesignTrialType& y = b.trial_types[t];
    if (x.count != y.count || x.cues != y.cues ||
        x.reinforced != y.reinforced) {
      return false;
    }
  }
  return true;
}

bool SamePhases(const DesignGroup& a, const DesignGroup& b) {
  if (a.name != b.name || a.phases.size() != b.phases.size()) return false;
  for (std::size_t p = 0; p < a.phases.size(); ++p) {
    if (!SameTrialTypes(a.phases[p], b.phases[p])) return false;
  }
  return true;
}

bool SameReport(const std::optional<std::vector<ReportedCompound>>& a,
                const std::optional<std::vector<ReportedCompound>>& b) {
  // A missing report differs from a present but empty one. Past the next line both hold a value,
  // so the dereferences below are valid.
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  if (a->size() != b->size()) return false;
  for (std::size_t c = 0; c < a->size(); ++c) {
    if ((*a)[c].title != (*b)[c].title || (*a)[c].cues != (*b)[c].cues) {
      return false;
    }
  }
  return true;
}

}  // namespace

// The design's name and its parameters are not compared, so a renamed copy, or one that sets other
// parameters, still matches.
bool HasBuiltInExperiments(const Design& design) {
  const Design built_in = BuiltInDesign();
  if (design.cues != built_in.cues ||
      !SameReport(design.report, built_in.report) ||
      design.groups.size() != built_in.groups.size()) {
    return false;
  }
  for (std::size_t g = 0; g < design.groups.size(); ++g) {
    if (!SamePhases(design.groups[g], built_in.groups[g])) return false;
  }
  return true;
}

std::array<std::int32_t, kBuiltInGroupCount> BuiltInRowCounts() {
  const Design design = BuiltInDesign();
  std::array<std::int32_t, kBuiltInGroupCount> rows{};
  for (std::size_t g = 0; g < rows.size(); ++g) {
    // A row is a block, so this gives 312, 160, 464 and 176; expt1, for example, has gcd 120 in
    // its first phase and 192 in its second. at() throws std::out_of_range if the text holds fewer
    // groups than kBuiltInGroupCount.
    rows[g] = RowCountOf(design.groups.at(g));
  }
  return rows;
}

}  // namespace pkhsim
