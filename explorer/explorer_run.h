#ifndef PKHSIM_EXPLORER_EXPLORER_RUN_H_
#define PKHSIM_EXPLORER_EXPLORER_RUN_H_

// What the explorer runs: one rule or both from one seed, every group of a
// design, kept in memory (a live redraw writes no file).

#include <cstdint>
#include <memory>
#include <vector>

#include "model/design.h"
#include "model/simulation.h"
#include "output/results_table.h"
#include "pkhsim/parameters.h"
#include "pkhsim/run.h"
#include "pkhsim/stop_flag.h"

namespace pkhsim::explorer {

enum class Rule { kPKH, kPKHPlus, kBoth };

struct ExplorerRequest {
  RunParameters params;  // its model and seed are set from rule and seed
  Rule rule = Rule::kPKH;
  std::int32_t seed = 1;
  // The design to run; the built-in design when empty.
  std::shared_ptr<const Design> design;
  // Threads the run uses; 0 for every hardware thread.
  std::int32_t threads = 0;
  // Also the spread across subjects, in each group's curves and table.
  bool spread = false;
};

struct ExplorerResult {
  std::vector<RuleResults> runs;  // PKH first when both
};

// Runs `request` on its threads, every rule's groups at once; throws RunStopped
// once `stop` is requested, and what RunDesign throws (a lambda beyond the
// whole-number range).
ExplorerResult RunForExplorer(const ExplorerRequest& request,
                              const StopFlag& stop);

}  // namespace pkhsim::explorer

#endif  // PKHSIM_EXPLORER_EXPLORER_RUN_H_
