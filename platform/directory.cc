/*
 * Calls mkdir once and hands a failure's errno back as an error code.
 */
#include "platform/directory.h"

#include <sys/stat.h>

#include <cerrno>

namespace pkhsim::platform {

std::error_code MakeDirectory(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return {};
  return {errno, std::generic_category()};
}

}  // namespace pkhsim::platform
