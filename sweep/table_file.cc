#include "sweep/table_file.h"

#include <algorithm>
#include <cstddef>

namespace pkhsim::sweep {
namespace {

// Rows are handed to the file in pieces of at least this many bytes.
constexpr std::size_t kWriteChunk = 1 << 20;

}  // namespace

TableFile::TableFile(const std::filesystem::path& path,
                     const std::optional<ShardLabel>& shard, bool spread)
    : file_(path), shard_(shard.has_value()) {
  if (shard) pending_ += ShardLine(*shard);
  pending_ += TableHeader(spread);
}

void TableFile::Add(std::string_view rows) {
  if (shard_) {
    rows_ +=
        static_cast<std::uint64_t>(std::count(rows.begin(), rows.end(), '\n'));
    digest_.Add(rows);
  }
  if (pending_.size() + rows.size() < kWriteChunk) {
    pending_ += rows;
    return;
  }
  // Large enough to write: what is held, then `rows` as they are, as the
  // merge hands over whole shards in large pieces that need no copy.
  file_.Write(pending_);
  pending_.clear();
  file_.Write(rows);
}

void TableFile::Commit() {
  if (shard_) pending_ += ShardEndLine({rows_, digest_.Hex()});
  file_.Write(pending_);
  pending_.clear();
  file_.Commit();
}

}  // namespace pkhsim::sweep
