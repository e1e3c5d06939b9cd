// Cost of one evaluation of a fit against a plain run of the same work:
// data of built-in experiment 2 (every block of its four cues) at 100
// subjects on all threads. An evaluation runs only that experiment (the
// others' draws skipped), reads the means the rows name and scores them;
// the plain run is RunExperiment of experiment 2 alone. Compare the
// medians of interleaved repetitions: fit_bench --benchmark_repetitions=15
// --benchmark_enable_random_interleaving=true
// --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <string>
#include <variant>
#include <vector>

#include "fit/fitter.h"
#include "fit/objective.h"
#include "fit/observed_data.h"
#include "model/built_in_design.h"
#include "model/simulation.h"
#include "pkhsim/design.h"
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

}  // namespace
}  // namespace pkhsim

BENCHMARK_MAIN();
