// The data reader of fits on arbitrary bytes, against the built-in design
// (two phases a group): a DataError or rows that name what the design has,
// never a crash.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fit/observed_data.h"
#include "model/built_in_design.h"
#include "model/group_design.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static const pkhsim::Design design = pkhsim::BuiltInDesign();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  pkhsim::fit::ObservedData observed;
  try {
    observed = pkhsim::fit::ParseObservedData(text, "fuzz.csv", design);
  } catch (const pkhsim::fit::DataError&) {
    return 0;
  }
  if (observed.rows.empty()) __builtin_trap();
  for (const pkhsim::fit::Observation& row : observed.rows) {
    if (row.group < 1 ||
        row.group > static_cast<std::int32_t>(design.groups.size())) {
      __builtin_trap();
    }
    const pkhsim::DesignGroup& group =
        design.groups[static_cast<std::size_t>(row.group - 1)];
    // The row's fields read again from where it starts, and its weighted
    // square far from overflowing.
    if (row.block < 1 || row.block > pkhsim::RowCountOf(group) ||
        row.cue.has_value() == row.compound.has_value() || !(row.weight > 0) ||
        !std::isfinite(row.weight) || !std::isfinite(row.value) ||
        !(row.weight * row.value * row.value <= 1e301) || row.line < 2 ||
        row.start >= text.size() ||
        observed.FieldsOf(row).size() != observed.header.size()) {
      __builtin_trap();
    }
  }
  return 0;
}
