#ifndef PKHSIM_PLATFORM_REPLACEMENT_FILE_H_
#define PKHSIM_PLATFORM_REPLACEMENT_FILE_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/file_descriptor.h"

namespace pkhsim::platform {

// The system's side of replacing a file all at once (AtomicFile in
// output/file_writer.h): a temporary file of a short random name beside the
// file at the end of any symbolic links at `path`, flushed to the disk and
// renamed over that file on Commit, after which the directory is flushed.
// Nothing is at the target (or the earlier file stays) until then. The
// writeback of a large file starts as it is written, every few mebibytes,
// so that the flush on Commit waits only for its last part.
//
// Every member throws std::system_error in the generic category with the
// system's error number; after a failure the temporary file is removed and
// further calls fail with EBADF.
class ReplacementFile {
 public:
  // Follows the links, refuses a directory and an existing file the user
  // may not write, creates the temporary file and gives it an existing
  // file's permission bits (and, where the system allows, its owner).
  explicit ReplacementFile(const std::filesystem::path& path);
  // Removes the temporary file unless committed.
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  void Write(std::string_view bytes);
  void Commit();

 private:
  [[noreturn]] void Fail(int error_number);
  void Abandon() noexcept;

  std::string name_;       // of the final target, in `dir_`
  std::string temporary_;  // in `dir_`; empty once committed or abandoned
  FileDescriptor dir_;
  bool directory_flushable_ = true;
  FileDescriptor file_;
  std::uint64_t written_ = 0;            // bytes
  std::uint64_t writeback_started_ = 0;  // for the bytes before this
};

}  // namespace pkhsim::platform

#endif  // PKHSIM_PLATFORM_REPLACEMENT_FILE_H_
