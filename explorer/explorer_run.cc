#include "explorer/explorer_run.h"

#include "model/built_in_design.h"
#include "output/results_file.h"

namespace pkhsim::explorer {
namespace {

// The rules a request runs, in order.
std::vector<LearningModel> RulesOf(Rule rule) {
  switch (rule) {
    case Rule::kPKH:
      return {LearningModel::PKH};
    case Rule::kPKHPlus:
      return {LearningModel::PKHPlus};
    case Rule::kBoth:
      break;
  }
  return {LearningModel::PKH, LearningModel::PKHPlus};
}

}  // namespace

ExplorerResult RunForExplorer(const ExplorerRequest& request,
                              std::stop_token stop) {
  const Design built_in = request.design ? Design{} : BuiltInDesign();
  const Design& design = request.design ? *request.design : built_in;
  ExplorerResult result;
  for (const LearningModel model : RulesOf(request.rule)) {
    RuleRun run;
    run.params = request.params;
    run.params.model = model;
    RunOptions options;
    options.seed = request.seed;
    options.execution.threads = 0;
    options.execution.stop = stop;
    options.execution.spread = request.spread;
    RunDesign(
        design, run.params,
        [&run](const ExperimentResults& results) {
          GroupRun group{results.design, results.curves,
                         TableOfResults(results)};
          group.table.source = SourceOfGroup(results.design);
          run.groups.push_back(std::move(group));
        },
        options);
    result.runs.push_back(std::move(run));
  }
  return result;
}

}  // namespace pkhsim::explorer
