// A fit of its own on the installed library: gamma and beta_e of a shipped
// design, both rules, fitted to a data file at a seed; writes fit.csv and
// fit-predictions.csv into a folder and prints the summary, as
// pkhsim-cli fit does.   fit_consumer SHIPPED_NAME DATA_FILE SEED OUT_DIR
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <variant>

#include "pkhsim/design.h"
#include "pkhsim/fit.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const pkhsim::ShippedDesign* shipped = pkhsim::FindShippedDesign(argv[1]);
  if (shipped == nullptr) return 2;
  pkhsim::fit::FitRequest request;
  request.design =
      std::get<pkhsim::Design>(pkhsim::ReadShippedDesign(*shipped));
  std::stringstream text;
  text << std::ifstream(argv[2]).rdbuf();
  try {
    request.data =
        pkhsim::fit::ParseObservedData(text.str(), argv[2], request.design);
  } catch (const pkhsim::fit::DataError& error) {
    std::cerr << error.file() << ":" << error.line() << ":" << error.column()
              << ": " << error.problem() << "\n";
    return 1;
  }
  request.params = pkhsim::WithDesignParameters(request.design, {});
  request.rules = {pkhsim::LearningModel::PKH, pkhsim::LearningModel::PKHPlus};
  for (const pkhsim::Parameter p :
       {pkhsim::Parameter::kGamma, pkhsim::Parameter::kBetaE}) {
    request.free.push_back({p, pkhsim::fit::DefaultBounds(p)});
  }
  request.max_evaluations = 200;
  request.seed = std::stoi(argv[3]);
  const pkhsim::fit::FitReport report = pkhsim::fit::Fit(request);
  std::cout << pkhsim::fit::FitSummaryText(request, report);
  const std::string out = argv[4];
  std::ofstream(out + "/fit.csv") << pkhsim::fit::FitTableCsv(report.fits);
  std::ofstream(out + "/fit-predictions.csv")
      << pkhsim::fit::PredictionsCsv(request.data, report.fits);
  return 0;
}
