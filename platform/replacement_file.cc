#include "platform/replacement_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#if __has_include(<linux/magic.h>)
#include <linux/magic.h>
#endif

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <system_error>
#include <thread>

namespace pkhsim::platform {
namespace {

// As the system counts links in a path before giving up.
constexpr int kMaxLinkHops = 40;
// Writeback of the file is started each time this many bytes have been
// written since it was last started, so that the flush finds most of a
// large file on its way to the disk already and waits only for the rest.
constexpr std::uint64_t kWritebackBytes = std::uint64_t{8} << 20;
constexpr int kMaxNameAttempts = 100;
// Named temporary files: this and eight characters of RandomSuffix.
constexpr std::string_view kTemporaryPrefix = ".pkhsim-writing-";
constexpr std::size_t kSuffixLength = 8;
// How often a FIFO without a reader is tried again.
constexpr auto kReaderPoll = std::chrono::milliseconds(20);

[[noreturn]] void Throw(int error_number) {
  throw std::system_error(error_number, std::generic_category());
}

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISREG(mode)) return "a link to an open file";
  return "a special file";
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Where a write to a path lands: the path with every symbolic link at its
// end followed, the way opening it for writing would follow them (the
// target need not exist: a dangling link is written through too); or, when
// a link on the way is one the system keeps for an open file (in /proc, as
// /dev/stdout leads to), that link, as only the system can follow it.
struct Resolved {
  std::filesystem::path path;
  bool open_file_link = false;
};

// Whether the link at `link` lies in /proc.
bool InProc(const std::filesystem::path& link) {
  std::filesystem::path folder = link.parent_path();
  if (folder.empty()) folder = ".";
#if defined(PROC_SUPER_MAGIC)
  struct statfs status {};
  return ::statfs(folder.c_str(), &status) == 0 &&
         status.f_type == PROC_SUPER_MAGIC;
#else
  return false;  // no Linux /proc: no link there
#endif
}

Resolved FinalTarget(const std::filesystem::path& path) {
  std::filesystem::path current = path;
  for (int hops = 0;; ++hops) {
    struct stat status {};
    if (::lstat(current.c_str(), &status) != 0) {
      if (errno == ENOENT) return {current};
      Throw(errno);
    }
    if (!S_ISLNK(status.st_mode)) return {current};
    if (InProc(current)) return {current, true};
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
  for (std::size_t i = 0; i < kSuffixLength; ++i, bits >>= 6) {
    suffix += kAlphabet[bits & 63];
  }
  return suffix;
}

std::string TemporaryName(int attempt) {
  return std::string(kTemporaryPrefix) + RandomSuffix(attempt);
}

bool IsTemporaryName(std::string_view name) {
  return name.size() == kTemporaryPrefix.size() + kSuffixLength &&
         name.substr(0, kTemporaryPrefix.size()) == kTemporaryPrefix;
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

// Whether `error` says the file system lacks what was asked of it.
bool Unsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
         error == ENOTSUP;
}

// Gives the new file `fd` the owner and permission bits of the `existing`
// one, or the system's error. The owner first: changing it may clear the
// set-id bits. Only a privileged user can give a file away, and others a
// group only to one of their own (EPERM); an id this user namespace does
// not map cannot be given at all (EINVAL), nor any on a file system
// without owners. What cannot be kept stays the writer's, which is no
// failure; but the file then loses the set-user-ID or set-group-ID bit
// that would stand for the writer where the earlier file's stood for
// another.
int KeepOwnerAndMode(int fd, const struct stat& existing) {
  const auto refused = [](int error) {
    return error == EPERM || Unsupported(error);
  };
  if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
    if (!refused(errno)) return errno;
    if (::fchown(fd, static_cast<uid_t>(-1), existing.st_gid) != 0 &&
        !refused(errno)) {
      return errno;
    }
  }
  struct stat made {};
  if (::fstat(fd, &made) != 0) return errno;
  mode_t mode = existing.st_mode & 07777;
  if (made.st_uid != existing.st_uid) mode &= ~static_cast<mode_t>(S_ISUID);
  if (made.st_gid != existing.st_gid) mode &= ~static_cast<mode_t>(S_ISGID);
  return ::fchmod(fd, mode) == 0 ? 0 : errno;
}

// Linux's renameat2 within one folder, with RENAME_NOREPLACE or
// RENAME_EXCHANGE. A C library without it (Emscripten's) answers as a file
// system without it does, and the callers rename plainly.
enum class RenameFlag { kNoReplace, kExchange };
int RenameInFolder(int folder, const char* from, const char* to,
                   RenameFlag flag) {
#if defined(RENAME_NOREPLACE) && defined(RENAME_EXCHANGE)
  return ::renameat2(
      folder, from, folder, to,
      flag == RenameFlag::kNoReplace ? RENAME_NOREPLACE : RENAME_EXCHANGE);
#else
  (void)folder, (void)from, (void)to, (void)flag;
  errno = ENOSYS;
  return -1;
#endif
}

}  // namespace

