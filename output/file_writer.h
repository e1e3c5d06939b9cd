#ifndef PKHSIM_OUTPUT_FILE_WRITER_H_
#define PKHSIM_OUTPUT_FILE_WRITER_H_

#include <filesystem>
#include <memory>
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

// A file written in pieces and put in place all at once, as
// WriteFileAtomically describes: nothing is at `path` (or the earlier file
// stays) until Commit, and a file never committed leaves no trace. Every
// member throws FileWriteError naming the path; after a failure the file is
// abandoned.
class AtomicFile {
 public:
  // Checks the target and creates the temporary file.
  explicit AtomicFile(const std::filesystem::path& path);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void Write(std::string_view bytes);
  // Flushes the bytes to the disk and puts the file in place.
  void Commit();

 private:
  struct State;
  void Abandon();
  std::unique_ptr<State> state_;
};

// Replaces the file at `path` with `contents`, all or nothing, and durably:
// the bytes go to a fresh temporary file of a short name of its own beside
// the file, are flushed to the disk, and the temporary file is renamed over
// the file only once completely written; the directory is flushed after.
//
// A symbolic link at `path` is written through: its final target is what is
// replaced. An existing file keeps its permission bits (and, where the
// system allows, its owner); one that the user may not write is not
// replaced (FileWriteError, "Permission denied"). On any failure the
// temporary file is removed, an earlier file is left as it was, and
// FileWriteError names `path` as given.
void WriteFileAtomically(const std::filesystem::path& path,
                         std::string_view contents);

}  // namespace pkhsim

#endif  // PKHSIM_OUTPUT_FILE_WRITER_H_
