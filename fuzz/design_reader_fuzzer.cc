// The design reader on arbitrary bytes: an error inside the text, or a
// design that keeps every rule and limit and reads back the same from its
// plainest writing; never a crash.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/design.h"
#include "pkhsim/design.h"

namespace {

using pkhsim::Design;
using pkhsim::DesignError;
using pkhsim::DesignGroup;
using pkhsim::DesignPhase;
using pkhsim::DesignReadResult;
using pkhsim::DesignTrialType;
using pkhsim::ReportedCompound;

// Ends the process at the first condition that fails, in every build, since it doesn't depend on
// NDEBUG as assert does. The checks below all report through it. An input the reader refuses has
// only its error position checked; an accepted one passes CheckDesign, is turned back into text by
// Written, read a second time and compared by Same.
void Require(bool holds) {
  if (!holds) __builtin_trap();
}

// The position lies on a line of `text`, at most one past its end.
void CheckErrorPosition(std::string_view text, const DesignError& error) {
  Require(!error.message.empty());
  Require(error.position.line >= 1 && error.position.column >= 1);
  std::size_t start = 0;
  // Steps over line - 1 line feeds, so `start` ends at the first byte of the reported line; a line
  // number past the text's last line runs out of line feeds and traps.
  for (std::int32_t line = 1; line < error.position.line; ++line) {
    const std::size_t lf = text.find('\n', start);
    Require(lf != std::string_view::npos);
    start = lf + 1;
  }
  const std::size_t lf = text.find('\n', start);
  const std::size_t length =
      (lf == std::string_view::npos ? text.size() : lf) - start;
  Require(static_cast<std::size_t>(error.position.column) <= length + 1);
}

// `cue` selects the stricter alphabet: a hyphen may stand in a group's name but not in a cue's,
// where it could be taken for the sign of a trial type.
bool IsName(std::string_view name, bool cue) {
  if (name.empty() || name.size() > pkhsim::kMaxNameLength) return false;
  for (const char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                    (c >= '0' && c <= '9') || c == '_' || (!cue && c == '-');
    if (!ok) return false;
  }
  return true;
}

// True when each index names a cue of the design and none occurs twice: {0, 2, 0} makes a set of 2
// from 3 entries and fails. An empty list passes, so callers that need a cue test for that
// themselves.
bool InRange(const Design& design, const std::vector<std::int32_t>& cues) {
  for (const std::int32_t cue : cues) {
    if (cue < 0 || static_cast<std::size_t>(cue) >= design.cues.size()) {
      return false;
    }
  }
  return std::set<std::int32_t>(cues.begin(), cues.end()).size() == cues.size();
}

void CheckDesign(const Design& design) {
  Require(!design.groups.empty() && design.groups.size() <= pkhsim::kMaxGroups);
  std::set<pkhsim::Parameter> given;
  for (const pkhsim::DesignParameter& setting : design.parameters) {
    Require(given.insert(setting.parameter).second);
    Require(std::isfinite(setting.value));
  }
  Require(design.cues.size() <= pkhsim::kMaxDesignCues);
  Require(
      std::set<std::string>(design.cues.begin(), design.cues.end()).size() ==
      design.cues.size());
  for (const std::string& cue : design.cues) Require(IsName(cue, true));
  std::set<std::string> group_names;
  for (const DesignGroup& group : design.groups) {
    Require(IsName(group.name, false) && group_names.insert(group.name).second);
    // A group's name starts its line, where these four words would make it a keyword line; Written
    // relies on this too.
    Require(group.name != "design" && group.name != "cues" &&
            group.name != "report" && group.name != "parameters");
    Require(!group.phases.empty() &&
            group.phases.size() <= pkhsim::kMaxGroupPhases);
    for (const DesignPhase& phase : group.phases) {
      Require(!phase.trial_types.empty());
      for (const DesignTrialType& trial : phase.trial_types) {
        Require(trial.count > 0 && !trial.cues.empty() &&
                trial.cues.size() <= pkhsim::kMaxTrialTypeCues &&
                InRange(design, trial.cues));
      }
      Require(BlockCountOf(phase) > 0 &&
              BlockSequenceOf(phase).size() <= pkhsim::kMaxBlockTrials);
    }
    const std::vector<std::int32_t> columns = CueColumnsOf(group);
    const std::int32_t rows = RowCountOf(group);
    Require(columns.size() <= pkhsim::kMaxGroupCues);
    Require(rows > 0 && rows <= pkhsim::kMaxGroupBlocks);
    // Tighter than the two limits before it taken together: 2^20 rows of 64 columns would be 2^26
    // cells, but at most 2^22 are allowed, so a group with the full 2^20 rows has room for 4
    // columns.
    Require(std::int64_t{rows} * static_cast<std::int64_t>(columns.size()) <=
            pkhsim::kMaxGroupRecordCells);
    Require(DrawsPerSubjectOf(group) <=
            static_cast<std::uint64_t>(TrialsPerSubjectOf(group)));
    std::set<std::string> titles;
    const std::vector<ReportedCompound> compounds =
        ReportedCompoundsOf(design, group);
    Require(compounds.size() <= pkhsim::kMaxReportedCompounds);
    for (const ReportedCompound& compound : compounds) {
      Require(titles.insert(compound.title).second);
      Require(!compound.cues.empty() && InRange(design, compound.cues));
      for (const std::int32_t cue : compound.cues) {
        // The binary search needs `columns` in ascending order; out of order, it could miss a cue
        // that is there and trap on a good design.
        Require(std::binary_search(columns.begin(), columns.end(), cue));
      }
    }
  }
}

// Without the parentheses a name of several letters would read as several cues: AB is A and B,
// (AB) is one.
std::string CueText(const Design& design, std::int32_t cue) {
  return "(" + design.cues[static_cast<std::size_t>(cue)] + ")";
}

// The design in the notation, every count written, every cue in
// parentheses.
std::string Written(const Design& design) {
  // The design and cues lines are written even if the text read had neither. They pin the name and
  // the column order, which would otherwise come from the reader's default name and from the cues'
  // first appearance.
  std::string text = "design: " + design.name + "\ncues:";
  for (std::size_t c = 0; c < design.cues.size(); ++c) {
    text += CueText(design, static_cast<std::int32_t>(c));
  }
  text += '\n';
  if (!design.parameters.empty()) {
    text += "parameters:";
    for (const pkhsim::DesignParameter& setting : design.parameters) {
      // The shortest text that reads back to the same float.
      char value[32];
      // to_chars adds no terminating NUL, so `end` is what bounds the text.
      char* end = std::to_chars(value, value + sizeof value, setting.value).ptr;
      text += " " + std::string(pkhsim::ParameterName(setting.parameter)) +
              "=" + std::string(value, end);
    }
    text += '\n';
  }
  if (design.report) {
    text += "report:";
    for (std::size_t r = 0; r < design.report->size(); ++r) {
      const ReportedCompound& compound = (*design.report)[r];
      text += " ";
      for (const std::int32_t cue : compound.cues) {
        text += CueText(design, cue);
      }
      // The sign of a compound is kept only in its title. Cue names hold no '+' or '-', so such a
      // last character can only be the sign: the title AB+ of cues A and B is written (A)(B)+.
      const char last = compound.title.back();
      if (last == '+' || last == '-') text += last;
    }
    text += '\n';
  }
  for (const DesignGroup& group : design.groups) {
    text += group.name + ":";
    for (std::size_t p = 0; p < group.phases.size(); ++p) {
      const DesignPhase& phase = group.phases[p];
      text += p == 0 ? " " : " | ";
      if (phase.fixed) text += "fixed ";
      for (std::size_t t = 0; t < phase.trial_types.size(); ++t) {
        const DesignTrialType& trial = phase.trial_types[t];
        if (t > 0) text += '/';
        // The order is count, probe mark, cues, sign: five unreinforced probes of A come out as
        // 5?(A)-.
        text += std::to_string(trial.count);
        if (trial.probe) text += '?';
        for (const std::int32_t cue : trial.cues) text += CueText(design, cue);
        text += trial.reinforced ? '+' : '-';
      }
    }
    text += '\n';
  }
  return text;
}

// The same design, wherever it was written.
bool Same(const Design& a, const Design& b) {
  // Sizes are compared before any element, here and at each level below, so that the loops can
  // index `b` with the positions of `a`.
  if (a.name != b.name || a.cues != b.cues ||
      a.groups.size() != b.groups.size() ||
      a.report.has_value() != b.report.has_value() ||
      a.parameters.size() != b.parameters.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.parameters.size(); ++i) {
    // Exact comparison is right here: the value was written so as to read back to the same float,
    // and CheckDesign has ruled out not-a-number, which would differ from itself.
    if (a.parameters[i].parameter != b.parameters[i].parameter ||
        a.parameters[i].value != b.parameters[i].value) {
      return false;
    }
  }
  // Both have a report or neither does, by the test above, so `b.report` may be dereferenced too.
  if (a.report) {
    if (a.report->size() != b.report->size()) return false;
    for (std::size_t r = 0; r < a.report->size(); ++r) {
      if ((*a.report)[r].title != (*b.report)[r].title ||
          (*a.report)[r].cues != (*b.report)[r].cues) {
        return false;
      }
    }
  }
  for (std::size_t g = 0; g < a.groups.size(); ++g) {
    const DesignGroup& ga = a.groups[g];
    const DesignGroup& gb = b.groups[g];
    if (ga.name != gb.name || ga.phases.size() != gb.phases.size()) {
      return false;
    }
    for (std::size_t p = 0; p < ga.phases.size(); ++p) {
      const DesignPhase& pa = ga.phases[p];
      const DesignPhase& pb = gb.phases[p];
      if (pa.fixed != pb.fixed ||
          pa.trial_types.size() != pb.trial_types.size()) {
        return false;
      }
      for (std::size_t t = 0; t < pa.trial_types.size(); ++t) {
        const DesignTrialType& ta = pa.trial_types[t];
        const DesignTrialType& tb = pb.trial_types[t];
        if (ta.count != tb.count || ta.cues != tb.cues ||
            ta.reinforced != tb.reinforced || ta.probe != tb.probe) {
          return false;
        }
      }
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const DesignReadResult result = pkhsim::ReadDesign(text, "fuzz");
  if (const DesignError* error = std::get_if<DesignError>(&result)) {
    CheckErrorPosition(text, *error);
    return 0;
  }
  const Design& design = std::get<Design>(result);
  CheckDesign(design);
  // A design written out larger than the reader allows cannot read back.
  const std::string written = Written(design);
  if (written.size() > pkhsim::kMaxDesignBytes) return 0;
  // The default name differs from the first reading's, so a name lost in the writing would come
  // back as "other" and fail the comparison instead of matching by chance.
  const DesignReadResult again = pkhsim::ReadDesign(written, "other");
  const Design* reread = std::get_if<Design>(&again);
  Require(reread != nullptr && Same(design, *reread));
  return 0;
}
