// Speed of the explorer's redraw: from a parameter change to the finished
// curves of all four experiments (a run on every thread, tables ready to
// draw), and drawing one experiment's tab at a typical window size.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "explorer/explorer_run.h"
#include "plot/results_plot.h"

namespace pkhsim::explorer {
namespace {

ExplorerRequest Request(std::int32_t subjects, Rule rule) {
  ExplorerRequest request;
  request.params.subjects = subjects;
  request.rule = rule;
  request.seed = 7;
  return request;
}

void BM_ExplorerRun(benchmark::State& state) {
  const ExplorerRequest request =
      Request(static_cast<std::int32_t>(state.range(0)),
              state.range(1) == 0 ? Rule::kPKH : Rule::kBoth);
  for (auto _ : state) {
    benchmark::DoNotOptimize(RunForExplorer(request, {}));
  }
}
BENCHMARK(BM_ExplorerRun)
    ->ArgNames({"subjects", "both"})
    ->ArgsProduct({{20, 1000}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A tab of 1000 × 760 pixels (the figure at 0.625 of its full size): one
// rule, or both rules and a pinned run (four layers of curves).
void BM_DrawTab(benchmark::State& state) {
  const auto experiment = static_cast<std::int32_t>(state.range(0));
  const bool crowded = state.range(1) != 0;
  const ExplorerResult live = RunForExplorer(Request(20, Rule::kBoth), {});
  ExplorerRequest other = Request(20, Rule::kBoth);
  other.params.beta_e = 0.03f;
  const ExplorerResult pinned = RunForExplorer(other, {});
  const auto e = static_cast<std::size_t>(experiment - 1);
  std::vector<plot::FigureLayer> layers;
  for (const RuleRun& run : pinned.runs) {
    if (crowded) layers.push_back({&run.tables[e], run.params.model, true});
  }
  for (const RuleRun& run : live.runs) {
    if (crowded || layers.empty()) {
      layers.push_back({&run.tables[e], run.params.model, false});
    }
  }
  QImage image(1000, 760, QImage::Format_RGB32);
  for (auto _ : state) {
    const plot::ResultsFigure figure =
        plot::ResultsFigureOf(layers, experiment);
    QPainter p(&image);
    p.scale(0.625, 0.625);
    plot::DrawResultsFigure(p, QSize(1600, 1216), figure);
  }
}
BENCHMARK(BM_DrawTab)
    ->ArgNames({"experiment", "both_and_pinned"})
    ->ArgsProduct({{1, 2, 3, 4}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pkhsim::explorer

#include "bench/qt_bench_main.h"
