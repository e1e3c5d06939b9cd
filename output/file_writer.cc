/*
 * Takes each output through a fixed sequence: opened and checked against inputs and earlier
 * outputs, written, then at commit flushed, placed, and kept or restored. The outputs of a set
 * share one OutputFolders, which must outlive them. Failures while opening, writing, flushing or
 * placing come out as FileWriteError with the caller's path. The two free functions run the
 * sequence on a local set, so an exception on the way abandons it through the destructor.
 */
#include "model/floating_point_contract.h"

#include "output/file_writer.h"

#include <optional>
#include <system_error>
#include <utility>

#include "platform/replacement_file.h"

namespace pkhsim {
namespace {

// Runs `step` of the system's side, turning its failure into the report
// that names `path` as given.
template <typename Step>
void Reported(const std::filesystem::path& path, const Step& step) {
  try {
    step();
  } catch (const std::system_error& error) {
    // The code's message alone is the reason; FileWriteError puts the path in front itself.
    throw FileWriteError(path, error.code().message());
  } catch (const platform::WriteRefused& error) {
    throw FileWriteError(path, error.what());
  }
}

std::string Quoted(const std::filesystem::path& path) {
  return "\"" + path.string() + "\"";
}

}  // namespace

// The base is initialized before the members, so the message reads `path` and `reason` before they
// are moved from.
FileWriteError::FileWriteError(std::filesystem::path path, std::string reason)
    : std::runtime_error("cannot write " + Quoted(path) + ": " + reason),
      path_(std::move(path)),
      reason_(std::move(reason)) {}

struct FileSet::Input {
  platform::FileIdentity identity;
  std::filesystem::path path;
  std::string what;
};

// Defined here because the unique_ptr needs the complete ReplacementFile, which the header only
// declares.
FileSet::File::~File() = default;

void FileSet::File::Write(std::string_view bytes) {
  Reported(path_, [&] { file_->Write(bytes); });
}

FileSet::FileSet(StopFlag stop)
    : folders_(std::make_unique<platform::OutputFolders>(
          true, [stop] { return stop.stop_requested(); })) {}

// The files go first: they use the folders.
FileSet::~FileSet() { files_.clear(); }

void FileSet::Protect(const std::filesystem::path& input, std::string what) {
  if (const std::optional<platform::FileIdentity> identity =
          platform::IdentityOf(input);
      identity && identity->name.empty()) {
    inputs_.push_back({*identity, input, std::move(what)});
  }
}

FileSet::File& FileSet::Open(const std::filesystem::path& path,
                             StreamTargets streams) {
  // The constructor is private to File and its friend FileSet, so std::make_unique could not call
  // it.
  std::unique_ptr<File> file(new File);
  file->path_ = path;
  Reported(path, [&] {
    file->file_ = std::make_unique<platform::ReplacementFile>(
        path, *folders_,
        streams == StreamTargets::kRefused
            ? platform::ReplacementFile::Streams::kRefused
            : platform::ReplacementFile::Streams::kWrittenInto);
  });
  // A throw from the checks below destroys the local `file`, which has not joined files_ yet.
  const platform::FileIdentity& target = file->file_->target();
  for (const Input& input : inputs_) {
    if (input.identity == target) {
      throw FileWriteError(path, "it is " + input.what + " " +
                                     Quoted(input.path) +
                                     ", which this command reads");
    }
  }
  // Two streams may well be one (/dev/null); two files would be one file
  // that the second replaces.
  if (!file->file_->is_stream()) {
    for (const std::unique_ptr<File>& earlier : files_) {
      if (!earlier->file_->is_stream() && earlier->file_->target() == target) {
        throw FileWriteError(path, "it is " + Quoted(earlier->path_) +
                                       " too, which this command writes");
      }
    }
  }
  // files_ holds pointers, so the returned reference stays valid when later calls grow the vector.
  files_.push_back(std::move(file));
  return *files_.back();
}

void FileSet::Write(const std::filesystem::path& path,
                    std::string_view contents, StreamTargets streams) {
  Open(path, streams).Write(contents);
}

void FileSet::Commit() {
  // Every file's writeback started before the first flush is waited for,
  // so that the disk takes them together and the later flushes find their
  // bytes written already.
  for (const std::unique_ptr<File>& file : files_) {
    Reported(file->path_, [&] { file->file_->StartFlush(); });
  }
  for (const std::unique_ptr<File>& file : files_) {
    Reported(file->path_, [&] { file->file_->Flush(); });
  }
  // Counts the files in place. If the third of three fails, it is 2, and the handler restores
  // index 1, then 0.
  std::size_t placed = 0;
  try {
    for (; placed < files_.size(); ++placed) {
      const std::unique_ptr<File>& file = files_[placed];
      Reported(file->path_, [&] { file->file_->Place(); });
    }
    if (!files_.empty()) {
      // This failure belongs to no single file, so the first path stands for the set; every file
      // is placed by then and all are restored.
      Reported(files_.front()->path_, [&] { folders_->Flush(); });
    }
  } catch (const FileWriteError&) {
    while (placed-- > 0) files_[placed]->file_->Restore();
    throw;
  }
  // Reached only once nothing can call for Restore any more.
  for (const std::unique_ptr<File>& file : files_) file->file_->Keep();
}

std::vector<std::filesystem::path> FileSet::paths() const {
  std::vector<std::filesystem::path> paths;
  for (const std::unique_ptr<File>& file : files_) paths.push_back(file->path_);
  return paths;
}

void WriteFileAtomically(const std::filesystem::path& path,
                         std::string_view contents, StreamTargets streams) {
  FileSet files;
  files.Write(path, contents, streams);
  files.Commit();
}

void WriteFiles(const std::vector<FileText>& files,
                const std::vector<InputFile>& inputs, StopFlag stop) {
  FileSet set(std::move(stop));
  for (const InputFile& input : inputs) set.Protect(input.path, input.what);
  // Two entries with the same target, streams aside, make the second Write throw before Commit, so
  // neither is placed.
  for (const FileText& file : files) set.Write(file.path, file.bytes);
  set.Commit();
}

}  // namespace pkhsim
