#ifndef PKHSIM_FIT_OBSERVED_DATA_H_
#define PKHSIM_FIT_OBSERVED_DATA_H_

// Observed means to fit: a CSV (RFC 4180, '.' as decimal point) in the long
// form of the tidy export, with the columns experiment (the group: 1 to 4 for
// the built-in design, else its name), block (counted across all phases),
// cue (a cue or a reported compound, titled as in the results files) and
// value, and optionally sem; columns in any order, others ignored.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "model/design.h"

namespace pkhsim::fit {

// Data that cannot be used. what() is one line, "FILE:LINE:COLUMN: problem",
// the line and column (bytes, from 1) of the field at fault.
class DataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One observed mean: of group `group` (from 1, in the design's order), after
// block `block` (from 1), of the group's cue `cue` (an index into its cue
// columns) or reported compound `compound` (an index into its compounds);
// exactly one of the two is set.
struct Observation {
  std::int32_t group = 0;
  std::int32_t block = 0;
  std::optional<std::int32_t> cue;
  std::optional<std::int32_t> compound;
  double value = 0;
  // The weight of its squared residual: 1/sem², or 1 without a sem column.
  double weight = 1;
  std::optional<double> sem;
  std::int32_t line = 0;            // where it was written, from 1
  std::vector<std::string> fields;  // the row as written, unquoted
};

struct ObservedData {
  std::vector<std::string> header;  // the column names as written
  bool has_sem = false;
  std::vector<Observation> rows;  // in the file's order, at least one

  // The groups the rows name, ascending.
  std::vector<std::int32_t> Groups() const;
};

// The largest data file read.
inline constexpr std::size_t kMaxDataBytes = std::size_t{64} << 20;

// Parses `text`, named `file` in messages, against `design`. A row naming a
// group, block or cue the design lacks, a value or sem that is not a
// positive finite number (a value: any finite number), a missing column or
// a row of another number of fields throws DataError.
ObservedData ParseObservedData(std::string_view text, std::string_view file,
                               const Design& design);

// Reads the regular file at `path` (at most kMaxDataBytes) and parses it.
// Throws DataError, also when it cannot be read ("FILE: reason").
ObservedData ReadObservedData(const std::filesystem::path& path,
                              const Design& design);

}  // namespace pkhsim::fit

#endif  // PKHSIM_FIT_OBSERVED_DATA_H_
