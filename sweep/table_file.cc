#include "model/floating_point_contract.h"

#include "sweep/table_file.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "model/joining_thread.h"

namespace pkhsim::sweep {
namespace {

// Rows handed over in pieces of at least this many bytes (a point's rows of
// every block) are written as they are; smaller ones (a line of a shard
// being merged, a point's last blocks) are gathered into pieces of
// kWriteChunk bytes, so that few writes are made and few bytes copied.
constexpr std::size_t kDirectWrite = 1 << 16;
constexpr std::size_t kWriteChunk = 1 << 20;

}  // namespace

// A shard's count and digest of its rows. The digest is a chain through
// every byte, about a nanosecond each, longer than writing them takes: a
// large piece is taken in on a thread of its own while the caller writes
// it (Start, then Wait before the piece goes away); a small one at once,
// on the caller's thread (Add), as handing it over would cost more.
class TableFile::Checksum {
 public:
  Checksum() : thread_([this] { Run(); }) {}
  ~Checksum() {
    {
      const std::lock_guard guard(lock_);
      quit_ = true;
    }
    changed_.notify_one();
  }
  Checksum(const Checksum&) = delete;
  Checksum& operator=(const Checksum&) = delete;

  void Add(std::string_view bytes) { Take(bytes); }
  void Start(std::string_view bytes) {
    {
      const std::lock_guard guard(lock_);
      piece_ = bytes;
      busy_ = true;
    }
    changed_.notify_one();
  }
  void Wait() {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return !busy_; });
  }

  // With no piece being taken in.
  ShardEnd End() const { return {rows_, digest_.Hex()}; }

 private:
  void Take(std::string_view bytes) {
    rows_ += static_cast<std::uint64_t>(
        std::count(bytes.begin(), bytes.end(), '\n'));
    digest_.Add(bytes);
  }

  void Run() {
    std::unique_lock guard(lock_);
    for (;;) {
      changed_.wait(guard, [&] { return busy_ || quit_; });
      if (quit_) return;
      guard.unlock();
      Take(piece_);
      guard.lock();
      busy_ = false;
      // Only the caller waits now; it may be waiting already.
      guard.unlock();
      changed_.notify_one();
      guard.lock();
    }
  }

  // rows_, digest_ and piece_ belong to the thread while busy_ and to the
  // caller otherwise.
  std::uint64_t rows_ = 0;
  RowDigest digest_;
  std::string_view piece_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool busy_ = false;
  bool quit_ = false;
  JoiningThread thread_;  // last: joined before the rest goes
};

TableFile::TableFile(FileSet& files, const std::filesystem::path& path,
                     const std::optional<ShardLabel>& shard,
                     std::string_view header)
    : file_(files.Open(path)) {
  if (shard) {
    checksum_ = std::make_unique<Checksum>();
    pending_ += ShardLine(*shard);
  }
  pending_ += header;
}

TableFile::~TableFile() = default;

void TableFile::Add(std::string_view rows) {
  if (!checksum_) {
    Write(rows);
  } else if (rows.size() < kDirectWrite) {
    checksum_->Add(rows);
    Write(rows);
  } else {
    checksum_->Start(rows);
    // The thread is done with `rows` before they may go, even on a failure.
    struct Waiting {
      Checksum& checksum;
      ~Waiting() { checksum.Wait(); }
    } waiting{*checksum_};
    Write(rows);
  }
}

void TableFile::Write(std::string_view rows) {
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

void TableFile::Finish() {
  if (checksum_) pending_ += ShardEndLine(checksum_->End());
  file_.Write(pending_);
  pending_.clear();
}

}  // namespace pkhsim::sweep
