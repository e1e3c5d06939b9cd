// Cost of one evaluation of a fit against a plain run of the same work:
// data of built-in experiment 2 (every block of its four cues) at 100
// subjects on all threads. An evaluation runs only that experiment (the
// others' draws skipped), reads the means the rows name and scores them;
// the plain run is RunExperiment of experiment 2 alone. Compare the
// medians of interleaved repetitions: fit_bench --benchmark_repetitions=15
// --benchmark_enable_random_interleaving=true
// --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "fit/fitter.h"
#include "fit/objective.h"
#include "fit/observed_data.h"
#include "model/built_in_design.h"
#include "model/simulation.h"
#include "pkhsim/design.h"
#include "pkhsim/fit.h"
#include "tests/support/built_in_group.h"

namespace pkhsim {
namespace {

constexpr int kSubjects = 100;

RunParameters Params() {
  RunParameters params;
  params.subjects = kSubjects;
  return params;
}

// Every block of experiment 2's cues, each value 0.
fit::ObservedData ExperimentTwoData(const Design& design) {
  std::string text = "experiment,block,cue,value\n";
  for (int block = 1; block <= 160; ++block) {
    for (const char* cue : {"A", "B", "X", "Y"}) {
      text += "2," + std::to_string(block) + "," + cue + ",0\n";
    }
  }
  return fit::ParseObservedData(text, "bench", design);
}

void BM_FitEvaluation(benchmark::State& state) {
  const Design design = BuiltInDesign();
  const fit::ObservedData data = ExperimentTwoData(design);
  ExecutionOptions execution;
  execution.threads = 0;
  const RunParameters params = Params();
  for (auto _ : state) {
    const std::vector<double> v =
        fit::PredictNet(design, data, params, 7, execution);
    benchmark::DoNotOptimize(
        fit::FitResponse(fit::Response::kIdentity, v, data.rows).sse);
  }
  state.counters["evaluations"] = benchmark::Counter(
      static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FitEvaluation)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainRun(benchmark::State& state) {
  ExecutionOptions execution;
  execution.threads = 0;
  const RunParameters params = Params();
  for (auto _ : state) {
    RandomSource source(7);
    benchmark::DoNotOptimize(
        testing_support::RunBuiltInGroup(2, params, source, execution));
  }
  state.counters["runs"] = benchmark::Counter(
      static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainRun)->Unit(benchmark::kMillisecond)->UseRealTime();

// Large data: a design of one group, 16,000 blocks of three trial types
// over 46 cues, and an observation of every cue in every block (736,000
// rows, 15 MB of CSV). An evaluation should cost what the run costs, the
// rows read through small indices; BM_ReadLargeData is the reading alone.
// fit_bench --benchmark_filter=Large --benchmark_repetitions=9
// --benchmark_enable_random_interleaving=true
// --benchmark_report_aggregates_only=true
constexpr int kLargeBlocks = 16000;

const Design& LargeDesign() {
  static const Design design = [] {
    std::string cues;
    for (char c = 'A'; c <= 'Z'; ++c) cues += c;
    for (char c = 'a'; c <= 't'; ++c) cues += c;
    const std::string blocks = std::to_string(kLargeBlocks);
    std::string text = "design: Large\ncues:";
    for (const char cue : cues) text += std::string(" ") + cue;
    text += "\nG: " + blocks + cues.substr(0, 16) + "+/" + blocks +
            cues.substr(16, 16) + "-/" + blocks + cues.substr(32) + "+\n";
    return std::get<Design>(ReadDesign(text, "Large"));
  }();
  return design;
}

const std::string& LargeDataText() {
  static const std::string text = [] {
    std::string csv = "experiment,block,cue,value,sem\n";
    for (int block = 1; block <= kLargeBlocks; ++block) {
      for (const std::string& cue : LargeDesign().cues) {
        csv += "G," + std::to_string(block) + "," + cue + ",0.5,0.05\n";
      }
    }
    return csv;
  }();
  return text;
}

void BM_ReadLargeData(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        fit::ParseObservedData(LargeDataText(), "bench", LargeDesign()));
  }
}
BENCHMARK(BM_ReadLargeData)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LargeDataEvaluation(benchmark::State& state) {
  const fit::ObservedData data =
      fit::ParseObservedData(LargeDataText(), "bench", LargeDesign());
  ExecutionOptions execution;
  execution.threads = 0;
  const RunParameters params = Params();
  for (auto _ : state) {
    const std::vector<double> v =
        fit::PredictNet(LargeDesign(), data, params, 7, execution);
    benchmark::DoNotOptimize(
        fit::FitResponse(fit::Response::kIdentity, v, data.rows).sse);
  }
}
BENCHMARK(BM_LargeDataEvaluation)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LargeDesignRun(benchmark::State& state) {
  ExecutionOptions execution;
  execution.threads = 0;
  for (auto _ : state) {
    RunParameters params = Params();
    RunOptions options;
    options.seed = 7;
    options.execution = execution;
    RunDesign(
        LargeDesign(), params,
        [](const GroupResults& results) { benchmark::DoNotOptimize(results); },
        options);
  }
}
BENCHMARK(BM_LargeDesignRun)->Unit(benchmark::kMillisecond)->UseRealTime();

// Whole fits through the core's Fit, as `pkhsim-cli fit` makes them: three
// free parameters (gamma, beta_e, beta_i), 8 starts and 2000 evaluations a
// rule, to data of every block of experiment 2's cues simulated at other
// parameters, with a little noise. Against BM_FitCapacity, the machine's
// capacity in the same run: as many one-thread fits side by side, nothing
// shared, as there are hardware threads (the time is that of one of them).
// fit_bench --benchmark_filter='WholeFit|FitCapacity'
// --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// --benchmark_report_aggregates_only=true
fit::FitRequest WholeFitRequest(std::int32_t subjects, std::int32_t rules) {
  fit::FitRequest request;
  request.design = BuiltInDesign();
  request.data = ExperimentTwoData(request.design);
  RunParameters truth = Params();
  truth.gamma = 0.05f;
  truth.beta_e = 0.02f;
  const std::vector<double> v =
      fit::PredictNet(request.design, request.data, truth, 3, {});
  for (std::size_t i = 0; i < v.size(); ++i) {
    request.data.rows[i].value = v[i] + 0.01 * std::sin(static_cast<double>(i));
  }
  request.params.subjects = subjects;
  request.rules = {LearningModel::PKHPlus};
  if (rules == 2) request.rules = {LearningModel::PKH, LearningModel::PKHPlus};
  request.free = {{Parameter::kGamma, fit::DefaultBounds(Parameter::kGamma)},
                  {Parameter::kBetaE, fit::DefaultBounds(Parameter::kBetaE)},
                  {Parameter::kBetaI, fit::DefaultBounds(Parameter::kBetaI)}};
  request.seed = 7;
  return request;
}

void BM_WholeFit(benchmark::State& state) {
  fit::FitRequest request =
      WholeFitRequest(static_cast<std::int32_t>(state.range(0)),
                      static_cast<std::int32_t>(state.range(1)));
  request.threads = static_cast<std::int32_t>(state.range(2));
  for (auto _ : state) benchmark::DoNotOptimize(fit::Fit(request));
}
BENCHMARK(BM_WholeFit)
    ->ArgNames({"subjects", "rules", "threads"})
    ->Args({100, 1, 1})
    ->Args({100, 1, 0})
    ->Args({1000, 2, 1})
    ->Args({1000, 2, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_FitCapacity(benchmark::State& state) {
  fit::FitRequest request =
      WholeFitRequest(static_cast<std::int32_t>(state.range(0)),
                      static_cast<std::int32_t>(state.range(1)));
  request.threads = 1;
  const std::int32_t side_by_side = ResolveThreads(0);
  for (auto _ : state) {
    std::vector<std::thread> fits;
    for (std::int32_t t = 0; t < side_by_side; ++t) {
      fits.emplace_back(
          [&request] { benchmark::DoNotOptimize(fit::Fit(request)); });
    }
    for (std::thread& fit : fits) fit.join();
  }
}
BENCHMARK(BM_FitCapacity)
    ->ArgNames({"subjects", "rules"})
    ->Args({100, 1})
    ->Args({1000, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace pkhsim

BENCHMARK_MAIN();
