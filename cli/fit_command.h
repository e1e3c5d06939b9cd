#ifndef PKHSIM_CLI_FIT_COMMAND_H_
#define PKHSIM_CLI_FIT_COMMAND_H_

#include <cstdint>
#include <optional>
#include <string>

#include "cli/interruption.h"
#include "cli/options.h"
#include "cli/picture_functions.h"
#include "design_files/design_choice.h"

namespace pkhsim::cli {

// `fit`: fits each rule asked for to the data and writes fit.csv,
// fit-predictions.csv, the best rule's results files (with
// `decimal_separator`, as a run writes them) and a picture of each group
// the data names; prints the fits and which rule AIC prefers. With
// --recover it fits data simulated at another seed instead and writes
// nothing. `chosen` is the design --design names, already read (none: the
// built-in design); `clock_state` seeds the drawing of a seed when none is
// given. Data that cannot be used is one line on stderr and exit status 2,
// before anything is written. `pictures`: the picture module, loaded (and
// painting started) unless --recover is given.
int FitCommand(const Options& options,
               const std::optional<design_files::ChosenDesign>& chosen,
               const Interruption& interruption, std::uint64_t clock_state,
               const std::string& decimal_separator,
               const PictureFunctions* pictures);

// FitCommand is built into the runner's fit module (pkhsim-fit.so), as its
// searches need NLopt: the module's entry point, of type FitCommandEntry,
// is named kFitCommandSymbol.
using FitCommandFunction = decltype(FitCommand);
inline constexpr char kFitCommandSymbol[] = "pkhsim_fit_command";
using FitCommandEntry = FitCommandFunction* (*)();

}  // namespace pkhsim::cli

#endif  // PKHSIM_CLI_FIT_COMMAND_H_
