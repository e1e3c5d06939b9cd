#ifndef PKHSIM_FIT_OBSERVED_DATA_H_
#define PKHSIM_FIT_OBSERVED_DATA_H_

// Observed means to fit: a CSV (RFC 4180, '.' as decimal point; lines end
// in LF or CR LF; a UTF-8 byte order mark before the header is passed over)
// in the long form of the tidy export. Its columns, in any order:
//
//   experiment      the group: 1 to 4 for the built-in design, else its name
//   block           the block, counted over all the group's phases; beside
//                   a phase column (and no block_in_phase), within the phase
//   phase           optional: the phase of the block, from 1
//   block_in_phase  optional, with phase: the block within the phase; a
//                   block beside it must then be the same block counted
//                   over the run
//   cue             a cue or a reported compound, titled as in the results
//                   files
//   value           the observed mean
//   sem             optional: its standard error, which weighs its squared
//                   residual by 1/sem²
//
// Either block or phase and block_in_phase must be there. The columns that
// split the rows of a tidy CSV or a sweep table into sets (subject, model,
// rule, point, seed and the six parameters) may hold only one value
// throughout; other columns are ignored. A header name is compared as the
// other fields are, without the spaces, tabs and CRs around it; one that is
// not a column named here but within an edit or two of one (one for names
// of up to four letters), or that differs from one only in case, is
// refused, naming the column it resembles: a mistyped sem would otherwise
// make the fit unweighted without a word. Spaces and tabs around any field,
// inside its quotes or out, are not part of it.

#include "model/floating_point_contract.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "model/design.h"

namespace pkhsim::fit {

// Data that cannot be used. what() is one line, "FILE:LINE:COLUMN: problem",
// the line and column (bytes, from 1, a byte order mark not counted) of the
// field at fault; a field is quoted with at most 80 characters, every byte
// but printable ASCII escaped (\xFF, \t).
class DataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One observed mean: of group `group` (from 1, in the design's order), after
// block `block` (from 1, counted over the group's phases), of the group's
// cue `cue` (an index into its cue columns) or reported compound `compound`
// (an index into its compounds); exactly one of the two is set. Kept small,
// as a data file may hold millions: what the row says beyond its numbers is
// a few small indices.
struct Observation {
  double value = 0;
  // The weight of its squared residual: 1/sem², or 1 without a sem column.
  double weight = 1;
  std::optional<double> sem;
  std::int32_t block = 0;
  std::int32_t line = 0;    // where it was written, from 1
  std::uint32_t start = 0;  // where its record starts in the text, in bytes
  std::int16_t group = 0;
  std::optional<std::int16_t> cue;
  std::optional<std::int16_t> compound;
};

struct ObservedData {
  // The file as read, shared by copies (a fit to simulated values copies
  // the rest).
  std::shared_ptr<const std::string> text;
  std::vector<std::string> header;  // the column names as read
  bool has_sem = false;
  std::vector<Observation> rows;  // in the file's order, at least one

  // The groups the rows name, ascending.
  std::vector<std::int32_t> Groups() const;

  // The fields of `row` as read: unquoted, without the spaces around them,
  // one per header name; none for data not read from a text.
  std::vector<std::string> FieldsOf(const Observation& row) const;
};

// The largest data file read, 64 MiB: some 3 million rows of 20-odd bytes
// (2,97,AY+,0.4132,0.05), each of which takes 56 bytes in memory beside the
// file's text.
inline constexpr std::size_t kMaxDataBytes = std::size_t{64} << 20;

// Parses `text`, named `file` in messages, against `design`. Each throws
// DataError: a row naming a group, phase, block or cue the design lacks, or
// the same group, block and cue as an earlier row; a value that is not a
// finite number, or whose |value|/sem (|value| without sem) passes 1e150,
// so that its weighted square and a sum of millions of them stay finite; a
// sem that is not a number from 1e-150 to 1e150; a column missing, given
// twice, near a name above or of several values where one is allowed; a row
// of another number of fields; a text longer than kMaxDataBytes.
ObservedData ParseObservedData(std::string_view text, std::string_view file,
                               const Design& design);

// Reads the regular file at `path` (at most kMaxDataBytes) and parses it.
// Throws DataError, also when it cannot be read ("FILE: reason").
ObservedData ReadObservedData(const std::filesystem::path& path,
                              const Design& design);

}  // namespace pkhsim::fit

#endif  // PKHSIM_FIT_OBSERVED_DATA_H_
