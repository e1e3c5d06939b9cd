#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

namespace pkhsim::platform {
namespace {

[[noreturn]] void FailWith(int error_number) {
  throw ReadError(ReadError::Problem::kSystem,
                  std::generic_category().message(error_number));
}

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

// The size the system gives for the open file.
std::uintmax_t SizeOf(const FileDescriptor& file) {
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) FailWith(errno);
  return static_cast<std::uintmax_t>(status.st_size);
}

}  // namespace

FileDescriptor OpenRegularFile(const std::filesystem::path& path) {
  // Not blocking: a FIFO with no writer must not hold the reader up before
  // it is refused as not a regular file.
  FileDescriptor file(
      ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.is_open()) FailWith(errno);
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) FailWith(errno);
  if (!S_ISREG(status.st_mode)) {
    throw ReadError(
        ReadError::Problem::kNotRegular,
        std::string("not a regular file but ") + KindOf(status.st_mode));
  }
  return file;
}

std::size_t ReadSome(const FileDescriptor& file, std::span<char> buffer) {
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) FailWith(errno);
  }
}

std::string ReadRegularFile(const std::filesystem::path& path,
                            std::size_t limit) {
  const FileDescriptor file = OpenRegularFile(path);
  const auto too_large = [limit] {
    throw ReadError(ReadError::Problem::kTooLarge,
                    "larger than " + std::to_string(limit) + " bytes");
  };
  const std::size_t expected = SizeOf(file);
  if (expected > limit) too_large();
  // Room for the size the file has now and one byte more, to see its end
  // (or that it grows while it is read), and never more than one byte past
  // the limit: a large limit costs nothing for a small file.
  std::string text(expected + 1, '\0');
  std::size_t size = 0;
  for (;;) {
    if (size == text.size()) {
      if (text.size() > limit) break;
      text.resize(std::min(limit + 1, 2 * text.size()));
    }
    const std::size_t got = ReadSome(file, std::span<char>(text).subspan(size));
    if (got == 0) break;
    size += got;
  }
  if (size > limit) too_large();
  text.resize(size);
  return text;
}

}  // namespace pkhsim::platform
