#include "sweep/table_file.h"

#include <algorithm>
#include <cstddef>

namespace pkhsim::sweep {
namespace {

// Rows handed over in pieces of at least this many bytes (a point's rows of
// every block) are written as they are; smaller ones (a line of a shard
// being merged, a point's last blocks) are gathered into pieces of
// kWriteChunk bytes, so that few writes are made and few bytes copied.
constexpr std::size_t kDirectWrite = 1 << 16;
constexpr std::size_t kWriteChunk = 1 << 20;

}  // namespace

TableFile::TableFile(const std::filesystem::path& path,
                     const std::optional<ShardLabel>& shard)
    : file_(path), shard_(shard.has_value()) {
  if (shard) pending_ += ShardLine(*shard);
  pending_ += TableHeader();
}

void TableFile::Add(std::string_view rows) {
  if (shard_) {
    rows_ +=
        static_cast<std::uint64_t>(std::count(rows.begin(), rows.end(), '\n'));
    digest_.Add(rows);
  }
  if (rows.size() >= kDirectWrite) {
    if (!pending_.empty()) {
      file_.Write(pending_);
      pending_.clear();
    }
    file_.Write(rows);
    return;
  }
  pending_ += rows;
  if (pending_.size() >= kWriteChunk) {
    file_.Write(pending_);
    pending_.clear();
  }
}

void TableFile::Commit() {
  if (shard_) pending_ += ShardEndLine({rows_, digest_.Hex()});
  file_.Write(pending_);
  pending_.clear();
  file_.Commit();
}

}  // namespace pkhsim::sweep
