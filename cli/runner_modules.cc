/*
 * Resolves a module file beside the program or, when nothing is found there, under the install
 * folder, then hands the path to the platform loader.
 */
#include "cli/runner_modules.h"

#include <filesystem>
#include <system_error>

#include "platform/shared_module.h"

namespace pkhsim::cli {

void* LoadRunnerModuleSymbol(const char* file, const char* symbol) {
  const std::filesystem::path folder = platform::ProgramFolder();
  std::filesystem::path module = folder / file;
  std::error_code reason;
  if (!std::filesystem::exists(module, reason)) {
    module = (folder / PKHSIM_MODULES_FROM_BIN / file).lexically_normal();
  }
  return platform::LoadSharedModuleSymbol(module, symbol);
}

}  // namespace pkhsim::cli
