// A program of its own on the installed library: runs the shipped design
// named on its command line and the design text of a file, at a seed, and
// writes every results file and the tidy CSV into a folder, as pkhsim-cli
// does.   consumer SHIPPED_NAME DESIGN_FILE SEED OUT_DIR
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <variant>

#include "pkhsim/design.h"
#include "pkhsim/run.h"
#include "pkhsim/texts.h"

void Write(const pkhsim::Design& design, int seed, const std::string& out) {
  pkhsim::RunOptions options;
  options.seed = seed;
  const pkhsim::LearningModel rules[] = {pkhsim::LearningModel::PKHPlus};
  for (const pkhsim::RuleResults& run : pkhsim::Run(
           design, pkhsim::WithDesignParameters(design, {}), rules, options)) {
    for (std::size_t g = 0; g < run.groups.size(); ++g) {
      std::ofstream(out + "/" +
                    ResultsFileName(run.params.model, run.groups[g].source))
          << ResultsFileText(run, g);
    }
    std::ofstream(out + "/" + TidyCsvName(run.params.model, design.name))
        << TidyCsvText(run, false);
  }
}

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const pkhsim::ShippedDesign* shipped = pkhsim::FindShippedDesign(argv[1]);
  if (shipped == nullptr) return 2;
  std::stringstream text;
  text << std::ifstream(argv[2]).rdbuf();
  for (const pkhsim::DesignReadResult& read :
       {pkhsim::ReadShippedDesign(*shipped),
        pkhsim::ReadDesign(text.str(), "mine")}) {
    if (const auto* error = std::get_if<pkhsim::DesignError>(&read)) {
      std::cerr << error->position.line << ":" << error->position.column << ": "
                << error->message << "\n";
      return 1;
    }
    Write(std::get<pkhsim::Design>(read), std::stoi(argv[3]), argv[4]);
  }
  return 0;
}
