// The runner's fit module (pkhsim-fit.so): the fit command, whose searches
// need NLopt, loaded by the runner only to fit.

#include "cli/fit_command.h"

extern "C" __attribute__((visibility("default")))
pkhsim::cli::FitCommandFunction*
pkhsim_fit_command() {
  return &pkhsim::cli::FitCommand;
}
