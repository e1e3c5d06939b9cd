/*
 * Derives from a parsed design what a run and its results need: parameters, block structure,
 * columns, and row, trial and draw counts. BlockCountOf is the base of the block arithmetic: the
 * sequence of one block, the row count and the phase starts all follow from it, so they stay
 * consistent with each other. The functions keep no state and leave the design unchanged.
 */
#include "model/floating_point_contract.h"

#include "model/design.h"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <set>
#include <utility>

#include "model/number_conversion.h"

namespace pkhsim {

RunParameters WithDesignParameters(const Design& design, RunParameters params,
                                   const ParameterMarks& kept) {
  for (const DesignParameter& given : design.parameters) {
    const auto index = static_cast<std::size_t>(given.parameter);
    // A marked parameter keeps the caller's value over the design's. Among the design's own
    // entries, a later one for the same parameter overwrites an earlier one.
    if (kept[index]) continue;
    const ParameterDescriptor& parameter = kParameters[index];
    if (parameter.is_whole()) {
      // The reader has held it to the whole-number range.
      params.*parameter.whole = RoundToInt32(given.value).value_or(0);
    } else {
      params.*parameter.single = given.value;
    }
  }
  return params;
}

std::int32_t BlockCountOf(const DesignPhase& phase) {
  std::int32_t blocks = 0;
  for (const DesignTrialType& trial : phase.trial_types) {
    // Starting from 0 works because gcd(0, n) is n. A phase without trial types therefore has 0
    // blocks.
    blocks = std::gcd(blocks, trial.count);
  }
  return blocks;
}

std::vector<std::int32_t> BlockSequenceOf(const DesignPhase& phase) {
  const std::int32_t blocks = BlockCountOf(phase);
  std::vector<std::int32_t> sequence;
  const auto types = static_cast<std::int32_t>(phase.trial_types.size());
  for (std::int32_t type = 0; type < types; ++type) {
    // The division is exact, as the block count divides every count, but it needs at least one
    // count above 0. For 192AB+/96XY+/96XY- there are 96 blocks, and the sequence is 0, 0, 1, 2.
    const std::int32_t copies =
        phase.trial_types[static_cast<std::size_t>(type)].count / blocks;
    sequence.insert(sequence.end(), static_cast<std::size_t>(copies), type);
  }
  return sequence;
}

std::vector<std::int32_t> CueColumnsOf(const DesignGroup& group) {
  std::vector<std::int32_t> columns;
  for (const DesignPhase& phase : group.phases) {
    for (const DesignTrialType& trial : phase.trial_types) {
      columns.insert(columns.end(), trial.cues.begin(), trial.cues.end());
    }
  }
  // std::unique drops only adjacent duplicates, so the sort must come first; it also gives the
  // ascending order.
  std::sort(columns.begin(), columns.end());
  columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
  return columns;
}

std::vector<ReportedCompound> ReportedCompoundsOf(const Design& design,
                                                  const DesignGroup& group) {
  // A report that is present but empty also returns here and gives no compound columns; the last
  // phase is consulted only when there is no report.
  if (design.report) return *design.report;
  std::vector<ReportedCompound> compounds;
  if (group.phases.empty()) return compounds;
  std::set<std::pair<std::vector<std::int32_t>, bool>> seen;
  for (const DesignTrialType& trial : group.phases.back().trial_types) {
    // The size test runs first, so single cues never enter the set. emplace reports false for a
    // pair already seen, which keeps the first appearance and its position.
    if (trial.cues.size() < 2 ||
        !seen.emplace(trial.cues, trial.reinforced).second) {
      continue;
    }
    std::string title;
    for (const std::int32_t cue : trial.cues) {
      title += design.cues[static_cast<std::size_t>(cue)];
    }
    title += trial.reinforced ? '+' : '-';
    compounds.push_back({title, trial.cues, trial.position});
  }
  return compounds;
}

std::int32_t RowCountOf(const DesignGroup& group) {
  std::int32_t rows = 0;
  for (const DesignPhase& phase : group.phases) rows += BlockCountOf(phase);
  return rows;
}

std::int64_t TrialsPerSubjectOf(const DesignGroup& group) {
  // Summed in 64 bits, since counts that each fit 32 bits may not do so in total.
  std::int64_t trials = 0;
  for (const DesignPhase& phase : group.phases) {
    for (const DesignTrialType& trial : phase.trial_types) {
      trials += trial.count;
    }
  }
  return trials;
}

std::uint64_t DrawsPerSubjectOf(const DesignGroup& group) {
  std::uint64_t draws = 0;
  for (const DesignPhase& phase : group.phases) {
    if (phase.fixed) continue;
    for (const DesignTrialType& trial : phase.trial_types) {
      // Block structure plays no part here: expt2 of the built-in design takes 384 + 256 = 640
      // draws, its trial count, as neither phase is fixed.
      draws += static_cast<std::uint64_t>(trial.count);
    }
  }
  return draws;
}

std::string PhaseStartNote(const Design& design) {
  std::size_t phases = 0;
  for (const DesignGroup& group : design.groups) {
    phases = std::max(phases, group.phases.size());
  }
  // The block each group's phase p begins at, for the groups that have it.
  std::vector<std::int64_t> starts(design.groups.size(), 1);
  // Starts at the second phase because every group's first begins at block 1.
  for (std::size_t p = 1; p < phases; ++p) {
    const DesignGroup* first = nullptr;
    std::int64_t first_start = 0;
    for (std::size_t g = 0; g < design.groups.size(); ++g) {
      const DesignGroup& group = design.groups[g];
      if (p >= group.phases.size()) continue;
      // Adds the length of the phase before, so starts[g] is right only if every earlier p was
      // visited in turn. With 120 and 96 blocks in two groups' first phases, their second phases
      // begin at 121 and 97, and the note is given.
      starts[g] += BlockCountOf(group.phases[p - 1]);
      if (first == nullptr) {
        first = &group;
        // Comparing with the first group that has the phase is enough: if all equal it, they equal
        // each other.
        first_start = starts[g];
      } else if (starts[g] != first_start) {
        return "note: phase " + std::to_string(p + 1) + " begins at block " +
               std::to_string(first_start) + " in group " + first->name +
               " but at block " + std::to_string(starts[g]) + " in group " +
               group.name +
               ", so the groups' block numbers differ (block_in_phase "
               "counts the blocks within each phase)";
      }
    }
  }
  return "";
}

}  // namespace pkhsim
