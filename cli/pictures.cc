/*
 * Finds the picture module's entry function by symbol name and calls it for the function table.
 */
#include "cli/pictures.h"

#include "cli/runner_modules.h"

namespace pkhsim::cli {

const PictureFunctions& LoadPictureFunctions() {
  const auto entry = reinterpret_cast<PictureFunctionsEntry>(
      LoadRunnerModuleSymbol("pkhsim-pictures.so", kPictureFunctionsSymbol));
  return *entry();
}

}  // namespace pkhsim::cli
