#ifndef PKHSIM_OUTPUT_FILE_WRITER_H_
#define PKHSIM_OUTPUT_FILE_WRITER_H_

#include "model/floating_point_contract.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pkhsim/files.h"
#include "pkhsim/stop_flag.h"

namespace pkhsim {

namespace platform {
class OutputFolders;
class ReplacementFile;
}  // namespace platform

// Whether a FIFO or a character device at a path is written into (the
// outputs of a command) or refused (a file that is read back).
enum class StreamTargets { kWrittenInto, kRefused };

// The files one command writes, put in place together, all or nothing:
// each is written to a temporary file of its own beside its target, and
// only once every one of them is complete and on the disk are they put in
// place, one after another; the folders are flushed after. On any failure
// before that, and on a failure while they are put in place, no new file of
// the set is left and every earlier file is as it was. What it cannot
// promise: putting several files in place is not one step of the system,
// so a process killed or a machine stopped in the middle of it (a
// fraction of a millisecond) leaves some files new and the others earlier;
// and a file system that cannot exchange two names (some network file
// systems) loses the earlier file of each one already put in place when a
// later one then fails.
//
// A file at the end of any symbolic links is replaced, the links kept, with
// its permission bits (and, where the system allows, its owner). A FIFO, a
// character device (/dev/null, a terminal) or /dev/stdout is a stream,
// where all or nothing has no meaning: it is written straight into as the
// bytes come, never replaced. A directory, a block device or a socket is
// refused. A temporary file has no name where the file system allows
// (Linux's O_TMPFILE); elsewhere it is a hidden ".pkhsim-writing-XXXXXXXX",
// and the next set that makes one in that folder removes those of writers
// that are gone.
//
// Every member throws FileWriteError naming a file's path as given; after
// a failure the set is abandoned.
class FileSet {
 public:
  // One file of the set, to be written in pieces.
  class File {
   public:
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    void Write(std::string_view bytes);
    const std::filesystem::path& path() const { return path_; }

   private:
    friend class FileSet;
    File() = default;

    std::filesystem::path path_;
    std::unique_ptr<platform::ReplacementFile> file_;
  };

  // `stop` cuts short a wait for a FIFO's reader.
  explicit FileSet(StopFlag stop = {});
  // Abandons every file unless committed.
  ~FileSet();
  FileSet(const FileSet&) = delete;
  FileSet& operator=(const FileSet&) = delete;

  // Names an input of the command, `what` it is ("the design file"): no
  // file of the set may land on it, through any name or link.
  void Protect(const std::filesystem::path& input, std::string what);

  // Begins the file at `path`: checks what is there and makes its
  // temporary file. Refuses a path that lands on a protected input or on
  // the target of another file of the set.
  File& Open(const std::filesystem::path& path,
             StreamTargets streams = StreamTargets::kWrittenInto);
  // Open, then the whole of `contents`.
  void Write(const std::filesystem::path& path, std::string_view contents,
             StreamTargets streams = StreamTargets::kWrittenInto);

  // Puts every file opened in place, as described above; once.
  void Commit();

  // The paths of the files opened, as given, in order.
  std::vector<std::filesystem::path> paths() const;

 private:
  std::unique_ptr<platform::OutputFolders> folders_;
  std::vector<std::unique_ptr<File>> files_;
  struct Input;
  std::vector<Input> inputs_;
};

// Replaces the file at `path` with `contents` as a set of one file
// (FileSet), durably: nothing is at `path` (or the earlier file stays)
// until the new one is complete and on the disk, and a failure leaves no
// trace.
void WriteFileAtomically(const std::filesystem::path& path,
                         std::string_view contents,
                         StreamTargets streams = StreamTargets::kWrittenInto);

}  // namespace pkhsim

#endif  // PKHSIM_OUTPUT_FILE_WRITER_H_
