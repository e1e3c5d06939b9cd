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

#include "fit/fitter.h"
#include "fit/objective.h"
#include "fit/observed_data.h"
#include "model/built_in_design.h"
#include "model/simulation.h"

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
    benchmark::DoNotOptimize(RunExperiment(2, params, source, execution));
  }
  state.counters["runs"] = benchmark::Counter(
      static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainRun)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace pkhsim

BENCHMARK_MAIN();
