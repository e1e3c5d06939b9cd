#ifndef PKHSIM_PLATFORM_REPLACEMENT_FILE_H_
#define PKHSIM_PLATFORM_REPLACEMENT_FILE_H_

// The system's side of writing the files a user names (FileSet and
// AtomicFile in output/file_writer.h): what a path lands on, the temporary
// file that replaces a file all at once, and the folders such files share.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_descriptor.h"

namespace pkhsim::platform {

// Which file a path names, whatever its spelling: the file itself (its
// device and inode) when something is there, through any links; else the
// folder it would be made in (that folder's device and inode) and its name
// there. Two paths with equal identities name one file.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::string name;  // empty when the file is there

  bool operator==(const FileIdentity&) const = default;
};

// The identity of `path`; none when not even its folder can be found.
std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path);

// A target that is never written: what it is, as "not a regular file but a
// block device". Thrown by ReplacementFile's constructor.
class WriteRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The folders the files of one set land in, each opened once and shared by
// those files; Flush flushes each of them once the files are in place.
// Before a named temporary file is first made in a folder, the folder is
// cleared of the temporary files of writers that are gone (see
// ReplacementFile).
class OutputFolders {
 public:
  // `unnamed`: temporary files without a name where the file system has
  // them; false makes every temporary file a named one, as on a file
  // system without them. `stopped`: asked while a FIFO's reader is waited
  // for, true to cut the wait short (none: the wait lasts until a reader
  // comes).
  explicit OutputFolders(bool unnamed = true,
                         std::function<bool()> stopped = {});
  ~OutputFolders();
  OutputFolders(const OutputFolders&) = delete;
  OutputFolders& operator=(const OutputFolders&) = delete;

  // Flushes every folder a file was put in since the last call, so that
  // the new names last a power loss. Throws std::system_error.
  void Flush();

 private:
  friend class ReplacementFile;
  struct Folder;
  Folder& Open(const std::filesystem::path& directory);

  bool unnamed_;
  std::function<bool()> stopped_;
  std::vector<std::unique_ptr<Folder>> folders_;
};

// One file written for a user, in the steps that let several such files be
// put in place together.
//
// What is at the path decides how it is written:
// - nothing, or a regular file (at the end of any symbolic links, which are
//   kept): a temporary file beside it takes the bytes and replaces it in
//   Place. Where the file system allows, the temporary file has no name
//   until then (Linux's O_TMPFILE), so that a process killed while writing
//   leaves nothing behind; elsewhere it is named ".pkhsim-writing-XXXXXXXX"
//   and locked while its writer lives, and the next writer that makes a
//   named temporary file in that folder removes those whose writer is gone.
//   An existing file's permission bits (and, where the system allows, its
//   owner and group) are kept; the set-user-ID or set-group-ID bit of an
//   owner or group that cannot be kept is dropped.
// - a FIFO, a character device (/dev/null, a terminal) or a link to an
//   open file (/dev/stdout, /dev/fd/N), when streams are written into:
//   a stream, written straight into as the bytes come, never replaced. A
//   descriptor of this process is written through itself (at its place in
//   a file, as standard output is written); another process's is opened
//   (at the end of a file). A FIFO is waited for until it has a reader.
// - anything else (a directory, a block device, a socket; a stream when
//   streams are refused): refused.
//
// Members throw std::system_error in the generic category with the
// system's error number, and the constructor WriteRefused too; after a
// failure the temporary file is removed and further calls fail with EBADF.
class ReplacementFile {
 public:
  enum class Streams { kWrittenInto, kRefused };

  // Opens what `path` lands on as described above: refuses a directory and
  // an existing file the user may not write, and makes the temporary file.
  // `folders` outlives this file.
  ReplacementFile(const std::filesystem::path& path, OutputFolders& folders,
                  Streams streams = Streams::kWrittenInto);
  // Removes the temporary file unless it was put in place; after Place
  // without Keep or Restore, keeps the file in place.
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  void Write(std::string_view bytes);

  // Putting the file in place, in this order (each once):
  // StartFlush starts writing to the disk what is not on its way yet, so
  // that the flushes of several files overlap; Flush waits until the bytes
  // are on the disk; Place puts the file at its target, keeping an earlier
  // file aside where the file system can; then either Keep (drops the
  // earlier file) or Restore (puts it back, and removes this one). For a
  // stream, Flush closes it and the others do nothing.
  void StartFlush();
  void Flush();
  void Place();
  void Keep() noexcept;
  void Restore() noexcept;

  bool is_stream() const { return stream_; }
  // Of the target, as IdentityOf tells it when the file was opened.
  const FileIdentity& target() const { return target_; }

 private:
  // How Place put the file at its target.
  enum class Placed { kNot, kNew, kExchanged, kReplaced };

  [[noreturn]] void Fail(int error_number);
  void Abandon() noexcept;
  void OpenStream(const std::filesystem::path& path, bool append, bool fifo);
  // Into file_, the descriptor of this process that `link` (in /proc)
  // stands for; false when it stands for another process's.
  bool DuplicateOwnDescriptor(const std::filesystem::path& link);
  void MakeTemporary();
  void MakeNamedTemporary();
  // Gives the unnamed temporary file the name `name`; the system's error.
  int Link(const std::string& name) noexcept;
  void Exchange();

  OutputFolders& folders_;
  OutputFolders::Folder* folder_ = nullptr;
  std::string name_;       // of the final target, in the folder
  std::string temporary_;  // the temporary file's name; empty while none
  FileDescriptor file_;
  FileIdentity target_;
  bool stream_ = false;
  bool existing_ = false;  // a file was at the target when opened
  bool open_ = false;      // writable: not failed, abandoned or placed
  Placed placed_ = Placed::kNot;
  std::uint64_t written_ = 0;            // bytes
  std::uint64_t writeback_started_ = 0;  // for the bytes before this
};

}  // namespace pkhsim::platform

#endif  // PKHSIM_PLATFORM_REPLACEMENT_FILE_H_
