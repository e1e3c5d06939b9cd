#ifndef PKHSIM_RUN_H_
#define PKHSIM_RUN_H_

// A run: every group of a design simulated under one rule or both, from one
// seed, each group's means over its subjects (and, on request, their
// spread) handed back in memory. The same design, rules, parameters and
// seed give the same results, to the bit, for any number of threads and on
// any processor; the texts of the files a run writes are made from them
// (pkhsim/texts.h).

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "pkhsim/design.h"
#include "pkhsim/parameters.h"
#include "pkhsim/results.h"
#include "pkhsim/stop_flag.h"

namespace pkhsim {

// How far a run has got.
struct RunProgress {
  std::int32_t group;          // from 1, in the design's order
  std::int32_t subjects_done;  // of that group
  // Share of the work done, 0 to 1: of the whole run as RunDesign reports
  // it, of the group as RunGroup does. Weighted by trials.
  double fraction;
};

// A stop requested through ExecutionOptions::stop.
class RunStopped : public std::runtime_error {
 public:
  RunStopped() : std::runtime_error("the run was stopped") {}
};

// How a run is carried out. None of it changes a single result: the files
// are the same bytes for any number of threads and either kernel.
struct ExecutionOptions {
  // Threads simulating subjects; 0 for every hardware thread.
  std::int32_t threads = 1;
  // Called between batches of subjects, never twice at once, on one of the
  // run's threads; must not throw.
  std::function<void(const RunProgress&)> on_progress;
  // Checked between batches of subjects; once stop is requested, the
  // groups not yet complete are abandoned and RunStopped thrown.
  StopFlag stop;
  // The scalar kernel even where the processor runs the vector one (the
  // same results; for tests and measurements).
  bool scalar_kernel = false;
  // Also the spread across subjects (BlockCurves::has_spread), at the cost
  // of its sums; the means are the same bytes either way.
  bool spread = false;
};

// How a run chooses its seed, and how it is carried out.
struct RunOptions {
  // When set, the run uses this seed (kMinSeed to kMaxSeed) and draws none.
  std::optional<std::int32_t> seed;
  // Otherwise the seed is drawn from a source in this state, which a front
  // end sets from the system clock's nanoseconds.
  std::uint64_t clock_state = 0;
  // When not empty, only these groups (numbers from 1, ascending) are
  // simulated and handed over; the others are skipped, their draws passed
  // over, so that each group run gets exactly the curves it gets in a run
  // of every group with the same seed.
  std::vector<std::int32_t> only_groups;
  ExecutionOptions execution;
};

// One rule's run of a design: its parameters (params.model the rule, and
// the seed the run used) and each group's results, in the design's order,
// each with its source (the design's and the group's names and phases).
struct RuleResults {
  std::string design;  // the design's name
  RunParameters params;
  std::vector<ResultsTable> groups;
};

// Runs every group of `design` (or only options.only_groups) under each
// of `rules`, in that order and each at most once, from one seed:
// options.seed, or one drawn from options.clock_state; `params` gives the
// rest (its model and seed are not read). Each rule's subjects draw the
// same shuffles, so the results of one rule are those of a run of it
// alone. Throws std::invalid_argument for no rule, a rule given twice or a
// seed outside kMinSeed to kMaxSeed, std::overflow_error when
// params.lambda does not round to a 32-bit whole number and a subject
// runs, and RunStopped.
std::vector<RuleResults> Run(const Design& design, const RunParameters& params,
                             std::span<const LearningModel> rules,
                             const RunOptions& options);

}  // namespace pkhsim

#endif  // PKHSIM_RUN_H_
