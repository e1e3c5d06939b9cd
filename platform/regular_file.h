#ifndef PKHSIM_PLATFORM_REGULAR_FILE_H_
#define PKHSIM_PLATFORM_REGULAR_FILE_H_

// Reading the files a user names: only regular files, so that a FIFO, a
// device or a directory is refused at once instead of blocking or reading
// without end.

#include <cstddef>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>

#include "platform/file_descriptor.h"

namespace pkhsim::platform {

// A file that could not be read. what() is the reason alone, without the
// path: the system's ("No such file or directory"), "not a regular file but
// a FIFO" (a directory, a character device, ...), or "larger than N bytes".
class ReadError : public std::runtime_error {
 public:
  enum class Problem { kSystem, kNotRegular, kTooLarge };

  ReadError(Problem problem, const std::string& reason)
      : std::runtime_error(reason), problem_(problem) {}

  Problem problem() const { return problem_; }

 private:
  Problem problem_;
};

// Opens the regular file at `path` for reading from its start. Never blocks
// (on a FIFO without a writer, say) and never takes a terminal as the
// process's own. Throws ReadError (kSystem, kNotRegular).
FileDescriptor OpenRegularFile(const std::filesystem::path& path);

// Reads up to buffer.size() bytes from `file`, through interruptions;
// returns how many, 0 at its end. Throws ReadError (kSystem).
std::size_t ReadSome(const FileDescriptor& file, std::span<char> buffer);

// The whole of the regular file at `path`, which must hold at most `limit`
// bytes; a file that grows past the limit while it is read is refused too.
// Throws ReadError.
std::string ReadRegularFile(const std::filesystem::path& path,
                            std::size_t limit);

}  // namespace pkhsim::platform

#endif  // PKHSIM_PLATFORM_REGULAR_FILE_H_