std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) {
    return FileIdentity{status.st_dev, status.st_ino, ""};
  }
  if (errno != ENOENT) return std::nullopt;
  try {
    const std::filesystem::path target = FinalTarget(path).path;
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    const std::string name = target.filename().string();
    if (name.empty() || ::stat(folder.c_str(), &status) != 0) {
      return std::nullopt;
    }
    return FileIdentity{status.st_dev, status.st_ino, name};
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

// A folder opened once for the files of a set.
struct OutputFolders::Folder {
  FileDescriptor fd;
  struct stat status {};
  // Opened for reading: it can be flushed and listed. Without read
  // permission a folder can still be written into.
  bool readable = true;
  bool cleared = false;  // of the temporary files of writers that are gone
  bool placed = false;   // a file was put in it since the last Flush

  // Removes the named temporary files whose writer is gone: those no
  // process holds a lock on. A writer locks its file as soon as it has made
  // it, and checks that the file still has its name once locked (so a file
  // removed in between is only made again). Once per set: a set makes its
  // own temporary files after this.
  void Clear() noexcept {
    if (cleared || !readable) return;
    cleared = true;
    DIR* listing = ::fdopendir(
        ::openat(fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (listing == nullptr) return;
    while (const dirent* entry = ::readdir(listing)) {
      if (!IsTemporaryName(entry->d_name)) continue;
      const FileDescriptor file(
          ::openat(fd.get(), entry->d_name,
                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
      struct stat opened {};
      struct stat named {};
      // A shared lock is what a file opened only for reading can take on
      // every file system, and is refused while the writer holds its own.
      if (file.is_open() && ::fstat(file.get(), &opened) == 0 &&
          S_ISREG(opened.st_mode) &&
          ::flock(file.get(), LOCK_SH | LOCK_NB) == 0 &&
          ::fstatat(fd.get(), entry->d_name, &named, AT_SYMLINK_NOFOLLOW) ==
              0 &&
          SameFile(opened, named)) {
        ::unlinkat(fd.get(), entry->d_name, 0);
      }
    }
    ::closedir(listing);
  }
};

OutputFolders::OutputFolders(bool unnamed, std::function<bool()> stopped)
    // An unnamed file is given its name through its link in /proc.
    : unnamed_(unnamed && ::access("/proc/self/fd", X_OK) == 0),
      stopped_(std::move(stopped)) {}

OutputFolders::~OutputFolders() = default;

OutputFolders::Folder& OutputFolders::Open(
    const std::filesystem::path& directory) {
  auto folder = std::make_unique<Folder>();
  folder->fd = FileDescriptor(
      ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder->fd.is_open() && errno == EACCES) {
    folder->readable = false;
    folder->fd = FileDescriptor(
        ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  if (!folder->fd.is_open()) Throw(errno);
  if (::fstat(folder->fd.get(), &folder->status) != 0) Throw(errno);
  for (const std::unique_ptr<Folder>& known : folders_) {
    if (SameFile(known->status, folder->status)) return *known;
  }
  folders_.push_back(std::move(folder));
  return *folders_.back();
}

void OutputFolders::Flush() {
  for (const std::unique_ptr<Folder>& folder : folders_) {
    if (!folder->placed) continue;
    folder->placed = false;
    // File systems that cannot flush a folder say so with EINVAL.
    if (folder->readable && ::fsync(folder->fd.get()) != 0 &&
        !Unsupported(errno)) {
      Throw(errno);
    }
  }
}

ReplacementFile::ReplacementFile(const std::filesystem::path& path,
                                 OutputFolders& folders, Streams streams)
    : folders_(folders) {
  // What is there decides; a stream is checked again once open, in case it
  // was replaced in between.
  for (int attempt = 0;; ++attempt) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
      if (errno != ENOENT) Fail(errno);
      break;
    }
    if (S_ISDIR(status.st_mode)) Fail(EISDIR);
    const bool regular = S_ISREG(status.st_mode);
    const Resolved resolved = FinalTarget(path);
    if (regular && !resolved.open_file_link) break;
    // A descriptor of this process (/dev/stdout) is written through itself:
    // what no path can open (a socket, a pipe of another user) is reached
    // too, and a file is written at its place, as standard output is.
    const bool own =
        resolved.open_file_link && DuplicateOwnDescriptor(resolved.path);
    if (S_ISBLK(status.st_mode) ||
        (!own && !regular && !S_ISFIFO(status.st_mode) &&
         !S_ISCHR(status.st_mode))) {
      throw WriteRefused(
          std::string("not a regular file, a FIFO or a character device but ") +
          KindOf(status.st_mode));
    }
    if (streams == Streams::kRefused) {
      throw WriteRefused(std::string("not a regular file but ") +
                         KindOf(status.st_mode));
    }
    if (!own) OpenStream(path, regular, S_ISFIFO(status.st_mode));
    struct stat opened {};
    if (::fstat(file_.get(), &opened) != 0) Fail(errno);
    if (SameFile(opened, status)) {
      stream_ = true;
      open_ = true;
      target_ = {opened.st_dev, opened.st_ino, ""};
      return;
    }
    file_.Close();
    if (attempt == 2) Fail(EAGAIN);
  }

  const std::filesystem::path target = FinalTarget(path).path;
  name_ = target.filename().string();
  if (name_.empty()) Fail(EISDIR);
  std::filesystem::path directory = target.parent_path();
  if (directory.empty()) directory = ".";
  // Everything below goes relative to the folder, so that the temporary
  // name fits wherever the target's name fits.
  folder_ = &folders_.Open(directory);

  struct stat existing {};
  if (::fstatat(folder_->fd.get(), name_.c_str(), &existing,
                AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(existing.st_mode)) Fail(EISDIR);
    if (!S_ISREG(existing.st_mode)) {
      // Made in the moment since it was looked at above.
      throw WriteRefused(std::string("not a regular file but ") +
                         KindOf(existing.st_mode));
    }
    if (::faccessat(folder_->fd.get(), name_.c_str(), W_OK, AT_EACCESS) != 0) {
      Fail(errno);
    }
    existing_ = true;
    target_ = {existing.st_dev, existing.st_ino, ""};
  } else if (errno == ENOENT) {
    target_ = {folder_->status.st_dev, folder_->status.st_ino, name_};
  } else {
    Fail(errno);
  }

  MakeTemporary();
  open_ = true;
  if (existing_) {
    if (const int error_number = KeepOwnerAndMode(file_.get(), existing)) {
      Fail(error_number);
    }
  }
}

ReplacementFile::~ReplacementFile() {
  if (open_) {
    Abandon();
  } else {
    Keep();
  }
}

void ReplacementFile::OpenStream(const std::filesystem::path& path, bool append,
                                 bool fifo) {
  // Not blocking: a FIFO without a reader is tried again until it has one
  // or the wait is stopped, rather than holding the process in open().
  const int flags =
      O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | (append ? O_APPEND : 0);
  for (;;) {
    file_ = FileDescriptor(::open(path.c_str(), flags));
    if (file_.is_open()) break;
    if (errno == EINTR) continue;
    if (!fifo || errno != ENXIO) Fail(errno);
    if (folders_.stopped_ && folders_.stopped_()) Fail(EINTR);
    std::this_thread::sleep_for(kReaderPoll);
  }
  // Written as any file is: each write waits for room.
  if (::fcntl(file_.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) Fail(errno);
}

bool ReplacementFile::DuplicateOwnDescriptor(
    const std::filesystem::path& link) {
  struct stat folder {};
  struct stat own {};
  int number = -1;
  const std::string name = link.filename().string();
  if (::stat(link.parent_path().c_str(), &folder) != 0 ||
      ::stat("/proc/self/fd", &own) != 0 || !SameFile(folder, own) ||
      std::from_chars(name.data(), name.data() + name.size(), number).ptr !=
          name.data() + name.size()) {
    return false;
  }
  file_ = FileDescriptor(::fcntl(number, F_DUPFD_CLOEXEC, 0));
  return file_.is_open();
}

void ReplacementFile::MakeTemporary() {
  if (folders_.unnamed_) {
    file_ = FileDescriptor(::openat(folder_->fd.get(), ".",
                                    O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (file_.is_open()) {
      // Locked, as a named one is, for the moment it has a name in Place.
      (void)::flock(file_.get(), LOCK_EX | LOCK_NB);
      return;
    }
    // A kernel without O_TMPFILE takes it for a directory to open.
    if (!Unsupported(errno) && errno != EISDIR) Fail(errno);
  }
  MakeNamedTemporary();
}

void ReplacementFile::MakeNamedTemporary() {
  folder_->Clear();
  for (int attempt = 0;; ++attempt) {
    temporary_ = TemporaryName(attempt);
    FileDescriptor file(::openat(folder_->fd.get(), temporary_.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                                 0666));
    if (!file.is_open()) {
      const int error_number = errno;
      // Nothing was made under that name: nothing to remove.
      temporary_.clear();
      if (error_number != EEXIST || attempt + 1 == kMaxNameAttempts) {
        Fail(error_number);
      }
      continue;
    }
    // Without locks on this file system no one takes the lock either, and
    // no temporary file is ever taken for a gone writer's.
    const bool taken =
        ::flock(file.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    struct stat opened {};
    struct stat named {};
    if (!taken && ::fstat(file.get(), &opened) == 0 &&
        ::fstatat(folder_->fd.get(), temporary_.c_str(), &named,
                  AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(opened, named)) {
      file_ = std::move(file);
      return;
    }
    // Another writer clearing the folder took it for a gone writer's
    // between its making and its lock; it removes it.
    temporary_.clear();
    if (attempt + 1 == kMaxNameAttempts) Fail(EEXIST);
  }
}

void ReplacementFile::Fail(int error_number) {
  Abandon();
  Throw(error_number != 0 ? error_number : EIO);
}

void ReplacementFile::Abandon() noexcept {
  open_ = false;
  // Removed while still locked, so that no one else takes it meanwhile.
  if (!temporary_.empty()) {
    ::unlinkat(folder_->fd.get(), temporary_.c_str(), 0);
    temporary_.clear();
  }
  file_.Close();
}

void ReplacementFile::Write(std::string_view bytes) {
  if (!open_) Fail(EBADF);
  if (const int error_number = WriteAll(file_.get(), bytes)) {
    Fail(error_number);
  }
  written_ += bytes.size();
  if (stream_ || written_ - writeback_started_ < kWritebackBytes) return;
  StartFlush();
}

void ReplacementFile::StartFlush() {
  if (!open_) Fail(EBADF);
  if (stream_ || written_ == writeback_started_) return;
  // Only starts the writeback: the bytes go to the disk while the caller
  // goes on. A file system that cannot do it says so (EINVAL, ESPIPE) and
  // is left to Flush; any other error is the write's, as the flush would
  // not see it again.
  if (::sync_file_range(file_.get(), static_cast<off_t>(writeback_started_),
                        static_cast<off_t>(written_ - writeback_started_),
                        SYNC_FILE_RANGE_WRITE) != 0 &&
      errno != ESPIPE && !Unsupported(errno)) {
    Fail(errno);
  }
  writeback_started_ = written_;
}

void ReplacementFile::Flush() {
  if (!open_) Fail(EBADF);
  if (stream_) {
    open_ = false;
    if (const int error_number = file_.Close()) Fail(error_number);
    return;
  }
  if (::fsync(file_.get()) != 0) Fail(errno);
}

int ReplacementFile::Link(const std::string& name) noexcept {
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", file_.get());
  return ::linkat(AT_FDCWD, link, folder_->fd.get(), name.c_str(),
                  AT_SYMLINK_FOLLOW) == 0
             ? 0
             : errno;
}

void ReplacementFile::Place() {
  if (stream_) return;
  if (!open_) Fail(EBADF);
  const int folder = folder_->fd.get();
  if (temporary_.empty()) {
    // Unnamed: linked in at once where nothing is in the way.
    if (!existing_) {
      const int error_number = Link(name_);
      if (error_number == 0) {
        placed_ = Placed::kNew;
      } else if (error_number != EEXIST) {
        Fail(error_number);
      }
    }
    if (placed_ == Placed::kNot) {
      folder_->Clear();
      for (int attempt = 0; temporary_.empty(); ++attempt) {
        temporary_ = TemporaryName(attempt);
        const int error_number = Link(temporary_);
        if (error_number == 0) break;
        temporary_.clear();
        if (error_number != EEXIST || attempt + 1 == kMaxNameAttempts) {
          Fail(error_number);
        }
      }
    }
  } else if (!existing_) {
    if (RenameInFolder(folder, temporary_.c_str(), name_.c_str(),
                       RenameFlag::kNoReplace) == 0) {
      placed_ = Placed::kNew;
    } else if (Unsupported(errno)) {
      if (::renameat(folder, temporary_.c_str(), folder, name_.c_str()) != 0) {
        Fail(errno);
      }
      placed_ = Placed::kNew;
    } else if (errno != EEXIST) {
      Fail(errno);
    }
    if (placed_ == Placed::kNew) temporary_.clear();
  }
  if (placed_ == Placed::kNot) Exchange();
  open_ = false;
  folder_->placed = true;
}

void ReplacementFile::Exchange() {
  const int folder = folder_->fd.get();
  // Only a file is exchanged: what took its place since it was opened (a
  // folder, a FIFO) would otherwise be moved aside and removed.
  struct stat now {};
  if (::fstatat(folder, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
      !S_ISREG(now.st_mode)) {
    Fail(S_ISDIR(now.st_mode) ? EISDIR : EEXIST);
  }
  // The earlier file takes the temporary name, where Keep removes it or
  // Restore finds it.
  if (RenameInFolder(folder, temporary_.c_str(), name_.c_str(),
                     RenameFlag::kExchange) == 0) {
    placed_ = Placed::kExchanged;
    return;
  }
  const int error_number = errno;
  // Gone in the meantime (ENOENT), or no exchange on this file system: a
  // plain rename, which on a failure of a later file of the set can no
  // longer be undone.
  if (error_number != ENOENT && !Unsupported(error_number)) Fail(error_number);
  if (::renameat(folder, temporary_.c_str(), folder, name_.c_str()) != 0) {
    Fail(errno);
  }
  temporary_.clear();
  placed_ = error_number == ENOENT ? Placed::kNew : Placed::kReplaced;
}

void ReplacementFile::Keep() noexcept {
  if (placed_ == Placed::kExchanged) {
    ::unlinkat(folder_->fd.get(), temporary_.c_str(), 0);
  }
  temporary_.clear();
  placed_ = Placed::kNot;
  file_.Close();
}

void ReplacementFile::Restore() noexcept {
  const int folder = folder_ != nullptr ? folder_->fd.get() : -1;
  struct stat own {};
  struct stat named {};
  switch (placed_) {
    case Placed::kNew:
      // Only if nothing took the name since.
      if (::fstat(file_.get(), &own) == 0 &&
          ::fstatat(folder, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
          SameFile(own, named)) {
        ::unlinkat(folder, name_.c_str(), 0);
      }
      break;
    case Placed::kExchanged:
      if (RenameInFolder(folder, temporary_.c_str(), name_.c_str(),
                         RenameFlag::kExchange) == 0) {
        ::unlinkat(folder, temporary_.c_str(), 0);
      }
      break;
    case Placed::kNot:
    case Placed::kReplaced:
      break;
  }
  temporary_.clear();
  placed_ = Placed::kNot;
  file_.Close();
}

}  // namespace pkhsim::platform
