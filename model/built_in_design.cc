#include "model/built_in_design.h"

#include <cstddef>
#include <stdexcept>
#include <utility>
#include <variant>

#include "model/design_reader.h"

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
  if (auto* error = std::get_if<DesignError>(&read)) {
    throw std::logic_error("the built-in design does not read: " +
                           error->message);
  }
  return std::get<Design>(std::move(read));
}

std::array<std::int32_t, kBuiltInGroupCount> BuiltInRowCounts() {
  const Design design = BuiltInDesign();
  std::array<std::int32_t, kBuiltInGroupCount> rows{};
  for (std::size_t g = 0; g < rows.size(); ++g) {
    rows[g] = RowCountOf(design.groups.at(g));
  }
  return rows;
}

}  // namespace pkhsim
