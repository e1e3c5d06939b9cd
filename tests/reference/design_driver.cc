// Runs a design as the runner would and writes its results files, for the
// comparison with the reference implementation (compare_with_reference.py
// --designs). Arguments as the reference takes them:
//   design_driver FILE OUTDIR SEED SUBJECTS MODEL GAMMA BETA_E BETA_I
//                 STARTALPHA LAMBDA [SEP]
// Exit status 2 with a message for a design or an argument it cannot use.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <variant>

#include "model/number_conversion.h"
#include "model/simulation.h"
#include "output/results_file.h"
#include "pkhsim/design.h"

namespace {

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "design_driver: %s\n", message.c_str());
  std::exit(2);
}

float Single(const char* text) {
  const std::optional<double> value = pkhsim::ParseDecimal(text);
  const std::optional<float> single =
      value ? pkhsim::NarrowToSingle(*value) : std::nullopt;
  if (!single) Fail(std::string("not a single-precision number: ") + text);
  return *single;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 11 && argc != 12) {
    Fail(
        "usage: FILE OUTDIR SEED SUBJECTS MODEL GAMMA BETA_E BETA_I "
        "STARTALPHA LAMBDA [SEP]");
  }
  const std::filesystem::path path = argv[1];
  std::ifstream file(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)),
                         std::istreambuf_iterator<char>());
  if (!file) Fail("cannot read " + path.string());
  pkhsim::DesignReadResult read =
      pkhsim::ReadDesign(text, path.stem().string());
  if (const auto* error = std::get_if<pkhsim::DesignError>(&read)) {
    Fail(path.string() + ":" + std::to_string(error->position.line) + ":" +
         std::to_string(error->position.column) + ": " + error->message);
  }

  pkhsim::RunParameters params;
  const std::string model = argv[5];
  if (model != "PKH" && model != "PKH+") Fail("no rule " + model);
  params.model = model == "PKH" ? pkhsim::LearningModel::PKH
                                : pkhsim::LearningModel::PKHPlus;
  params.gamma = Single(argv[6]);
  params.beta_e = Single(argv[7]);
  params.beta_i = Single(argv[8]);
  params.startalpha = Single(argv[9]);
  params.lambda = Single(argv[10]);
  const std::optional<std::int32_t> subjects =
      pkhsim::RoundToInt32(Single(argv[4]));
  if (!subjects) Fail(std::string("not a number of subjects: ") + argv[4]);
  params.subjects = *subjects;

  pkhsim::RunOptions options;
  options.seed = std::stoi(argv[3]);
  options.execution.threads = 0;
  pkhsim::ResultsOutput output;
  output.directory = argv[2];
  if (argc == 12) output.decimal_separator = argv[11];
  pkhsim::RunDesign(
      std::get<pkhsim::Design>(read), params,
      [&output](const pkhsim::GroupResults& results) {
        pkhsim::WriteResultsFile(output, results);
      },
      options);
  return 0;
}
