// The start of a small run built on the core alone, for comparison with
// pkhsim-cli (hyperfine): the built-in design with the window's starting
// parameters, SUBJECTS subjects from SEED, its four results files written
// into OUTDIR as the runner writes them, one set put in place together.
//   core_run OUTDIR SUBJECTS SEED

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "model/built_in_design.h"
#include "model/simulation.h"
#include "output/file_writer.h"
#include "output/results_file.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: core_run OUTDIR SUBJECTS SEED\n");
    return 2;
  }
  pkhsim::RunParameters params;
  params.subjects = std::atoi(argv[2]);
  pkhsim::RunOptions options;
  options.seed = std::atoi(argv[3]);
  pkhsim::ResultsOutput output;
  output.directory = argv[1];
  try {
    pkhsim::FileSet files;
    pkhsim::RunDesign(
        pkhsim::BuiltInDesign(), params,
        [&](const pkhsim::GroupResults& results) {
          pkhsim::WriteResultsFile(files, output, results);
        },
        options);
    files.Commit();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "core_run: %s\n", error.what());
    return 1;
  }
  return 0;
}
