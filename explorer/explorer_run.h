#ifndef PKHSIM_EXPLORER_EXPLORER_RUN_H_
#define PKHSIM_EXPLORER_EXPLORER_RUN_H_

// What the explorer runs: one rule or both from one seed, every group of a
// design, kept in memory (a live redraw writes no file).

#include <cstdint>
#include <memory>
#include <vector>

#include "model/design.h"
#include "model/group_design.h"
#include "model/run_parameters.h"
#include "model/simulation.h"
#include "model/stop_flag.h"
#include "output/results_table.h"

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

// One group as it ran: its design, its means and the table drawn from them
// (its source naming the group).
struct GroupRun {
  GroupDesign design;
  BlockCurves curves;
  ResultsTable table;
};

// One rule's run: its parameters with the seed, and each group's run in the
// design's order.
struct RuleRun {
  RunParameters params;
  std::vector<GroupRun> groups;
};

struct ExplorerResult {
  std::vector<RuleRun> runs;  // PKH first when both
};

// Runs `request` on its threads, every rule's groups at once; throws RunStopped
// once `stop` is requested, and what RunDesign throws (a lambda beyond the
// whole-number range).
ExplorerResult RunForExplorer(const ExplorerRequest& request,
                              const StopFlag& stop);

}  // namespace pkhsim::explorer

#endif  // PKHSIM_EXPLORER_EXPLORER_RUN_H_
