#ifndef PKHSIM_EXPLORER_EXPLORER_RUN_H_
#define PKHSIM_EXPLORER_EXPLORER_RUN_H_

// What the explorer runs: one rule or both from one seed, all four
// experiments, kept in memory (a live redraw writes no file).

#include <array>
#include <cstdint>
#include <stop_token>
#include <vector>

#include "model/experiment_design.h"
#include "model/run_parameters.h"
#include "model/simulation.h"
#include "output/results_table.h"

namespace pkhsim::explorer {

enum class Rule { kPKH, kPKHPlus, kBoth };

struct ExplorerRequest {
  RunParameters params;  // its model and seed are set from rule and seed
  Rule rule = Rule::kPKH;
  std::int32_t seed = 1;
};

// One rule's run: its parameters with the seed, each experiment's means and
// the tables they are drawn from.
struct RuleRun {
  RunParameters params;
  std::array<BlockCurves, kExperimentCount> curves;
  std::array<ResultsTable, kExperimentCount> tables;
};

struct ExplorerResult {
  std::vector<RuleRun> runs;  // PKH first when both
};

// Runs `request` on every hardware thread; throws RunStopped once `stop`
// is requested, and what RunSimulation throws (a lambda beyond the
// whole-number range).
ExplorerResult RunForExplorer(const ExplorerRequest& request,
                              std::stop_token stop);

}  // namespace pkhsim::explorer

#endif  // PKHSIM_EXPLORER_EXPLORER_RUN_H_
