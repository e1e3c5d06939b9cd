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
                              const StopFlag& stop) {
  const Design built_in = request.design ? Design{} : BuiltInDesign();
  const Design& design = request.design ? *request.design : built_in;
  const std::vector<LearningModel> models = RulesOf(request.rule);
  ExplorerResult result;
  result.runs.resize(models.size());
  for (std::size_t r = 0; r < models.size(); ++r) {
    result.runs[r].params = request.params;
    result.runs[r].params.model = models[r];
  }
  RunOptions options;
  options.seed = request.seed;
  options.execution.threads = request.threads;
  options.execution.stop = stop;
  options.execution.spread = request.spread;
  RunParameters params = request.params;
  // The rules' results come rule after rule, each group in order.
  std::size_t handed = 0;
  RunDesignForRules(
      design, params, models,
      [&](const ExperimentResults& results) {
        RuleRun& run = result.runs[handed / design.groups.size()];
        run.params = results.params;
        GroupRun group{results.design, results.curves, TableOfResults(results)};
        group.table.source = SourceOfGroup(results.design);
        run.groups.push_back(std::move(group));
        ++handed;
      },
      options);
  for (RuleRun& run : result.runs) run.params.seed = params.seed;
  return result;
}

}  // namespace pkhsim::explorer
