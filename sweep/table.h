#ifndef PKHSIM_SWEEP_TABLE_H_
#define PKHSIM_SWEEP_TABLE_H_

// The tidy table of a sweep: one row per point, experiment, block and cue
// or reported compound, with the point's parameters in every row, so that
// R and pandas read it as it stands. The conventions of the tidy export:
// RFC 4180 with CR LF line ends, '.' as decimal point, 17 significant
// digits for the means.

#include "model/floating_point_contract.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/simulation.h"
#include "pkhsim/sweep.h"

namespace pkhsim::sweep {

// The header of the tables of pkhsim-cli before they had compounds' rows
// and block_in_phase: point,model,..., seed, experiment,phase,block,cue,
// v_net,alpha (with `spread` v_net_sd,alpha_sd,n) and CR LF. Their shards
// still merge, into a table of their own form.
std::string EarlierTableHeader(bool spread = false);

// Appends the rows of one group of point `point`, its cues' and its
// reported compounds' (AppendLongRows). The parameters are written as the
// results files write them; results with the spread get its cells.
void AppendPointRows(std::string& out, std::uint64_t point, Blocks blocks,
                     const GroupResults& results);

// What a shard's first line says about it. A shard file is that line, then
// the table's header and the rows of its points, exactly as the unsharded
// table has them, then its last line (ShardEndLine).
struct ShardLabel {
  std::uint64_t shard = 0;  // 1 to shards
  std::uint64_t shards = 0;
  std::uint64_t first = 0;  // its points
  std::uint64_t last = 0;
  std::uint64_t points = 0;  // of the whole sweep
  std::int32_t seed = 0;
  std::string grid;     // a digest of the grid's identity and blocks
  std::string version;  // of the program that wrote it
  // The design its points ran: empty for the built-in one; otherwise
  // DesignDigest of its text and its name (which may hold spaces).
  std::string design_digest;
  std::string design_name;
};

// A digest (16 hexadecimal digits) of the grid's points, the blocks kept
// and whether the table has the spread's columns.
std::string GridDigest(const Grid& grid, Blocks blocks, bool spread = false);

// A digest (16 hexadecimal digits) of a design's text, byte for byte.
std::string DesignDigest(std::string_view text);

// The first line of a shard, with its CR LF; the design at its end, after
// "; design ", unless it is the built-in one.
std::string ShardLine(const ShardLabel& label);

// The longest first line of a shard, without its line end: room for a
// design's name of a file name's length.
inline constexpr std::size_t kLongestShardLine = 512;

// Reads a shard's first line (without its line end); empty when it is not
// one.
std::optional<ShardLabel> ParseShardLine(std::string_view line);

// A digest (FNV-1a, 64 bits) of bytes handed over in pieces: the same for
// any cut of the same bytes.
class RowDigest {
 public:
  void Add(std::string_view bytes);
  // 16 hexadecimal digits.
  std::string Hex() const;

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

// What a shard's last line says of the rows before it: how many there are
// and the RowDigest of their bytes, line ends included.
struct ShardEnd {
  std::uint64_t rows = 0;
  std::string digest;
};

// The last line of a shard, with its CR LF.
std::string ShardEndLine(const ShardEnd& end);

// Reads a shard's last line (without its line end); empty when it is not
// one.
std::optional<ShardEnd> ParseShardEndLine(std::string_view line);

}  // namespace pkhsim::sweep

#endif  // PKHSIM_SWEEP_TABLE_H_
