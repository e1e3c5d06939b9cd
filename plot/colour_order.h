#ifndef PKHSIM_PLOT_COLOUR_ORDER_H_
#define PKHSIM_PLOT_COLOUR_ORDER_H_

// The order that gives each cue and compound of a design its colour in
// every figure. Plain C++, so that the runner reckons it too, for the
// pictures it has the picture module draw.

#include <algorithm>
#include <string>
#include <vector>

#include "model/design.h"
#include "output/results_table.h"

namespace pkhsim::plot {

// Each cue's and each compound's colour and dash: its place in `cues` or
// `compounds` (a design's cue list, and the compounds its groups report in
// order of first report), so that a cue looks the same in every group and
// panel of a design. A name not listed takes its place in its table after
// the list's places.
struct ColourOrder {
  std::vector<std::string> cues;
  std::vector<std::string> compounds;
  friend bool operator==(const ColourOrder&, const ColourOrder&) = default;
};

// The order of `design`.
inline ColourOrder ColourOrderOf(const Design& design) {
  ColourOrder order;
  order.cues = design.cues;
  for (const DesignGroup& group : design.groups) {
    for (const ReportedCompound& compound :
         ReportedCompoundsOf(design, group)) {
      if (std::find(order.compounds.begin(), order.compounds.end(),
                    compound.title) == order.compounds.end()) {
        order.compounds.push_back(compound.title);
      }
    }
  }
  return order;
}

// The order `lists` (each in its design's order) allow: each name after
// the one its list has before it, the first list's order first.
inline std::vector<std::string> MergedOrder(
    const std::vector<const std::vector<std::string>*>& lists) {
  std::vector<std::string> merged;
  for (const std::vector<std::string>* list : lists) {
    auto after = merged.begin();
    for (const std::string& name : *list) {
      const auto known = std::find(merged.begin(), merged.end(), name);
      if (known != merged.end()) {
        after = known + 1;
        continue;
      }
      after = merged.insert(after, name) + 1;
    }
  }
  return merged;
}

// The order of the tables of one design's groups when the design is not
// known: each cue and compound in the first place the tables' columns
// allow.
inline ColourOrder ColourOrderOf(
    const std::vector<const ResultsTable*>& tables) {
  std::vector<const std::vector<std::string>*> cues, compounds;
  for (const ResultsTable* table : tables) {
    cues.push_back(&table->cue_names);
    compounds.push_back(&table->compound_titles);
  }
  return {MergedOrder(cues), MergedOrder(compounds)};
}

}  // namespace pkhsim::plot

#endif  // PKHSIM_PLOT_COLOUR_ORDER_H_
