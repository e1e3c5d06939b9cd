#ifndef PKHSIM_MODEL_SIMULATION_H_
#define PKHSIM_MODEL_SIMULATION_H_

#include "model/floating_point_contract.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "model/design.h"
#include "model/group_design.h"
#include "model/random_source.h"
#include "pkhsim/parameters.h"
#include "pkhsim/run.h"
#include "pkhsim/stop_flag.h"

namespace pkhsim {

// Per-block records of one group: for every cue 1 to `cue_count` and row
// (block, counted across all its phases) 1 to `row_count`, the net strength
// and the associability after that block. Sums over subjects while the
// group runs; means once it is done.
class BlockCurves {
 public:
  BlockCurves() = default;
  BlockCurves(std::int32_t cue_count, std::int32_t row_count);

  std::int32_t cue_count() const { return cue_count_; }
  std::int32_t row_count() const { return row_count_; }

  double& v_net(std::int32_t cue, std::int32_t row) {
    return v_net_[Index(cue, row)];
  }
  double v_net(std::int32_t cue, std::int32_t row) const {
    return v_net_[Index(cue, row)];
  }
  double& alpha(std::int32_t cue, std::int32_t row) {
    return alpha_[Index(cue, row)];
  }
  double alpha(std::int32_t cue, std::int32_t row) const {
    return alpha_[Index(cue, row)];
  }

  // With the spread asked for (ExecutionOptions::spread), once the group is
  // done: the sample standard deviation across subjects (denominator
  // n - 1) of each value, NaN with fewer than two subjects; of compound k
  // (from 1, in GroupDesign::compounds' order), of its summed v_net.
  bool has_spread() const { return has_spread_; }
  std::int32_t compound_count() const { return compound_count_; }
  double v_net_sd(std::int32_t cue, std::int32_t row) const {
    return v_net_sd_[Index(cue, row)];
  }
  double alpha_sd(std::int32_t cue, std::int32_t row) const {
    return alpha_sd_[Index(cue, row)];
  }
  double compound_sd(std::int32_t compound, std::int32_t row) const {
    return compound_sd_[static_cast<std::size_t>(row - 1) *
                            static_cast<std::size_t>(compound_count_) +
                        static_cast<std::size_t>(compound - 1)];
  }
  // Row-major as the means, and rows × compound_count for the compounds.
  void SetSpread(std::vector<double> v_net_sd, std::vector<double> alpha_sd,
                 std::int32_t compound_count, std::vector<double> compound_sd);

 private:
  std::size_t Index(std::int32_t cue, std::int32_t row) const {
    return static_cast<std::size_t>(row - 1) *
               static_cast<std::size_t>(cue_count_) +
           static_cast<std::size_t>(cue - 1);
  }

  std::int32_t cue_count_ = 0;
  std::int32_t row_count_ = 0;
  std::vector<double> v_net_;  // row-major: the cues of row 1, then row 2, ...
  std::vector<double> alpha_;
  bool has_spread_ = false;
  std::int32_t compound_count_ = 0;
  std::vector<double> v_net_sd_;
  std::vector<double> alpha_sd_;
  std::vector<double> compound_sd_;
};

// The column of `compound` (of the group `curves` are the means of) in block
// `row` (from 1): the sum of its cues' net strengths, left to right in its
// written order (one cue's is its v_net itself), as its results file and
// its tidy rows hold it.
double CompoundSum(const BlockCurves& curves, const GroupCompound& compound,
                   std::int32_t row);

// What a run hands over after each group of its design. The references stay
// valid only while the handler runs.
struct GroupResults {
  std::int32_t group;           // from 1, in the design's written order
  const RunParameters& params;  // with the run's seed
  // The group as it ran: its names, cue columns (curves' cue c is
  // design.cue_names[c - 1]) and reported compounds.
  const GroupDesign& design;
  const BlockCurves& curves;  // means over subjects
};

// Called once per group, in the design's order; the next group starts when
// it returns. An exception it throws ends the run.
using ResultsHandler = std::function<void(const GroupResults&)>;

// The threads a run or a sweep uses when asked for `requested`: that many
// when positive, otherwise one for every processor the process may run on
// (platform::UsableProcessors).
std::int32_t ResolveThreads(std::int32_t requested);

// ⌊u × count + 1⌋ for the next uniform draw u: a list position from 1 to
// `count`. Kept within the list, as with 53-bit draws the product can round
// up to count + 1. Inline, as the run's inner loop draws one per trial.
inline std::int32_t DrawListPosition(RandomSource& source, std::int32_t count) {
  // The value is at least 1, so truncation is the floor (and needs no call).
  const auto position = static_cast<std::int32_t>(
      source.Uniform() * static_cast<double>(count) + 1.0);
  return position < count ? position : count;
}

// Draws a seed from kMinSeed to kMaxSeed.
std::int32_t DrawSeed(RandomSource& source);

// The seed a run without one draws: DrawSeed from a source in
// `clock_state`, which a front end reads from the system clock
// (RunOptions::clock_state). The same state gives the same seed.
std::int32_t SeedFromClock(std::uint64_t clock_state);

// Runs `group` for params.subjects subjects, drawing every shuffle from
// `source` (left as a sequential run leaves it: one draw per trial of its
// shuffled phases), and returns the means. With no subjects the curves are
// empty (no cues, no rows). Throws RunStopped.
BlockCurves RunGroup(const GroupDesign& group, const RunParameters& params,
                     RandomSource& source,
                     const ExecutionOptions& execution = {});

// A whole run of `design`: chooses params.seed, then runs its groups in
// written order from one source reseeded with it (each group's first
// subject drawing where the group before's last subject's draws end),
// handing each one's means to `handler` on the calling thread, in order, as
// soon as it is complete (the threads go on with the next groups
// meanwhile). Throws std::invalid_argument for a given seed outside its
// range, std::overflow_error when params.lambda is too large for a whole
// number, and whatever RunGroup or the handler throw.
void RunDesign(const Design& design, RunParameters& params,
               const ResultsHandler& handler, const RunOptions& options);

// RunDesign once for each rule of `models`, in order, all from the one seed
// it chooses (so each rule's subjects draw the same shuffles), with every
// group of every rule simulated as one piece of work over the threads:
// `handler` gets the first rule's groups, then the next rule's, each with
// params (and its seed) but for the rule. Throws as RunDesign.
void RunDesignForRules(const Design& design, RunParameters& params,
                       std::span<const LearningModel> models,
                       const ResultsHandler& handler,
                       const RunOptions& options);

}  // namespace pkhsim

#endif  // PKHSIM_MODEL_SIMULATION_H_
