#include "output/file_writer.h"

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

namespace pkhsim {
namespace {

std::string ReasonOf(int error_number) {
  return std::generic_category().message(error_number);
}

// Creates a temporary file beside `path` that did not exist before, so that
// two runs writing into one directory never share one.
std::FILE* CreateTemporaryBeside(const std::filesystem::path& path,
                                 std::filesystem::path& temporary) {
  std::string stem = ".";
  stem += path.filename().string();
  stem += ".tmp";
  for (int attempt = 0;; ++attempt) {
    temporary = path.parent_path() / (stem + std::to_string(attempt));
    errno = 0;
    // "x": fail rather than open a file that is already there.
    if (std::FILE* file = std::fopen(temporary.c_str(), "wbx")) return file;
    if (errno != EEXIST || attempt == 999) {
      throw FileWriteError(path, ReasonOf(errno != 0 ? errno : EIO));
    }
  }
}

}  // namespace

FileWriteError::FileWriteError(std::filesystem::path path, std::string reason)
    : std::runtime_error("cannot write \"" + path.string() + "\": " + reason),
      path_(std::move(path)),
      reason_(std::move(reason)) {}

void WriteFileAtomically(const std::filesystem::path& path,
                         std::string_view contents) {
  std::filesystem::path temporary;
  std::FILE* file = CreateTemporaryBeside(path, temporary);

  // Only a failed call's errno is meaningful; successful ones may set it.
  int error_number = 0;
  errno = 0;
  if (std::fwrite(contents.data(), 1, contents.size(), file) !=
          contents.size() ||
      std::fflush(file) != 0) {
    error_number = errno != 0 ? errno : EIO;
  }
  errno = 0;
  if (std::fclose(file) != 0 && error_number == 0) {
    error_number = errno != 0 ? errno : EIO;
  }
  if (error_number != 0) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw FileWriteError(path, ReasonOf(error_number));
  }

  std::error_code renamed;
  std::filesystem::rename(temporary, path, renamed);
  if (renamed) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw FileWriteError(path, renamed.message());
  }
}

}  // namespace pkhsim
