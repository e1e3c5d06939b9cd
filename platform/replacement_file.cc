#include "platform/replacement_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <system_error>

namespace pkhsim::platform {
namespace {

// As the system counts links in a path before giving up.
constexpr int kMaxLinkHops = 40;
// Writeback of the file is started each time this many bytes have been
// written since it was last started, so that Commit's flush finds most of a
// large file on its way to the disk already and waits only for the rest.
constexpr std::uint64_t kWritebackBytes = std::uint64_t{8} << 20;
constexpr int kMaxNameAttempts = 100;

[[noreturn]] void Throw(int error_number) {
  throw std::system_error(error_number, std::generic_category());
}

// The path a write to `path` lands on: `path` with every symbolic link at
// its end followed, the way opening it for writing would follow them. The
// target need not exist (a dangling link is written through too).
std::filesystem::path FinalTarget(const std::filesystem::path& path) {
  std::filesystem::path current = path;
  for (int hops = 0;; ++hops) {
    struct stat status {};
    if (::lstat(current.c_str(), &status) != 0) {
      if (errno == ENOENT) return current;
      Throw(errno);
    }
    if (!S_ISLNK(status.st_mode)) return current;
    if (hops == kMaxLinkHops) Throw(ELOOP);
    std::string target(static_cast<std::size_t>(status.st_size) + 256, '\0');
    const ssize_t length =
        ::readlink(current.c_str(), target.data(), target.size());
    if (length < 0) Throw(errno);
    target.resize(static_cast<std::size_t>(length));
    const std::filesystem::path next(target);
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
}

// Eight characters drawn from the system's entropy, for a name no earlier
// run can have left behind with any real chance.
std::string RandomSuffix(int attempt) {
  constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) !=
      static_cast<ssize_t>(sizeof bits)) {
    // No entropy yet: the clock and the process tell runs apart well enough,
    // as a clash only costs another attempt.
    bits = static_cast<std::uint64_t>(
               std::chrono::steady_clock::now().time_since_epoch().count()) ^
           (static_cast<std::uint64_t>(::getpid()) << 40) ^
           (static_cast<std::uint64_t>(attempt) * 0x9E3779B97F4A7C15ULL);
  }
  std::string suffix;
  for (int i = 0; i < 8; ++i, bits >>= 6) suffix += kAlphabet[bits & 63];
  return suffix;
}

// Writes all of `contents`, through interruptions and short writes; the
// system's error, or 0.
int WriteAll(int fd, std::string_view contents) {
  const char* data = contents.data();
  std::size_t left = contents.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  return 0;
}

}  // namespace

ReplacementFile::ReplacementFile(const std::filesystem::path& path) {
  const std::filesystem::path target = FinalTarget(path);
  name_ = target.filename().string();
  if (name_.empty()) Fail(EISDIR);
  std::filesystem::path directory = target.parent_path();
  if (directory.empty()) directory = ".";

  // Everything below goes relative to the directory, so that the temporary
  // name fits wherever the target's name fits. Without read permission on
  // the directory it cannot be flushed, but can still be written into.
  dir_ = FileDescriptor(
      ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir_.is_open() && errno == EACCES) {
    directory_flushable_ = false;
    dir_ = FileDescriptor(
        ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  if (!dir_.is_open()) Fail(errno);

  std::optional<struct stat> existing;
  struct stat status {};
  if (::fstatat(dir_.get(), name_.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(status.st_mode)) Fail(EISDIR);
    if (::faccessat(dir_.get(), name_.c_str(), W_OK, AT_EACCESS) != 0) {
      Fail(errno);
    }
    existing = status;
  } else if (errno != ENOENT) {
    Fail(errno);
  }

  for (int attempt = 0; !file_.is_open(); ++attempt) {
    temporary_ = ".pkhsim-" + RandomSuffix(attempt);
    file_ =
        FileDescriptor(::openat(dir_.get(), temporary_.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!file_.is_open()) {
      const int error_number = errno;
      // Nothing was created under that name: nothing to remove.
      temporary_.clear();
      if (error_number != EEXIST || attempt + 1 == kMaxNameAttempts) {
        Fail(error_number);
      }
    }
  }
  if (existing) {
    // The owner first: changing it may clear the set-id bits set below. Only
    // a privileged user can give a file away, so a refusal is no failure.
    if (::fchown(file_.get(), existing->st_uid, existing->st_gid) != 0) {
      (void)::fchown(file_.get(), static_cast<uid_t>(-1), existing->st_gid);
    }
    if (::fchmod(file_.get(), existing->st_mode & 07777) != 0) Fail(errno);
  }
}

ReplacementFile::~ReplacementFile() { Abandon(); }

void ReplacementFile::Fail(int error_number) {
  Abandon();
  Throw(error_number != 0 ? error_number : EIO);
}

void ReplacementFile::Abandon() noexcept {
  if (temporary_.empty()) return;
  file_.Close();
  ::unlinkat(dir_.get(), temporary_.c_str(), 0);
  temporary_.clear();
}

void ReplacementFile::Write(std::string_view bytes) {
  if (temporary_.empty()) Fail(EBADF);
  if (const int error_number = WriteAll(file_.get(), bytes)) {
    Fail(error_number);
  }
  written_ += bytes.size();
  if (written_ - writeback_started_ < kWritebackBytes) return;
  // Only starts the writeback: the bytes go to the disk while the caller
  // goes on. A file system that cannot do it says so (EINVAL, ESPIPE) and
  // is left to Commit; any other error is the write's, as the flush would
  // not see it again.
  if (::sync_file_range(file_.get(), static_cast<off_t>(writeback_started_),
                        static_cast<off_t>(written_ - writeback_started_),
                        SYNC_FILE_RANGE_WRITE) != 0 &&
      errno != EINVAL && errno != ESPIPE && errno != ENOSYS) {
    Fail(errno);
  }
  writeback_started_ = written_;
}

void ReplacementFile::Commit() {
  if (temporary_.empty()) Fail(EBADF);
  int error_number = 0;
  if (::fsync(file_.get()) != 0) error_number = errno;
  if (const int closed = file_.Close(); error_number == 0) {
    error_number = closed;
  }
  if (error_number == 0 && ::renameat(dir_.get(), temporary_.c_str(),
                                      dir_.get(), name_.c_str()) != 0) {
    error_number = errno;
  }
  if (error_number != 0) Fail(error_number);
  temporary_.clear();
  // The rename itself lasts a power loss only once the directory is on the
  // disk. File systems that cannot flush a directory say so with EINVAL.
  if (directory_flushable_ && ::fsync(dir_.get()) != 0 && errno != EINVAL &&
      errno != ENOTSUP) {
    Fail(errno);
  }
}

}  // namespace pkhsim::platform
