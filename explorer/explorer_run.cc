#include "explorer/explorer_run.h"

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
  ExplorerResult result;
  for (const LearningModel model : RulesOf(request.rule)) {
    RuleRun run;
    run.params = request.params;
    run.params.model = model;
    RunOptions options;
    options.seed = request.seed;
    options.execution.threads = 0;
    options.execution.stop = stop;
    RunSimulation(
        run.params,
        [&run](const ExperimentResults& results) {
          const auto e = static_cast<std::size_t>(results.experiment - 1);
          run.curves[e] = results.curves;
          run.tables[e] = TableOfResults(results);
        },
        options);
    result.runs.push_back(std::move(run));
  }
  return result;
}

}  // namespace pkhsim::explorer
