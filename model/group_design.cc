/*
 * Turns one group of a parsed design into the numbered form the engine runs, and counts the rows,
 * trials and random draws of such a group. BuildGroupDesign fixes the whole-number outcome first,
 * then numbers the group's cues, and only then translates phases and compounds through that
 * numbering. The lambda helpers share one rounding, so the note shown to a user agrees with the
 * outcome that trials carry.
 */
#include "model/floating_point_contract.h"

#include "model/group_design.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "model/design_line.h"
#include "model/number_conversion.h"
#include "model/real_chars.h"

namespace pkhsim {
namespace {

// `lambda` as a message shows it: whole values in full (2147483648, not a
// rounded 2147483600), others in their shortest form.
std::string LambdaText(float lambda) {
  // NaN and infinity fail the first test and take the shortest form below; under the bound the
  // cast to long long cannot overflow.
  if (std::fabs(lambda) < 1e15f && lambda == std::trunc(lambda)) {
    return std::to_string(static_cast<long long>(lambda));
  }
  char text[32];
  return std::string(text, ToChars(text, text + sizeof text, lambda).ptr);
}

}  // namespace

std::int32_t ReinforcedOutcome(float lambda) {
  const std::optional<std::int32_t> outcome = RoundToInt32(lambda);
  if (!outcome) {
    throw std::overflow_error("lambda " + LambdaText(lambda) +
                              " is too large for a whole number");
  }
  return *outcome;
}

std::string LambdaRoundingNote(float lambda,
                               std::string_view decimal_separator) {
  const std::optional<std::int32_t> outcome = RoundToInt32(lambda);
  // Compared as double, which holds each float and 32-bit integer exactly: 0.5 rounds to 0,
  // differs, and gets a note.
  if (!outcome || static_cast<double>(*outcome) == lambda) return "";
  std::string shown;
  for (const char c : LambdaText(lambda)) {
    if (c == '.') {
      shown += decimal_separator;
    } else {
      shown += c;
    }
  }
  return "note: lambda " + shown + " is used as " + std::to_string(*outcome) +
         " (lambda is rounded to a whole number)";
}

std::int32_t RowCountOf(const GroupDesign& group) {
  std::int32_t rows = 0;
  for (const GroupPhase& phase : group.phases) rows += phase.block_count;
  return rows;
}

std::int64_t TrialsPerSubjectOf(const GroupDesign& group) {
  std::int64_t trials = 0;
  for (const GroupPhase& phase : group.phases) {
    // Widened before multiplying, since 2147483647 blocks of two trials already exceed 32 bits.
    trials += std::int64_t{phase.block_count} *
              static_cast<std::int64_t>(phase.trials.size());
  }
  return trials;
}

std::uint64_t DrawsPerSubjectOf(const GroupDesign& group) {
  std::uint64_t draws = 0;
  for (const GroupPhase& phase : group.phases) {
    // Ten shuffled blocks of 3 trials and five fixed blocks of 2 give 30 draws, though 40 trials.
    if (phase.fixed) continue;
    draws += static_cast<std::uint64_t>(phase.block_count) *
             static_cast<std::uint64_t>(phase.trials.size());
  }
  return draws;
}

GroupDesign BuildGroupDesign(const Design& design, std::size_t group,
                             float lambda) {
  const DesignGroup& source = design.groups.at(group);
  const std::int32_t reinforced = ReinforcedOutcome(lambda);

  GroupDesign built;
  built.design_name = design.name;
  built.group_name = source.name;
  // Design cue index -> group cue number, from 1 in column order.
  std::unordered_map<std::int32_t, std::int32_t> number_of;
  for (const std::int32_t cue : CueColumnsOf(source)) {
    built.cue_names.push_back(design.cues[static_cast<std::size_t>(cue)]);
    // Read after the push, so the count is this cue's own number: columns with design indices 2, 0
    // become cues 1, 2.
    number_of[cue] = built.cue_count();
  }
  // Keeps written order, on which the rounding of later sums depends; a cue without a column makes
  // at() throw std::out_of_range.
  const auto numbered = [&](const std::vector<std::int32_t>& cues) {
    std::vector<std::int32_t> numbers;
    numbers.reserve(cues.size());
    for (const std::int32_t cue : cues) numbers.push_back(number_of.at(cue));
    return numbers;
  };

  for (const DesignPhase& phase : source.phases) {
    GroupPhase& out = built.phases.emplace_back();
    out.block_count = BlockCountOf(phase);
    out.fixed = phase.fixed;
    out.text = BlockLineOf(design, phase);
    for (const std::int32_t type : BlockSequenceOf(phase)) {
      const DesignTrialType& trial =
          phase.trial_types[static_cast<std::size_t>(type)];
      // The outcome follows the sign even for a probe; the probe flag travels separately.
      out.trials.push_back({numbered(trial.cues),
                            trial.reinforced ? reinforced : 0, trial.probe});
    }
  }
  for (const ReportedCompound& compound : ReportedCompoundsOf(design, source)) {
    built.compounds.push_back({compound.title, numbered(compound.cues)});
  }
  return built;
}

}  // namespace pkhsim
