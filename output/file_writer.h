#ifndef PKHSIM_OUTPUT_FILE_WRITER_H_
#define PKHSIM_OUTPUT_FILE_WRITER_H_

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pkhsim {

// A file that could not be written: which one, and the system's reason.
class FileWriteError : public std::runtime_error {
 public:
  FileWriteError(std::filesystem::path path, std::string reason);

  const std::filesystem::path& path() const { return path_; }
  const std::string& reason() const { return reason_; }

 private:
  std::filesystem::path path_;
  std::string reason_;
};

// Replaces the file at `path` with `contents`, all or nothing: the bytes go
// to a fresh temporary file beside it, which is renamed over `path` only
// once completely written. On failure the temporary file is removed, an
// earlier file at `path` is left as it was, and FileWriteError is thrown.
void WriteFileAtomically(const std::filesystem::path& path,
                         std::string_view contents);

}  // namespace pkhsim

#endif  // PKHSIM_OUTPUT_FILE_WRITER_H_
