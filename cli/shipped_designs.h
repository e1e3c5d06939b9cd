#ifndef PKHSIM_CLI_SHIPPED_DESIGNS_H_
#define PKHSIM_CLI_SHIPPED_DESIGNS_H_

// The designs shipped with the program (designs/*.design), compiled into it
// when it is built: an installed program and one run from its build tree
// know the same designs, and neither looks for files to find them.

#include <span>
#include <string>
#include <string_view>

namespace pkhsim::cli {

struct ShippedDesign {
  std::string_view name;  // the file's name without ".design": "blocking"
  std::string_view text;  // the file's text, byte for byte
};

// Every shipped design, in ascending order of name.
std::span<const ShippedDesign> ShippedDesigns();

// The shipped design called `name`; nullptr when there is none.
const ShippedDesign* FindShippedDesign(std::string_view name);

// What a design's text says of itself: its first comment line, without
// the '#' and the spaces around it; empty when its text has no comment.
std::string DescriptionOf(std::string_view text);

}  // namespace pkhsim::cli

#endif  // PKHSIM_CLI_SHIPPED_DESIGNS_H_
