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
    throw FileWriteError(path, error.code().message());
  }
}

}  // namespace

FileWriteError::FileWriteError(std::filesystem::path path, std::string reason)
    : std::runtime_error("cannot write \"" + path.string() + "\": " + reason),
      path_(std::move(path)),
      reason_(std::move(reason)) {}

// What an open AtomicFile holds: the path as given, for the reports, and
// the file that replaces its target.
struct AtomicFile::State {
  std::filesystem::path path;
  std::optional<platform::ReplacementFile> file;
};

AtomicFile::AtomicFile(const std::filesystem::path& path)
    : state_(std::make_unique<State>()) {
  state_->path = path;
  Reported(path, [&] { state_->file.emplace(path); });
}

AtomicFile::~AtomicFile() { Abandon(); }

void AtomicFile::Abandon() {
  if (state_) state_->file.reset();
}

void AtomicFile::Write(std::string_view bytes) {
  Reported(state_->path, [&] { state_->file->Write(bytes); });
}

void AtomicFile::Commit() {
  Reported(state_->path, [&] { state_->file->Commit(); });
}

void WriteFileAtomically(const std::filesystem::path& path,
                         std::string_view contents) {
  AtomicFile file(path);
  file.Write(contents);
  file.Commit();
}

}  // namespace pkhsim
