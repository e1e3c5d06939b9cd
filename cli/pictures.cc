/*
 * Finds the picture module on disk, resolves its one entry function and returns the table of
 * drawing functions which that entry function hands back.
 */
#include "cli/pictures.h"

#include <filesystem>
#include <system_error>

#include "platform/shared_module.h"

namespace pkhsim::cli {

const PictureFunctions& LoadPictureFunctions() {
  constexpr char kFile[] = "pkhsim-pictures.so";
  const std::filesystem::path folder = platform::ProgramFolder();
  std::filesystem::path module = folder / kFile;
  std::error_code reason;
  // This overload returns false instead of throwing, so a folder that cannot be examined also
  // leads to the installed place.
  if (!std::filesystem::exists(module, reason)) {
    module =
        (folder / PKHSIM_PICTURE_MODULE_FROM_BIN / kFile).lexically_normal();
  }
  const auto entry = reinterpret_cast<PictureFunctionsEntry>(
      platform::LoadSharedModuleSymbol(module, kPictureFunctionsSymbol));
  return *entry();
}

}  // namespace pkhsim::cli
