// Run (pkhsim/run.h): the engine's run of every rule, its groups handed
// over as the tables their results files hold.

#include "model/floating_point_contract.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "model/simulation.h"
#include "output/results_file.h"
#include "output/results_table.h"
#include "pkhsim/run.h"

namespace pkhsim {

std::vector<RuleResults> Run(const Design& design, const RunParameters& params,
                             std::span<const LearningModel> rules,
                             const RunOptions& options) {
  if (rules.empty()) throw std::invalid_argument("a run needs a rule");
  // Each rule is looked for among those before it. A repeated rule has to be refused: the search
  // by model below stops at the first match, so the later one's results would stay without groups.
  for (std::size_t i = 1; i < rules.size(); ++i) {
    if (std::find(rules.begin(), rules.begin() + static_cast<std::ptrdiff_t>(i),
                  rules[i]) != rules.begin() + static_cast<std::ptrdiff_t>(i)) {
      throw std::invalid_argument(std::string(LearningModelName(rules[i])) +
                                  " is given twice");
    }
  }
  RunParameters run = params;
  run.model = rules.front();
  std::vector<RuleResults> results(rules.size());
  RunDesignForRules(
      design, run, rules,
      [&](const GroupResults& group) {
        // The slot in `results` is the rule's position in `rules`, so results come back in the
        // order the rules were given, whatever order the groups arrive in.
        const auto r = static_cast<std::size_t>(
            std::find(rules.begin(), rules.end(), group.params.model) -
            rules.begin());
        ResultsTable table = TableOfResults(group);
        table.source = SourceOfGroup(group.design);
        results[r].groups.push_back(std::move(table));
      },
      options);
  // Filled in after the run rather than per group, so that a rule's results carry the design and
  // parameters even when no group was handed over.
  for (std::size_t r = 0; r < rules.size(); ++r) {
    results[r].design = design.name;
    results[r].params = run;
    results[r].params.model = rules[r];
  }
  return results;
}

}  // namespace pkhsim
