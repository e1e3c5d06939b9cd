#include "sweep/table_file.h"

#include <cstddef>

namespace pkhsim::sweep {
namespace {

// Rows are handed to the file in pieces of at least this many bytes.
constexpr std::size_t kWriteChunk = 1 << 20;

}  // namespace

TableFile::TableFile(const std::filesystem::path& path,
                     const std::optional<ShardLabel>& shard)
    : file_(path) {
  if (shard) pending_ += ShardLine(*shard);
  pending_ += TableHeader();
}

void TableFile::Add(std::string_view rows) {
  pending_ += rows;
  if (pending_.size() >= kWriteChunk) {
    file_.Write(pending_);
    pending_.clear();
  }
}

void TableFile::Commit() {
  file_.Write(pending_);
  pending_.clear();
  file_.Commit();
}

}  // namespace pkhsim::sweep
