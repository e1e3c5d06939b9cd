// Speed of the pictures: a run's results file, and the largest file the
// reader accepts with as many rows as fit in it (the most points a picture
// can be asked to draw); a sweep's picture with the most it keeps.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <array>
#include <cstdint>
#include <string>

#include "model/built_in_design.h"
#include "model/group_design.h"
#include "model/simulation.h"
#include "output/results_file.h"
#include "output/results_reader.h"
#include "pkhsim/sweep.h"
#include "plot/results_plot.h"
#include "plot/sweep_plot.h"
#include "sweep/plot_data.h"
#include "tests/support/built_in_group.h"

namespace pkhsim {
namespace {

// Experiment 1 of a default run, as its file holds it.
ResultsTable DefaultExperiment1() {
  RunParameters params;
  params.seed = 7;
  RandomSource source(7);
  const BlockCurves curves =
      testing_support::RunBuiltInGroup(1, params, source);
  const GroupDesign group = BuildGroupDesign(BuiltInDesign(), 0, 1.0f);
  return ParseResultsFile(FormatResultsFile({1, params, group, curves}, "."));
}

// One cue and one compound of values jumping about, and `rows` rows or
// as many as the reader's size limit allows.
ResultsTable JaggedFile(int rows) {
  std::string text =
      "seed\t1\r\ngamma\t0.01\r\nbeta_e\t0.01\r\nbeta_i\t0.01\r\n"
      "startalpha\t0.5\r\nlambda\t1\r\nsubjects\t1\r\n\r\n\r\n"
      "\tA v_net\t\tA alpha\t\tA+\r";
  for (int row = 1; row <= rows; ++row) {
    const std::string v = std::to_string((row * 7919 % 1000) / 1000.0);
    const std::string line =
        std::to_string(row) + "\t" + v + "\t\t" + v + "\t\t" + v + "\r";
    if (text.size() + line.size() > LargestResultsFileSize()) break;
    text += line;
  }
  return ParseResultsFile(text);
}

void BM_PlotDefaultExperiment1(benchmark::State& state) {
  const ResultsTable table = DefaultExperiment1();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        plot::RenderResultsPlot(table, {LearningModel::PKH, 1}));
  }
}
BENCHMARK(BM_PlotDefaultExperiment1)->Unit(benchmark::kMillisecond);

void BM_PlotLargestAcceptedFile(benchmark::State& state) {
  const ResultsTable table = JaggedFile(1 << 30);
  for (auto _ : state) {
    benchmark::DoNotOptimize(plot::RenderResultsPlot(table, {}));
  }
  state.counters["rows"] = table.rows;
}
BENCHMARK(BM_PlotLargestAcceptedFile)->Unit(benchmark::kMillisecond);

// Jagged rows, half as many as the panels have pixel columns: the most drawn as
// lines.
void BM_PlotJaggedLines(benchmark::State& state) {
  const ResultsTable table = JaggedFile(640);
  for (auto _ : state) {
    benchmark::DoNotOptimize(plot::RenderResultsPlot(table, {}));
  }
}
BENCHMARK(BM_PlotJaggedLines)->Unit(benchmark::kMillisecond);

// Experiment 2 of a sweep of both rules over 3000 gammas and 100 beta_e:
// all the x values and lines PlotData keeps, of values jumping about.
void BM_SweepPictureFullest(benchmark::State& state) {
  sweep::Grid defaults;
  std::array<sweep::Axis, sweep::kParameterCount> axes;
  for (std::size_t i = 0; i < sweep::kParameterCount; ++i) {
    axes[i] = defaults.axis(static_cast<sweep::Parameter>(i));
  }
  axes[0] = sweep::ParseAxis(sweep::Parameter::kGamma, "0.001:1:3000");
  axes[1] = sweep::ParseAxis(sweep::Parameter::kBetaE, "log:0.001:0.1:100");
  const sweep::Grid grid({LearningModel::PKH, LearningModel::PKHPlus}, axes);
  sweep::PlotData data(grid);
  for (std::uint64_t point = 1; point <= grid.PointCount(); ++point) {
    sweep::PointOutput out;
    out.point = point;
    for (const sweep::PlotGroup& group : data.groups()) {
      out.final_compounds.emplace_back(
          group.compounds.size(), static_cast<double>(point * 7919 % 1000));
    }
    data.Add(out);
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(plot::RenderSweepPlot(data, 2, 7));
  }
}
BENCHMARK(BM_SweepPictureFullest)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pkhsim

#include "bench/qt_bench_main.h"
#include "model/built_in_design.h"
#include "model/group_design.h"
