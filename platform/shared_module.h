#ifndef PKHSIM_PLATFORM_SHARED_MODULE_H_
#define PKHSIM_PLATFORM_SHARED_MODULE_H_

#include <filesystem>
#include <stdexcept>

namespace pkhsim::platform {

// A shared module that could not be loaded, or lacks a symbol: what() names
// the file and the system's reason.
class SharedModuleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The folder of the running program's executable. Throws SharedModuleError
// when the system cannot tell.
std::filesystem::path ProgramFolder();

// Loads the shared module at `path` (its symbols bound at once and kept to
// itself; it stays loaded until the program ends) and returns the address
// of its `symbol`. Throws SharedModuleError.
void* LoadSharedModuleSymbol(const std::filesystem::path& path,
                             const char* symbol);

}  // namespace pkhsim::platform

#endif  // PKHSIM_PLATFORM_SHARED_MODULE_H_
