#include "model/floating_point_contract.h"

#include "sweep/merge.h"

#include <charconv>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <system_error>

#include "model/simulation.h"
#include "pkhsim/sweep.h"
#include "platform/regular_file.h"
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

  // Why Next gave no line.
  enum class Read { kLine, kEnd, kBroken };

  // The next line into `line`, without its CR LF: kEnd when the file ends
  // before it, kBroken when it ends within the line, or the line ends
  // without CR or is longer than `longest`.
  Read Next(std::string& line, std::size_t longest) {
    line.clear();
    for (;;) {
      if (start_ == end_ && !Fill())
        return line.empty() ? Read::kEnd : Read::kBroken;
      const char* from = buffer_.data() + start_;
      const auto* lf =
          static_cast<const char*>(std::memchr(from, '\n', end_ - start_));
      const std::size_t size =
          lf ? static_cast<std::size_t>(lf - from) : end_ - start_;
      line.append(from, size);
      start_ += size;
      if (line.size() > longest + 1) return Read::kBroken;
      if (lf) {
        ++start_;
        if (line.empty() || line.back() != '\r') return Read::kBroken;
        line.pop_back();
        return Read::kLine;
      }
    }
  }

  // The next line, as Next reads it; empty unless it is kLine.
  std::optional<std::string> Line(std::size_t longest) {
    std::string line;
    if (Next(line, longest) != Read::kLine) return std::nullopt;
    return line;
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

// The longest row a shard may hold, without its line end: far more than
// any design's names need.
constexpr std::size_t kLongestRow = 1 << 16;

// Hands the rows of `file`, read up to its header, to `merged`, once each
// is seen to belong: its point one of the shard's, never before the one of
// the row above it; every point with as many rows as the first; and the
// shard's last line counting them and matching their digest, with nothing
// after it. Throws MergeError naming the line at fault, or RunStopped once
// `stop` is requested.
void CopyRows(ShardFile& file, const ShardLabel& label, const StopFlag& stop,
              TableFile& merged) {
  RowDigest digest;
  std::uint64_t rows = 0;
  std::uint64_t line_number = 2;
  std::uint64_t point = 0;       // of the row above, 0 before the first
  std::uint64_t point_rows = 0;  // rows of `point` so far
  std::uint64_t each = 0;        // rows of every point, once one is done
  const auto at = [&](const std::string& problem) {
    file.Fail("line " + std::to_string(line_number) + ": " + problem);
  };
  // The point above ends: it has as many rows as the first one.
  const auto point_ends = [&] {
    if (point == 0) return;
    if (each == 0) each = point_rows;
    if (point_rows != each) {
      at("point " + std::to_string(point) + " has " +
         std::to_string(point_rows) + " rows above, not " +
         std::to_string(each) + " as every point before it");
    }
  };
  std::string line;
  for (;;) {
    if (stop.stop_requested()) throw RunStopped();
    ++line_number;
    const ShardFile::Read read = file.Next(line, kLongestRow);
    if (read == ShardFile::Read::kEnd) {
      at("the shard ends without its last line, which counts its rows and "
         "holds their checksum: it was cut short, or written by an older "
         "pkhsim-cli: run the shard again");
    }
    if (read == ShardFile::Read::kBroken) {
      at("the line ends before its CR LF (is the shard truncated?)");
    }
    if (line.starts_with('#')) {
      const std::optional<ShardEnd> end = ParseShardEndLine(line);
      if (!end) at("it is neither a row nor the shard's last line");
      point_ends();
      if (end->rows != rows) {
        at("it counts " + std::to_string(end->rows) + " rows, but " +
           std::to_string(rows) + " are above it");
      }
      if (end->digest != digest.Hex()) {
        at("the rows above it do not match its checksum (was one edited?)");
      }
      ++line_number;
      if (file.Next(line, kLongestRow) != ShardFile::Read::kEnd) {
        at("there is more after the shard's last line");
      }
      return;
    }
    std::uint64_t row_point = 0;
    const auto [next, error] =
        std::from_chars(line.data(), line.data() + line.size(), row_point);
    if (error != std::errc() || next == line.data() ||
        next == line.data() + line.size() || *next != ',') {
      at("it is not a row of the table");
    }
    if (row_point < label.first || row_point > label.last) {
      at("a row of point " + std::to_string(row_point) +
         ", which is not one of the shard's points " +
         std::to_string(label.first) + " to " + std::to_string(label.last));
    }
    if (row_point < point) {
      at("a row of point " + std::to_string(row_point) +
         " after rows of point " + std::to_string(point));
    }
    if (row_point != point) {
      point_ends();
      point = row_point;
      point_rows = 0;
    }
    ++point_rows;
    ++rows;
    line += "\r\n";
    digest.Add(line);
    merged.Add(line);
  }
}

}  // namespace

void MergeShards(const std::vector<std::filesystem::path>& shards,
                 const std::filesystem::path& out, StopFlag stop) {
  if (shards.empty()) throw MergeError("no shards to merge");
  // Every shard's label first, so that nothing is written for a set that
  // cannot be merged.
  std::map<std::uint64_t, std::filesystem::path> by_number;
  std::optional<ShardLabel> first;
  std::string first_header;  // with its CR LF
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
    const auto known = [](const std::string& line) {
      for (const bool spread : {false, true}) {
        if (line == TableHeader(spread) || line == EarlierTableHeader(spread)) {
          return true;
        }
      }
      return false;
    };
    if (!header || !known(*header + "\r\n")) {
      file.Fail("its second line is not the table's header");
    }
    // Shards of one sweep agree on the header (the grid's digest tells a
    // table with the spread's columns, the version an earlier table's form);
    // the merged table keeps it.
    if (!first) {
      first_header = *header + "\r\n";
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
    } else if (*header + "\r\n" != first_header) {
      file.Fail("its table has other columns than " + Named(shards.front()) +
                "'s");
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

  FileSet files(stop);
  for (const std::filesystem::path& path : shards) {
    files.Protect(path, "the shard");
  }
  TableFile merged(files, out, std::nullopt, first_header);
  for (const auto& [number, path] : by_number) {
    (void)number;
    ShardFile file(path);
    // Read again: the labels were checked above, but not these bytes.
    const std::optional<std::string> line = file.Line(kLongestShardLine);
    const std::optional<ShardLabel> label =
        line ? ParseShardLine(*line) : std::nullopt;
    if (!label || !file.Line(256)) file.Fail("it changed while it was merged");
    CopyRows(file, *label, stop, merged);
  }
  if (stop.stop_requested()) throw RunStopped();
  merged.Finish();
  files.Commit();
}

}  // namespace pkhsim::sweep
