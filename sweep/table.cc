/*
 * Writes the text of a sweep's table, its header and each point's rows, and the two lines by which
 * a shard says what it holds. Those two lines are read back here as well: each parser rebuilds the
 * line with its writer and accepts it only if the two match, so a writer and its parser have to
 * change together. The digests of grid and design come from the same hash as RowDigest.
 */
#include "model/floating_point_contract.h"

#include "sweep/table.h"

#include <cinttypes>
#include <cstdio>

#include "output/number_text.h"
#include "output/results_file.h"
#include "output/results_table.h"
#include "output/tidy_csv.h"

namespace pkhsim::sweep {

std::string TableHeader(bool spread) {
  return "point,model," + RunColumns() + "," + LongColumns(spread) + "\r\n";
}

std::string EarlierTableHeader(bool spread) {
  return "point,model," + RunColumns() +
         ",experiment,phase,block,cue,v_net,alpha" +
         (spread ? ",v_net_sd,alpha_sd,n" : "") + "\r\n";
}

void AppendPointRows(std::string& out, std::uint64_t point, Blocks blocks,
                     const GroupResults& results) {
  const ResultsTable table = TableOfResults(results);
  // Everything before the group's name, the same in every row.
  std::string before;
  AppendWholeNumber(before, static_cast<std::int64_t>(point));
  before += ',';
  AppendCsvField(before, LearningModelName(results.params.model));
  before += ',';
  AppendRunCells(before, table);
  before += ',';
  AppendLongRows(out, {before, "", blocks == Blocks::kLast},
                 SourceOfGroup(results.design), table);
}

namespace {

// FNV-1a, 64 bits, as 16 hexadecimal digits: a fingerprint, not a
// safeguard against intent.
std::string Digest(std::string_view text) {
  RowDigest digest;
  digest.Add(text);
  return digest.Hex();
}

constexpr std::string_view kDesignMark = "; design ";
constexpr std::size_t kDigestLength = 16;

}  // namespace

// The hash carries over between calls, so adding "ab" gives the same digest as adding "a" and then
// "b".
void RowDigest::Add(std::string_view bytes) {
  std::uint64_t hash = hash_;
  for (const char c : bytes) {
    // Unsigned, so bytes from 0x80 up hash alike whether char is signed or not.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  hash_ = hash;
}

std::string RowDigest::Hex() const {
  char digits[17];
  // Padded with zeros to 16 digits, the length the parsers rely on, with one char more for the
  // end.
  std::snprintf(digits, sizeof digits, "%016" PRIx64, hash_);
  return digits;
}

// A suffix is added only for last blocks or spread; without either, the digest is that of the
// grid's identity alone.
std::string GridDigest(const Grid& grid, Blocks blocks, bool spread) {
  return Digest(grid.Identity() +
                (blocks == Blocks::kLast ? ";blocks last" : "") +
                (spread ? ";spread" : ""));
}

std::string DesignDigest(std::string_view text) { return Digest(text); }

std::string ShardLine(const ShardLabel& label) {
  char line[256];
  std::snprintf(
      line, sizeof line,
      "# pkhsim sweep shard %" PRIu64 " of %" PRIu64 ": points %" PRIu64
      " to %" PRIu64 " of %" PRIu64 "; seed %d; grid %s; pkhsim %s",
      label.shard, label.shards, label.first, label.last, label.points,
      static_cast<int>(label.seed), label.grid.c_str(), label.version.c_str());
  std::string text = line;
  // The design's name is appended outside the fixed buffer, so its length cannot cut the line
  // short.
  if (!label.design_digest.empty()) {
    text += kDesignMark;
    text += label.design_digest;
    text += ' ';
    text += label.design_name;
  }
  return text + "\r\n";
}

std::optional<ShardLabel> ParseShardLine(std::string_view line) {
  if (line.size() > kLongestShardLine) return std::nullopt;
  std::string text(line);
  ShardLabel label;
  // The design, if any, ends the line; the version before it holds no
  // space.
  const std::size_t version = text.find("; pkhsim ");
  // The first mark after the version counts, so a design name that itself holds the mark stays
  // whole.
  const std::size_t design = version == std::string::npos
                                 ? std::string::npos
                                 : text.find(kDesignMark, version);
  if (design != std::string::npos) {
    const std::string tail = text.substr(design + kDesignMark.size());
    if (tail.size() < kDigestLength + 2 || tail[kDigestLength] != ' ') {
      return std::nullopt;
    }
    label.design_digest = tail.substr(0, kDigestLength);
    label.design_name = tail.substr(kDigestLength + 1);
    // Otherwise %40s, which stops only at white space, would take the semicolon after the version
    // with it.
    text.resize(design);
  }
  int seed = 0;
  char grid[17] = {};
  char version_text[41] = {};
  // sscanf also takes leading zeros, extra spaces and trailing text, which the rebuild below
  // refuses: "shard 01" reads as 1 and is rebuilt as "shard 1". `line` must come without its line
  // ending.
  if (std::sscanf(text.c_str(),
                  "# pkhsim sweep shard %" SCNu64 " of %" SCNu64
                  ": points %" SCNu64 " to %" SCNu64 " of %" SCNu64
                  "; seed %d; grid %16[0-9a-f]; pkhsim %40s",
                  &label.shard, &label.shards, &label.first, &label.last,
                  &label.points, &seed, grid, version_text) != 8) {
    return std::nullopt;
  }
  label.seed = seed;
  label.grid = grid;
  label.version = version_text;
  // Only the exact text this program writes.
  if (ShardLine(label) != std::string(line) + "\r\n") return std::nullopt;
  return label;
}

std::string ShardEndLine(const ShardEnd& end) {
  char line[96];
  std::snprintf(line, sizeof line,
                "# end of shard: %" PRIu64 " rows; checksum %s\r\n", end.rows,
                end.digest.c_str());
  return line;
}

std::optional<ShardEnd> ParseShardEndLine(std::string_view line) {
  if (line.size() > 80) return std::nullopt;
  const std::string text(line);
  ShardEnd end;
  char digest[17] = {};
  if (std::sscanf(text.c_str(),
                  "# end of shard: %" SCNu64 " rows; checksum %16[0-9a-f]",
                  &end.rows, digest) != 2) {
    return std::nullopt;
  }
  end.digest = digest;
  // %16 also takes fewer digits, and a short digest would survive the rebuild below, so its length
  // is checked here.
  if (end.digest.size() != kDigestLength) return std::nullopt;
  // Only the exact text this program writes.
  if (ShardEndLine(end) != text + "\r\n") return std::nullopt;
  return end;
}

}  // namespace pkhsim::sweep
