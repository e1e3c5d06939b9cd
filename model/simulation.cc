#include "model/simulation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "model/experiment_design.h"
#include "model/trial_rule.h"

namespace pkhsim {
BlockCurves::BlockCurves(std::int32_t cue_count, std::int32_t row_count)
    : cue_count_(cue_count),
      row_count_(row_count),
      v_net_(static_cast<std::size_t>(cue_count) *
             static_cast<std::size_t>(row_count)),
      alpha_(v_net_.size()) {}

std::int32_t DrawListPosition(RandomSource& source, std::int32_t count) {
  const double position =
      std::floor(source.Uniform() * static_cast<double>(count) + 1.0);
  return std::min(static_cast<std::int32_t>(position), count);
}

std::int32_t DrawSeed(RandomSource& source) {
  return DrawListPosition(source, kMaxSeed);
}

void ShuffleTrialOrder(std::span<std::int32_t> order, RandomSource& source) {
  const auto count = static_cast<std::int32_t>(order.size());
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t j = DrawListPosition(source, count) - 1;
    std::swap(order[static_cast<std::size_t>(i)],
              order[static_cast<std::size_t>(j)]);
  }
}

BlockCurves RunExperiment(std::int32_t experiment, const RunParameters& params,
                          RandomSource& source) {
  const std::int32_t subjects = params.subjects;
  if (subjects <= 0) return BlockCurves();

  // Every subject meets the same designs, so they are built once.
  const ExperimentDesign design =
      BuildExperimentDesign(experiment, params.lambda);
  const std::int32_t cue_count = design.phases[0].cue_count;
  BlockCurves curves(
      cue_count, design.phases[0].block_count + design.phases[1].block_count);

  std::array<std::int32_t, kMaxTrialTypes> order{};
  for (std::int32_t subject = 1; subject <= subjects; ++subject) {
    SubjectState state = MakeSubjectState(cue_count, params.startalpha);
    std::int32_t row = 1;
    for (const PhaseDesign& phase : design.phases) {
      const std::int32_t n = phase.trial_type_count;
      const std::span<std::int32_t> phase_order(order.data(),
                                                static_cast<std::size_t>(n));
      for (std::int32_t k = 0; k < n; ++k) phase_order[k] = k + 1;
      for (std::int32_t block = 1; block <= phase.block_count; ++block) {
        ShuffleTrialOrder(phase_order, source);
        for (const std::int32_t no : phase_order) {
          ApplyTrial(state, phase.trial_types[no], params);
        }
        for (std::int32_t c = 1; c <= phase.cue_count; ++c) {
          double& v_net = curves.v_net(c, row);
          v_net = (state.v_e[c] + v_net) - state.v_i[c];
          double& alpha = curves.alpha(c, row);
          alpha = state.alpha[c] + alpha;
        }
        ++row;
      }
    }
  }

  const auto divisor = static_cast<double>(subjects);
  for (std::int32_t r = 1; r <= curves.row_count(); ++r) {
    for (std::int32_t c = 1; c <= cue_count; ++c) {
      curves.v_net(c, r) /= divisor;
      curves.alpha(c, r) /= divisor;
    }
  }
  return curves;
}

void RunSimulation(RunParameters& params, const ResultsHandler& handler,
                   const RunOptions& options) {
  if (options.seed) {
    if (*options.seed < kMinSeed || *options.seed > kMaxSeed) {
      throw std::invalid_argument("seed " + std::to_string(*options.seed) +
                                  " is outside 1 to 99999");
    }
    params.seed = *options.seed;
  } else {
    RandomSource clock_seeded(options.clock_state);
    params.seed = DrawSeed(clock_seeded);
  }
  RandomSource source;
  source.Reseed(static_cast<std::uint64_t>(params.seed));

  const CueTable cue_names = StandardCueTable();
  for (std::int32_t experiment = 1; experiment <= kExperimentCount;
       ++experiment) {
    const BlockCurves curves = RunExperiment(experiment, params, source);
    handler(ExperimentResults{experiment, params, cue_names, curves});
  }
}

}  // namespace pkhsim
