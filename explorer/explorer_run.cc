/*
 * Turns an explorer request into one Run call, with the chosen rules in a fixed order and a
 * fallback to the built-in design.
 */
#include "explorer/explorer_run.h"

#include "model/built_in_design.h"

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
  // Filled only when the request has no design; design then refers to this local, which must
  // outlive the Run call.
  const Design built_in = request.design ? Design{} : BuiltInDesign();
  const Design& design = request.design ? *request.design : built_in;
  const std::vector<LearningModel> models = RulesOf(request.rule);
  RunOptions options;
  options.seed = request.seed;
  options.execution.threads = request.threads;
  options.execution.stop = stop;
  options.execution.spread = request.spread;
  return {Run(design, request.params, models, options)};
}

}  // namespace pkhsim::explorer
