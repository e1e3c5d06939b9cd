#include "sweep/merge.h"

#include <map>
#include <optional>
#include <string>

#include "platform/regular_file.h"
#include "sweep/grid.h"
#include "sweep/table.h"
#include "sweep/table_file.h"

namespace pkhsim::sweep {
namespace {

std::string Named(const std::filesystem::path& path) {
  return "\"" + path.string() + "\"";
}

// "design NAME", or "the built-in design".
std::string DesignOf(const ShardLabel& label) {
  return label.design_digest.empty() ? "the built-in design"
                                     : "design " + label.design_name;
}

// An open shard, read from its start.
class ShardFile {
 public:
  explicit ShardFile(const std::filesystem::path& path) : path_(path) {
    try {
      file_ = platform::OpenRegularFile(path);
    } catch (const platform::ReadError& error) {
      Fail(error.problem() == platform::ReadError::Problem::kNotRegular
               ? "not a regular file"
               : error.what());
    }
  }

  [[noreturn]] void Fail(const std::string& problem) const {
    throw MergeError("cannot merge " + Named(path_) + ": " + problem);
  }

  // The next line without its CR LF; empty when the file ends first or
  // the line is longer than `longest`.
  std::optional<std::string> Line(std::size_t longest) {
    std::string line;
    for (;;) {
      if (start_ == end_ && !Fill()) return std::nullopt;
      const char c = buffer_[start_++];
      if (c == '\n') {
        if (line.empty() || line.back() != '\r') return std::nullopt;
        line.pop_back();
        return line;
      }
      if (line.size() > longest) return std::nullopt;
      line += c;
    }
  }

  // Hands everything after what was read to `write`, in pieces; returns the
  // last two bytes (empty when there was nothing).
  template <typename Write>
  std::string CopyRest(const Write& write) {
    std::string tail;
    for (;;) {
      if (start_ == end_ && !Fill()) return tail;
      const std::string_view piece(buffer_.data() + start_, end_ - start_);
      write(piece);
      tail += piece.substr(piece.size() > 2 ? piece.size() - 2 : 0);
      if (tail.size() > 2) tail.erase(0, tail.size() - 2);
      start_ = end_;
    }
  }

 private:
  bool Fill() {
    try {
      end_ = platform::ReadSome(file_, buffer_);
    } catch (const platform::ReadError& error) {
      Fail(error.what());
    }
    start_ = 0;
    return end_ > 0;
  }

  std::filesystem::path path_;
  platform::FileDescriptor file_;
  std::string buffer_ = std::string(1 << 20, '\0');
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

}  // namespace

void MergeShards(const std::vector<std::filesystem::path>& shards,
                 const std::filesystem::path& out) {
  if (shards.empty()) throw MergeError("no shards to merge");
  // Every shard's label first, so that nothing is written for a set that
  // cannot be merged.
  std::map<std::uint64_t, std::filesystem::path> by_number;
  std::optional<ShardLabel> first;
  for (const std::filesystem::path& path : shards) {
    ShardFile file(path);
    const std::optional<std::string> line = file.Line(kLongestShardLine);
    const std::optional<ShardLabel> label =
        line ? ParseShardLine(*line) : std::nullopt;
    if (!label || label->shard < 1 || label->shard > label->shards ||
        label->points > kMaxPoints) {
      file.Fail(
          "it is not a shard of a sweep (its first line is not a "
          "shard's)");
    }
    const PointRange range =
        ShardPoints(label->points, label->shard, label->shards);
    if (range.first != label->first || range.last != label->last) {
      file.Fail("its first line does not hold together");
    }
    const std::optional<std::string> header = file.Line(256);
    if (!header || *header + "\r\n" != TableHeader()) {
      file.Fail("its second line is not the table's header");
    }
    if (!first) {
      first = label;
    } else if (label->design_digest != first->design_digest) {
      file.Fail(label->design_name == first->design_name
                    ? "it is a shard of a sweep of another text of " +
                          DesignOf(*label) + " than " + Named(shards.front()) +
                          "'s"
                    : "it is a shard of a sweep of " + DesignOf(*label) +
                          ", not of " + DesignOf(*first) + " as " +
                          Named(shards.front()) + " is");
    } else if (label->grid != first->grid || label->seed != first->seed ||
               label->version != first->version ||
               label->points != first->points ||
               label->shards != first->shards) {
      file.Fail("it is a shard of another sweep than " + Named(shards.front()) +
                " (its grid, seed, shard count or version differ)");
    }
    const auto [at, fresh] = by_number.emplace(label->shard, path);
    if (!fresh) {
      file.Fail("it is shard " + std::to_string(label->shard) + " of " +
                std::to_string(label->shards) + " again, as " +
                Named(at->second) + " is");
    }
  }
  for (std::uint64_t k = 1; k <= first->shards; ++k) {
    if (by_number.count(k) == 0) {
      throw MergeError("cannot merge: shard " + std::to_string(k) + " of " +
                       std::to_string(first->shards) + " is missing");
    }
  }

  TableFile merged(out, std::nullopt);
  for (const auto& [number, path] : by_number) {
    (void)number;
    ShardFile file(path);
    file.Line(kLongestShardLine);
    file.Line(256);
    const std::string tail =
        file.CopyRest([&merged](std::string_view piece) { merged.Add(piece); });
    // Points without subjects have no rows, so a shard may have none.
    if (!tail.empty() && tail != "\r\n") {
      file.Fail("its rows end before their end (is it truncated?)");
    }
  }
  merged.Commit();
}

}  // namespace pkhsim::sweep
