// The core's main paths without the runner, their bytes written to files,
// so that two builds of the core can be compared: one with other compiler
// flags (flag_independence_test.py), Emscripten's (emscripten_test.sh).
//   core_driver results OUTDIR SEED [DESIGN_FILE]
//     every group's results file for both rules from SEED, named as the
//     runner names them: the built-in design's, or the file's, with the
//     runner's default parameters and '.' as decimal separator
//   core_driver sweep FILE SEED [DESIGN_FILE]
//     the tidy table of a small grid: both rules, two values of gamma and
//     of beta_e, 30 subjects
// On one thread. The files are written with the C++ library alone, so that
// the driver needs nothing of the system but files.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pkhsim/design.h"
#include "pkhsim/run.h"
#include "pkhsim/sweep.h"
#include "pkhsim/texts.h"

namespace {

using namespace pkhsim;

void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  file.close();
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

Design DesignOf(int argc, char** argv) {
  if (argc < 5) return BuiltInDesign();
  const std::filesystem::path path = argv[4];
  std::ifstream file(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)),
                         std::istreambuf_iterator<char>());
  if (!file) throw std::runtime_error("cannot read " + path.string());
  DesignReadResult read = ReadDesign(text, path.stem().string());
  if (const auto* error = std::get_if<DesignError>(&read)) {
    throw std::runtime_error(path.string() + ":" +
                             std::to_string(error->position.line) + ": " +
                             error->message);
  }
  return std::get<Design>(std::move(read));
}

void WriteResults(const Design& design, const std::filesystem::path& out,
                  std::int32_t seed) {
  const std::array models = {LearningModel::PKH, LearningModel::PKHPlus};
  RunOptions options;
  options.seed = seed;
  for (const RuleResults& run : Run(design, RunParameters{}, models, options)) {
    for (std::size_t g = 0; g < run.groups.size(); ++g) {
      WriteBytes(out / ResultsFileName(run.params.model, run.groups[g].source),
                 ResultsFileText(run, g));
    }
  }
}

void WriteSweep(const Design& design, const std::filesystem::path& out,
                std::int32_t seed) {
  const sweep::Grid defaults;
  std::array<sweep::Axis, kParameterCount> axes;
  for (std::size_t p = 0; p < kParameterCount; ++p) {
    axes[p] = defaults.axis(static_cast<Parameter>(p));
  }
  axes[static_cast<std::size_t>(Parameter::kGamma)] =
      sweep::ParseAxis(Parameter::kGamma, "0.01,0.3");
  axes[static_cast<std::size_t>(Parameter::kBetaE)] =
      sweep::ParseAxis(Parameter::kBetaE, "0.05,0.2");
  axes[static_cast<std::size_t>(Parameter::kSubjects)] =
      sweep::ParseAxis(Parameter::kSubjects, "30");
  const sweep::Grid grid({LearningModel::PKH, LearningModel::PKHPlus}, axes);
  sweep::SweepExecution execution;
  execution.threads = 1;
  WriteBytes(out,
             sweep::TableHeader() +
                 sweep::SweepRows(design, grid, seed, {1, grid.PointCount()},
                                  sweep::Blocks::kAll, execution));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (argc < 4 || argc > 5 || (command != "results" && command != "sweep")) {
    std::fprintf(stderr,
                 "usage: core_driver results OUTDIR SEED [DESIGN_FILE]\n"
                 "       core_driver sweep FILE SEED [DESIGN_FILE]\n");
    return 2;
  }
  try {
    const Design design = DesignOf(argc, argv);
    const auto seed = static_cast<std::int32_t>(std::atoi(argv[3]));
    if (command == "results") {
      WriteResults(design, argv[2], seed);
    } else {
      WriteSweep(design, argv[2], seed);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "core_driver: %s\n", error.what());
    return 1;
  }
  return 0;
}
