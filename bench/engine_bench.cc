// Speed of the engine: trials per second for each experiment and rule on
// one thread, against the plain loop doing the same work (the same
// arithmetic, shuffles and recording, without files); whole runs on 1 to
// all threads; the results-file writer.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "model/built_in_design.h"
#include "model/design.h"
#include "model/group_design.h"
#include "model/kernel_testing.h"
#include "model/simulation.h"
#include "model/subject_kernel.h"
#include "model/trial_rule.h"
#include "output/number_text.h"
#include "output/results_file.h"
#include "pkhsim/design.h"
#include "pkhsim/sweep.h"
#include "tests/support/built_in_group.h"
#include "tests/support/plain_experiment.h"

namespace pkhsim {
namespace {

constexpr int kSubjects = 256;

// Trials one subject meets over all four built-in experiments.
std::int64_t BuiltInTrialsPerSubject() {
  std::int64_t trials = 0;
  for (int e = 1; e <= kBuiltInGroupCount; ++e) {
    trials += TrialsPerSubjectOf(testing_support::BuiltInGroup(e));
  }
  return trials;
}

// Cues updated by one subject's trials: a trial of n cues updates n.
std::int64_t CueUpdatesPerSubject(const GroupDesign& group) {
  std::int64_t updates = 0;
  for (const GroupPhase& phase : group.phases) {
    std::int64_t block = 0;
    for (const GroupTrial& trial : phase.trials) {
      block += static_cast<std::int64_t>(trial.cues.size());
    }
    updates += block * phase.block_count;
  }
  return updates;
}

// 256 subjects of `group` simulated and folded into the sums by `which`
// on one thread; counts trials as items, and cue updates a second.
void SimulateGroup(benchmark::State& state, const GroupDesign& group,
                   const RunParameters& params, kernel::Kernel which) {
  if (which == kernel::Kernel::kVector &&
      kernel::FastestKernel() != kernel::Kernel::kVector) {
    state.SkipWithError("no vector kernel on this processor");
    return;
  }
  const kernel::PreparedGroup design = kernel::Prepare(group);
  for (auto _ : state) {
    BlockCurves curves(design.cue_count, design.row_count);
    kernel::SimulateAndFold(design, params, 4242, kSubjects, curves, which);
    benchmark::DoNotOptimize(curves);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(
      state.iterations() * kSubjects * TrialsPerSubjectOf(group)));
  state.counters["cue_updates"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kSubjects *
                                             CueUpdatesPerSubject(group)),
                         benchmark::Counter::kIsRate);
}

kernel::Kernel KernelOf(std::int64_t arg) {
  return arg == 0 ? kernel::Kernel::kScalar : kernel::Kernel::kVector;
}

// The kernel alone on one thread: the built-in design's groups, by the
// scalar kernel (the reference) and the vector one.
void BM_Kernel(benchmark::State& state) {
  const auto experiment = static_cast<std::int32_t>(state.range(0));
  RunParameters params;
  params.model =
      state.range(1) == 0 ? LearningModel::PKH : LearningModel::PKHPlus;
  SimulateGroup(
      state,
      BuildGroupDesign(BuiltInDesign(),
                       static_cast<std::size_t>(experiment - 1), params.lambda),
      params, KernelOf(state.range(2)));
}
BENCHMARK(BM_Kernel)
    ->ArgNames({"experiment", "plus", "vector"})
    ->ArgsProduct({{1, 2, 3, 4}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// A group of 20 cues trained in compounds of three and four (and tested in
// others): its cue updates a second against the built-in groups'.
constexpr std::string_view kWideDesign =
    "design: wide\n"
    "G: 200ABC+/200DEF-/100GHIJ+/100KLMN-/100OPQ+/100RST- | "
    "100ABCD+/100EFGH-/100IJK+/50LMN-/50OPQR+/50ST+/50AT-\n";

void BM_WideKernel(benchmark::State& state) {
  RunParameters params;
  params.model =
      state.range(0) == 0 ? LearningModel::PKH : LearningModel::PKHPlus;
  DesignReadResult read = ReadDesign(kWideDesign, "wide");
  SimulateGroup(state,
                BuildGroupDesign(std::get<Design>(read), 0, params.lambda),
                params, KernelOf(state.range(1)));
}
BENCHMARK(BM_WideKernel)
    ->ArgNames({"plus", "vector"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

void BM_PlainLoop(benchmark::State& state) {
  const int experiment = static_cast<int>(state.range(0));
  RunParameters params;
  params.subjects = kSubjects;
  RandomSource source(4242);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        testing_support::PlainExperiment(experiment, params, source));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(
      state.iterations() * kSubjects *
      TrialsPerSubjectOf(testing_support::BuiltInGroup(experiment))));
}
BENCHMARK(BM_PlainLoop)
    ->ArgName("experiment")
    ->DenseRange(1, 4)
    ->Unit(benchmark::kMillisecond);

// A whole run of all four experiments, results handed to a no-op handler.
void BM_Run(benchmark::State& state) {
  RunParameters params;
  params.subjects = static_cast<std::int32_t>(state.range(0));
  RunOptions options;
  options.seed = 7;
  options.execution.threads = static_cast<std::int32_t>(state.range(1));
  const std::int64_t trials = BuiltInTrialsPerSubject();
  for (auto _ : state) {
    RunDesign(
        BuiltInDesign(), params, [](const GroupResults&) {}, options);
  }
  state.SetItemsProcessed(
      static_cast<std::int64_t>(state.iterations() * params.subjects * trials));
}
BENCHMARK(BM_Run)
    ->ArgNames({"subjects", "threads"})
    ->ArgsProduct({{4000}, {1, 2, 4, 8, 15}})
    ->ArgsProduct({{100000}, {1, 0}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The scalar kernel's whole run on one thread, 20,000 subjects of the
// built-in design under PKH: the work the web page's module is measured on
// (web/bench.mjs), which has only that kernel.
void BM_ScalarRun(benchmark::State& state) {
  RunParameters params;
  params.subjects = 20000;
  RunOptions options;
  options.seed = 7;
  options.execution.threads = 1;
  options.execution.scalar_kernel = true;
  const std::int64_t trials = BuiltInTrialsPerSubject();
  for (auto _ : state) {
    RunDesign(
        BuiltInDesign(), params, [](const GroupResults&) {}, options);
  }
  state.SetItemsProcessed(
      static_cast<std::int64_t>(state.iterations() * params.subjects * trials));
}
BENCHMARK(BM_ScalarRun)->UseRealTime()->Unit(benchmark::kMillisecond);

// What the machine gives: as many single-threaded runs as it has hardware
// threads, side by side, each with its own sums (nothing shared, nothing
// waited for), 100,000 subjects in all. BM_Run on all threads is measured
// against it.
void BM_Capacity(benchmark::State& state) {
  const auto threads = static_cast<std::int32_t>(
      std::max(1u, std::thread::hardware_concurrency()));
  RunParameters params;
  params.subjects = 100000 / threads;
  const std::int64_t trials = BuiltInTrialsPerSubject();
  for (auto _ : state) {
    std::vector<std::jthread> runs;
    for (std::int32_t t = 0; t < threads; ++t) {
      runs.emplace_back([&params, t] {
        RunOptions options;
        options.seed = 1 + t;
        options.execution.threads = 1;
        RunParameters own = params;
        RunDesign(
            BuiltInDesign(), own, [](const GroupResults&) {}, options);
      });
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(
      state.iterations() * params.subjects * threads * trials));
  state.counters["threads"] = threads;
}
BENCHMARK(BM_Capacity)->UseRealTime()->Unit(benchmark::kMillisecond);

// The processors busy over the next `seconds`, from /proc/stat: those this
// program's benchmarks compete with.
double BusyProcessors(double seconds) {
  const auto read = [] {
    std::ifstream stat("/proc/stat");
    std::string cpu;
    stat >> cpu;
    std::array<double, 10> fields{};
    for (double& field : fields) stat >> field;
    const double idle = fields[3] + fields[4];
    return std::pair{std::accumulate(fields.begin(), fields.end(), 0.0) - idle,
                     std::accumulate(fields.begin(), fields.end(), 0.0)};
  };
  const auto [busy0, all0] = read();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const auto [busy1, all1] = read();
  return (busy1 - busy0) / (all1 - all0) *
         static_cast<double>(std::thread::hardware_concurrency());
}

// Busy loops in processes of their own, as other programs keep a shared
// machine busy, pinned to no processor: from their start to their end.
class BusyProcesses {
 public:
  explicit BusyProcesses(std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        std::atomic<std::uint64_t> spin{0};
        for (;;) spin.fetch_add(1, std::memory_order_relaxed);
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~BusyProcesses() {
    for (const pid_t pid : pids_) ::kill(pid, SIGKILL);
    for (const pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
  }
  BusyProcesses(const BusyProcesses&) = delete;
  BusyProcesses& operator=(const BusyProcesses&) = delete;

 private:
  std::vector<pid_t> pids_;
};

constexpr std::int32_t kBusySubjects = 200000;

// A run of the built-in experiments on a machine that `busy` processes
// keep busy besides whatever else runs: against BM_BusyCapacity with the
// same `busy`, measured in the same round (random interleaving).
// `other_busy` counts the processors busy before this benchmark's own.
void BM_BusyRun(benchmark::State& state) {
  const double other = BusyProcessors(0.2);
  const BusyProcesses busy(state.range(0));
  RunParameters params;
  params.subjects = kBusySubjects;
  RunOptions options;
  options.seed = 7;
  options.execution.threads = static_cast<std::int32_t>(state.range(1));
  for (auto _ : state) {
    RunDesign(
        BuiltInDesign(), params, [](const GroupResults&) {}, options);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(
      state.iterations() * params.subjects * BuiltInTrialsPerSubject()));
  state.counters["other_busy"] = other;
}
BENCHMARK(BM_BusyRun)
    ->ArgNames({"busy", "threads"})
    ->ArgsProduct({{0, 10}, {15, 8}})
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// What the machine gives beside `busy` busy processes: as many one-thread
// runs side by side as it has hardware threads, nothing shared, nothing
// waited for, kBusySubjects subjects in all.
void BM_BusyCapacity(benchmark::State& state) {
  const double other = BusyProcessors(0.2);
  const BusyProcesses busy(state.range(0));
  const auto threads = static_cast<std::int32_t>(
      std::max(1u, std::thread::hardware_concurrency()));
  RunParameters params;
  params.subjects = kBusySubjects / threads;
  for (auto _ : state) {
    std::vector<std::jthread> runs;
    for (std::int32_t t = 0; t < threads; ++t) {
      runs.emplace_back([&params, t] {
        RunOptions options;
        options.seed = 1 + t;
        options.execution.threads = 1;
        RunParameters own = params;
        RunDesign(
            BuiltInDesign(), own, [](const GroupResults&) {}, options);
      });
    }
  }
  state.SetItemsProcessed(
      static_cast<std::int64_t>(state.iterations() * params.subjects * threads *
                                BuiltInTrialsPerSubject()));
  state.counters["other_busy"] = other;
  state.counters["threads"] = threads;
}
BENCHMARK(BM_BusyCapacity)
    ->ArgName("busy")
    ->Arg(0)
    ->Arg(10)
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Each shipped design (argument: its index in ShippedDesigns(), the
// built-in design's file among them) at the window's starting entries, as
// many subjects as make about the 180 million trials of 7,500 subjects of
// the built-in design, results handed to a no-op handler: trials a second
// against the built-in design's, on one thread or all.
void BM_ShippedDesign(benchmark::State& state) {
  const ShippedDesign& shipped =
      ShippedDesigns()[static_cast<std::size_t>(state.range(0))];
  const Design design = std::get<Design>(ReadShippedDesign(shipped));
  std::int64_t trials = 0;
  for (const DesignGroup& group : design.groups) {
    trials += TrialsPerSubjectOf(group);
  }
  RunParameters params;
  params.subjects = static_cast<std::int32_t>(
      std::max<std::int64_t>(1, 180'480'000 / trials));
  RunOptions options;
  options.seed = 7;
  options.execution.threads = static_cast<std::int32_t>(state.range(1));
  for (auto _ : state) {
    RunDesign(
        design, params, [](const GroupResults&) {}, options);
  }
  state.SetItemsProcessed(
      static_cast<std::int64_t>(state.iterations() * params.subjects * trials));
  state.SetLabel(std::string(shipped.name));
}
BENCHMARK(BM_ShippedDesign)
    ->ArgNames({"design", "threads"})
    ->ArgsProduct({benchmark::CreateDenseRange(
                       0, static_cast<int>(ShippedDesigns().size()) - 1, 1),
                   {1, 0}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A sweep of 1,000 points of 20 subjects on all threads, each point's table
// rows formatted (every block, or each phase's last), handed over in order
// and dropped: against BM_Run with 100,000 subjects on all threads.
void BM_Sweep(benchmark::State& state) {
  std::array<sweep::Axis, sweep::kParameterCount> axes;
  const sweep::Grid defaults;
  for (std::size_t i = 0; i < sweep::kParameterCount; ++i) {
    axes[i] = defaults.axis(static_cast<sweep::Parameter>(i));
  }
  axes[0] = sweep::ParseAxis(sweep::Parameter::kGamma, "0.01:0.1:100");
  axes[1] = sweep::ParseAxis(sweep::Parameter::kBetaE, "log:0.001:0.1:10");
  const sweep::Grid grid({LearningModel::PKH}, axes);
  const auto blocks =
      state.range(0) == 0 ? sweep::Blocks::kAll : sweep::Blocks::kLast;
  const std::int64_t trials = BuiltInTrialsPerSubject();
  std::size_t bytes = 0;
  for (auto _ : state) {
    sweep::RunSweep(BuiltInDesign(), grid, 7, {1, grid.PointCount()}, blocks,
                    {}, [&bytes](const sweep::PointOutput& point) {
                      bytes += point.rows.size();
                    });
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(
      state.iterations() * grid.PointCount() * 20 * trials));
  state.counters["table_MB"] = static_cast<double>(bytes) /
                               static_cast<double>(state.iterations()) / 1e6;
}
BENCHMARK(BM_Sweep)
    ->ArgName("last_blocks_only")
    ->DenseRange(0, 1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The 17-digit text of a table's values: the values of a sweep's table
// (strengths and associabilities of a default run), written by
// WriteSeventeenDigits (argument 0) or by std::to_chars (argument 1).
void BM_SeventeenDigits(benchmark::State& state) {
  std::vector<double> values;
  RunOptions options;
  options.seed = 7;
  RunParameters params;
  RunDesign(
      BuiltInDesign(), params,
      [&values](const GroupResults& results) {
        const BlockCurves& curves = results.curves;
        for (std::int32_t row = 1; row <= curves.row_count(); ++row) {
          for (std::int32_t c = 1; c <= curves.cue_count(); ++c) {
            values.push_back(curves.v_net(c, row));
            values.push_back(curves.alpha(c, row));
          }
        }
      },
      options);
  const bool standard = state.range(0) == 1;
  char text[64];
  for (auto _ : state) {
    for (const double value : values) {
      char* end = standard ? std::to_chars(text, text + sizeof text, value,
                                           std::chars_format::general, 17)
                                 .ptr
                           : WriteSeventeenDigits(text, value);
      benchmark::DoNotOptimize(end);
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(
      static_cast<std::int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_SeventeenDigits)->ArgName("to_chars")->DenseRange(0, 1);

// The default run as the window makes it: 20 subjects, four files written.
void BM_DefaultRunWithFiles(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / "pkhsim-bench";
  std::filesystem::create_directories(dir);
  ResultsOutput output;
  output.directory = dir;
  RunOptions options;
  options.seed = 7;
  options.execution.threads = 0;
  for (auto _ : state) {
    RunParameters params;
    RunDesign(
        BuiltInDesign(), params,
        [&output](const GroupResults& r) { WriteResultsFile(output, r); },
        options);
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_DefaultRunWithFiles)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same with each file written plainly, without the temporary file, the
// rename and the flushes to disk: what the writer's safety costs a run.
void BM_DefaultRunWithPlainFiles(benchmark::State& state) {
  const auto dir =
      std::filesystem::temp_directory_path() / "pkhsim-bench-plain";
  std::filesystem::create_directories(dir);
  RunOptions options;
  options.seed = 7;
  options.execution.threads = 0;
  for (auto _ : state) {
    RunParameters params;
    RunDesign(
        BuiltInDesign(), params,
        [&dir](const GroupResults& r) {
          std::ofstream(dir / ResultsFileName(r.params.model, r.design),
                        std::ios::binary)
              << FormatResultsFile(r, ".");
        },
        options);
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_DefaultRunWithPlainFiles)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Formatting one experiment-1 file (312 rows of 23 numbers).
void BM_FormatResultsFile(benchmark::State& state) {
  RunParameters params;
  params.subjects = 20;
  params.seed = 7;
  RandomSource source(7);
  const BlockCurves curves =
      testing_support::RunBuiltInGroup(1, params, source);
  const GroupDesign group = BuildGroupDesign(BuiltInDesign(), 0, 1.0f);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = FormatResultsFile({1, params, group, curves}, ".");
    bytes += text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_FormatResultsFile)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pkhsim

BENCHMARK_MAIN();
