/*
 * Finds the running executable's folder and looks up symbols in modules loaded at run time, with
 * failures thrown as SharedModuleError.
 */
#include "platform/shared_module.h"

#include <dlfcn.h>

#include <string>
#include <system_error>

namespace pkhsim::platform {

std::filesystem::path ProgramFolder() {
  std::error_code reason;
  const std::filesystem::path program =
      std::filesystem::read_symlink("/proc/self/exe", reason);
  if (reason) {
    throw SharedModuleError("cannot find the running program: " +
                            reason.message());
  }
  return program.parent_path();
}

void* LoadSharedModuleSymbol(const std::filesystem::path& path,
                             const char* symbol) {
  // Never closed: what the module made (a function, a deleter) may be used
  // until the program ends.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    // Read once into a variable, since dlerror clears its message as it returns it.
    const char* why = dlerror();
    throw SharedModuleError("cannot load \"" + path.string() +
                            "\": " + (why ? why : "unknown reason"));
  }
  // Clears any earlier error, so that the message read below belongs to this lookup. It is null
  // for a symbol whose address is itself null, which is refused too.
  dlerror();
  void* address = dlsym(module, symbol);
  if (address == nullptr) {
    const char* why = dlerror();
    throw SharedModuleError("\"" + path.string() + "\" has no " + symbol +
                            (why ? std::string(": ") + why : std::string()));
  }
  return address;
}

}  // namespace pkhsim::platform
