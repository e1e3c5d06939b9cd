// Speed of the explorer's redraw: from a parameter change to the finished
// curves of all four experiments (a run on every thread, tables ready to
// draw), drawing one experiment's tab at a typical window size, and the
// figure view painting it and following the pointer.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include "explorer/explorer_run.h"
#include "explorer/figure_view.h"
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

// CPU time of the whole process, all threads, in seconds.
double ProcessSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) +
           1e-6 * static_cast<double>(t.tv_usec);
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Also counts machine_ms: the CPU time of all the run's threads per run
// (spinning and waiting included), which the machine pays whatever the
// threads; against the same work on one thread (threads:1) it gives how
// far the run is from its ideal share.
void BM_ExplorerRun(benchmark::State& state) {
  ExplorerRequest request =
      Request(static_cast<std::int32_t>(state.range(0)),
              state.range(1) == 0 ? Rule::kPKH : Rule::kBoth);
  request.threads = static_cast<std::int32_t>(state.range(2));
  const double before = ProcessSeconds();
  for (auto _ : state) {
    benchmark::DoNotOptimize(RunForExplorer(request, {}));
  }
  state.counters["machine_ms"] = benchmark::Counter(
      1e3 * (ProcessSeconds() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ExplorerRun)
    ->ArgNames({"subjects", "both", "threads"})
    ->ArgsProduct({{20, 1000}, {0, 1}, {0, 1, 2, 4, 8}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The layers of one experiment's tab: one rule, or both rules and a pinned
// run (four layers of curves); the live run with `beta_e`.
class TabLayers {
 public:
  TabLayers(std::int32_t experiment, bool crowded, float beta_e = 0.01f) {
    ExplorerRequest live = Request(20, Rule::kBoth);
    live.params.beta_e = beta_e;
    live_ = RunForExplorer(live, {});
    ExplorerRequest other = Request(20, Rule::kBoth);
    other.params.beta_e = 0.03f;
    pinned_ = RunForExplorer(other, {});
    const auto e = static_cast<std::size_t>(experiment - 1);
    for (const RuleResults& run : pinned_.runs) {
      if (crowded) layers_.push_back({&run.groups[e], run.params.model, true});
    }
    for (const RuleResults& run : live_.runs) {
      if (crowded || layers_.empty()) {
        layers_.push_back({&run.groups[e], run.params.model, false});
      }
    }
  }
  const std::vector<plot::FigureLayer>& layers() const { return layers_; }

 private:
  ExplorerResult live_;
  ExplorerResult pinned_;
  std::vector<plot::FigureLayer> layers_;
};

// A tab of 1000 × 760 pixels (the figure at 0.625 of its full size).
void BM_DrawTab(benchmark::State& state) {
  const auto experiment = static_cast<std::int32_t>(state.range(0));
  const TabLayers tab(experiment, state.range(1) != 0);
  QImage image(1000, 760, QImage::Format_RGB32);
  for (auto _ : state) {
    const plot::ResultsFigure figure =
        plot::ResultsFigureOf(tab.layers(), experiment);
    QPainter p(&image);
    p.scale(0.625, 0.625);
    plot::DrawResultsFigure(p, QSize(1600, 1216), figure);
  }
}
BENCHMARK(BM_DrawTab)
    ->ArgNames({"experiment", "both_and_pinned"})
    ->ArgsProduct({{1, 2, 3, 4}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The figure view of that tab painting itself, as on every update.
void BM_PaintView(benchmark::State& state) {
  const auto experiment = static_cast<std::int32_t>(state.range(0));
  const TabLayers tab(experiment, state.range(1) != 0);
  FigureView view;
  view.resize(1000, 760);
  view.SetFigure(plot::ResultsFigureOf(tab.layers(), experiment));
  QImage image(view.size(), QImage::Format_RGB32);
  for (auto _ : state) view.render(&image);
}
BENCHMARK(BM_PaintView)
    ->ArgNames({"experiment", "both_and_pinned"})
    ->ArgsProduct({{1, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// A new run drawn in the view, as while a slider is dragged: two live runs
// a small step of beta_e apart in turn, over the same pinned run.
void BM_NewRunInView(benchmark::State& state) {
  const auto experiment = static_cast<std::int32_t>(state.range(0));
  const bool crowded = state.range(1) != 0;
  const TabLayers a(experiment, crowded, 0.01f);
  const TabLayers b(experiment, crowded, 0.0105f);
  const plot::ResultsFigure figures[2] = {
      plot::ResultsFigureOf(a.layers(), experiment),
      plot::ResultsFigureOf(b.layers(), experiment)};
  FigureView view;
  view.resize(1000, 760);
  QImage image(view.size(), QImage::Format_RGB32);
  std::size_t next = 0;
  for (auto _ : state) {
    view.SetFigure(figures[next]);
    view.render(&image);
    next = 1 - next;
  }
}
BENCHMARK(BM_NewRunInView)
    ->ArgNames({"experiment", "both_and_pinned"})
    ->ArgsProduct({{1, 2, 3, 4}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The pointer moving over the view's title, off the panels: what every
// mouse move costs before any curve is searched.
void BM_MoveOverView(benchmark::State& state) {
  const TabLayers tab(1, true);
  FigureView view;
  view.resize(1000, 760);
  view.SetFigure(plot::ResultsFigureOf(tab.layers(), 1));
  QImage image(view.size(), QImage::Format_RGB32);
  view.render(&image);  // lays the panels out
  const QPointF at(500, 20);
  for (auto _ : state) {
    QMouseEvent move(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &move);
  }
}
BENCHMARK(BM_MoveOverView)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pkhsim::explorer

#define PKHSIM_BENCH_APPLICATION QApplication
#include "bench/qt_bench_main.h"
