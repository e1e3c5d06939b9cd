#ifndef PKHSIM_SWEEP_RUN_H_
#define PKHSIM_SWEEP_RUN_H_

#include "model/floating_point_contract.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/design.h"
#include "model/run_parameters.h"
#include "model/stop_flag.h"
#include "sweep/grid.h"
#include "sweep/table.h"

namespace pkhsim::sweep {

// What one point of a sweep produced.
struct PointOutput {
  std::uint64_t point = 0;
  RunParameters params;  // with the sweep's seed
  std::string rows;      // its rows of the table
  // Per group (experiment 1 to 4 first), each compound's summed net
  // strength after its last block, in the results files' order of
  // compounds; empty for a group without rows (no subjects).
  std::vector<std::vector<double>> final_compounds;
};

// How a sweep is carried out. None of it but `spread` changes a byte of the
// table.
struct SweepExecution {
  // Threads in all; 0 for every hardware thread. Points go to threads of
  // their own, and with fewer points than threads each point's subjects
  // are shared out too.
  std::int32_t threads = 0;
  // Checked between points and inside them; a stop throws RunStopped.
  StopFlag stop;
  // Each point's spread across subjects, in its rows (AppendPointRows).
  bool spread = false;
};

// Runs points range.first to range.last of `grid`, every one with `seed`,
// and hands each to `consume` on the calling thread, in point order. At
// most a few points per thread are held at a time, whatever the range.
// Throws what a point's run or `consume` throws, and RunStopped.
void RunSweep(const Grid& grid, std::int32_t seed, PointRange range,
              Blocks blocks, const SweepExecution& execution,
              const std::function<void(const PointOutput&)>& consume);

// RunSweep with each point a run of `design` instead of the built-in one.
void RunSweep(const Design& design, const Grid& grid, std::int32_t seed,
              PointRange range, Blocks blocks, const SweepExecution& execution,
              const std::function<void(const PointOutput&)>& consume);

}  // namespace pkhsim::sweep

#endif  // PKHSIM_SWEEP_RUN_H_
