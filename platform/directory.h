#ifndef PKHSIM_PLATFORM_DIRECTORY_H_
#define PKHSIM_PLATFORM_DIRECTORY_H_

// Making the folder a user names for a program's output.

#include <filesystem>
#include <system_error>

namespace pkhsim::platform {

// Makes the directory `path`, whose parent must exist, with the permissions
// the system gives a new directory under the process's umask (0777 less the
// umask). Returns the system's reason when it could not be made: "File
// exists" when something, even a dangling link, is there already, "No such
// file or directory" when its parent is missing; empty on success.
std::error_code MakeDirectory(const std::filesystem::path& path);

}  // namespace pkhsim::platform

#endif  // PKHSIM_PLATFORM_DIRECTORY_H_
