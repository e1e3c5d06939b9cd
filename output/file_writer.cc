#include "output/file_writer.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

namespace pkhsim {
namespace {

// As the system counts links in a path before giving up.
constexpr int kMaxLinkHops = 40;
constexpr int kMaxNameAttempts = 100;

std::string ReasonOf(int error_number) {
  return std::generic_category().message(error_number);
}

// A file descriptor closed at scope end.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    return *this;
  }

  int get() const { return fd_; }
  // Closes now, reporting the system's error (0 for none).
  int Close() {
    const int fd = std::exchange(fd_, -1);
    return fd >= 0 && ::close(fd) != 0 ? errno : 0;
  }

 private:
  int fd_;
};

// The path a write to `path` lands on: `path` with every symbolic link at
// its end followed, the way opening it for writing would follow them. The
// target need not exist (a dangling link is written through too).
std::filesystem::path FinalTarget(const std::filesystem::path& path) {
  std::filesystem::path current = path;
  for (int hops = 0;; ++hops) {
    struct stat status {};
    if (::lstat(current.c_str(), &status) != 0) {
      if (errno == ENOENT) return current;
      throw FileWriteError(path, ReasonOf(errno));
    }
    if (!S_ISLNK(status.st_mode)) return current;
    if (hops == kMaxLinkHops) throw FileWriteError(path, ReasonOf(ELOOP));
    std::string target(static_cast<std::size_t>(status.st_size) + 256, '\0');
    const ssize_t length =
        ::readlink(current.c_str(), target.data(), target.size());
    if (length < 0) throw FileWriteError(path, ReasonOf(errno));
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

FileWriteError::FileWriteError(std::filesystem::path path, std::string reason)
    : std::runtime_error("cannot write \"" + path.string() + "\": " + reason),
      path_(std::move(path)),
      reason_(std::move(reason)) {}

// What an open AtomicFile holds: the directory, the names, the temporary
// file.
struct AtomicFile::State {
  std::filesystem::path path;  // as given, for the reports
  std::string name;            // of the final target, in `dir`
  std::string temporary;       // in `dir`
  Descriptor dir;
  bool directory_flushable = true;
  Descriptor file;

  [[noreturn]] void Fail(int error_number) const {
    throw FileWriteError(path,
                         ReasonOf(error_number != 0 ? error_number : EIO));
  }
};

AtomicFile::AtomicFile(const std::filesystem::path& path)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.path = path;
  const std::filesystem::path target = FinalTarget(path);
  s.name = target.filename().string();
  if (s.name.empty()) s.Fail(EISDIR);
  std::filesystem::path directory = target.parent_path();
  if (directory.empty()) directory = ".";

  // Everything below goes relative to the directory, so that the temporary
  // name fits wherever the target's name fits. Without read permission on
  // the directory it cannot be flushed, but can still be written into.
  s.dir =
      Descriptor(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (s.dir.get() < 0 && errno == EACCES) {
    s.directory_flushable = false;
    s.dir =
        Descriptor(::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  if (s.dir.get() < 0) s.Fail(errno);

  std::optional<struct stat> existing;
  struct stat status {};
  if (::fstatat(s.dir.get(), s.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) ==
      0) {
    if (S_ISDIR(status.st_mode)) s.Fail(EISDIR);
    if (::faccessat(s.dir.get(), s.name.c_str(), W_OK, AT_EACCESS) != 0) {
      s.Fail(errno);
    }
    existing = status;
  } else if (errno != ENOENT) {
    s.Fail(errno);
  }

  for (int attempt = 0; s.file.get() < 0; ++attempt) {
    s.temporary = ".pkhsim-" + RandomSuffix(attempt);
    s.file =
        Descriptor(::openat(s.dir.get(), s.temporary.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (s.file.get() < 0 &&
        (errno != EEXIST || attempt + 1 == kMaxNameAttempts)) {
      s.Fail(errno);
    }
  }
  if (existing) {
    // The owner first: changing it may clear the set-id bits set below. Only
    // a privileged user can give a file away, so a refusal is no failure.
    if (::fchown(s.file.get(), existing->st_uid, existing->st_gid) != 0) {
      (void)::fchown(s.file.get(), static_cast<uid_t>(-1), existing->st_gid);
    }
    if (::fchmod(s.file.get(), existing->st_mode & 07777) != 0) {
      const int error_number = errno;
      Abandon();
      s.Fail(error_number);
    }
  }
}

AtomicFile::~AtomicFile() { Abandon(); }

void AtomicFile::Abandon() {
  if (!state_ || state_->temporary.empty()) return;
  state_->file.Close();
  ::unlinkat(state_->dir.get(), state_->temporary.c_str(), 0);
  state_->temporary.clear();
}

void AtomicFile::Write(std::string_view bytes) {
  State& s = *state_;
  if (s.temporary.empty()) s.Fail(EBADF);
  if (const int error_number = WriteAll(s.file.get(), bytes)) {
    Abandon();
    s.Fail(error_number);
  }
}

void AtomicFile::Commit() {
  State& s = *state_;
  if (s.temporary.empty()) s.Fail(EBADF);
  int error_number = 0;
  if (::fsync(s.file.get()) != 0) error_number = errno;
  if (const int closed = s.file.Close(); error_number == 0) {
    error_number = closed;
  }
  if (error_number == 0 && ::renameat(s.dir.get(), s.temporary.c_str(),
                                      s.dir.get(), s.name.c_str()) != 0) {
    error_number = errno;
  }
  if (error_number != 0) {
    Abandon();
    s.Fail(error_number);
  }
  s.temporary.clear();
  // The rename itself lasts a power loss only once the directory is on the
  // disk. File systems that cannot flush a directory say so with EINVAL.
  if (s.directory_flushable && ::fsync(s.dir.get()) != 0 && errno != EINVAL &&
      errno != ENOTSUP) {
    s.Fail(errno);
  }
}

void WriteFileAtomically(const std::filesystem::path& path,
                         std::string_view contents) {
  AtomicFile file(path);
  file.Write(contents);
  file.Commit();
}

}  // namespace pkhsim
