#ifndef PKHSIM_FILES_H_
#define PKHSIM_FILES_H_

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "pkhsim/stop_flag.h"

namespace pkhsim {

// A file that could not be written: which one, and the reason: the
// system's ("Permission denied"), or what is wrong with what the path lands
// on ("not a regular file, a FIFO or a character device but a block
// device", "it is the data file \"d.csv\", which this command reads").
// what() is "cannot write PATH: REASON".
class FileWriteError : public std::runtime_error {
 public:
  FileWriteError(std::filesystem::path path, std::string reason);

  const std::filesystem::path& path() const { return path_; }
  const std::string& reason() const { return reason_; }

 private:
  std::filesystem::path path_;
  std::string reason_;
};

// One file to write: where, and all its bytes (a text of texts.h or
// fit.h).
struct FileText {
  std::filesystem::path path;
  std::string bytes;
};

// A file the caller read, on which no file written may land (through any
// name or link): its path, and what it is to the user ("the data file").
struct InputFile {
  std::filesystem::path path;
  std::string what;
};

// Writes `files` as the runner writes the files of one command, all or
// nothing: each goes to a temporary file beside its place, and only once
// every one is complete and on the disk are they put in place; on any
// failure no new file is left and every earlier file is as it was. A
// regular file there is replaced (its links and permission bits kept); a
// FIFO, a character device or /dev/stdout is written straight into; a
// directory, a block device or a socket is refused, as is a path that
// lands on one of `inputs` or on another file of `files` — before anything
// is written. `stop` cuts short a wait for a FIFO's reader. Throws
// FileWriteError naming the file.
void WriteFiles(const std::vector<FileText>& files,
                const std::vector<InputFile>& inputs = {}, StopFlag stop = {});

}  // namespace pkhsim

#endif  // PKHSIM_FILES_H_
