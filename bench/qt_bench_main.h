#ifndef PKHSIM_BENCH_QT_BENCH_MAIN_H_
#define PKHSIM_BENCH_QT_BENCH_MAIN_H_

// main() for benchmarks that paint: a QGuiApplication on the offscreen
// platform, then Google Benchmark. A benchmark of widgets defines
// PKHSIM_BENCH_APPLICATION as QApplication (and includes it) first.

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#ifndef PKHSIM_BENCH_APPLICATION
#define PKHSIM_BENCH_APPLICATION QGuiApplication
#endif

int main(int argc, char** argv) {
  int qt_argc = 3;
  char name[] = "bench";
  char option[] = "-platform";
  char platform[] = "offscreen";
  char* qt_argv[] = {name, option, platform, nullptr};
  PKHSIM_BENCH_APPLICATION app(qt_argc, qt_argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

#endif  // PKHSIM_BENCH_QT_BENCH_MAIN_H_
