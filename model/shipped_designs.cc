/*
 * Holds the table of designs built into the program and looks entries up by name;
 * ReadShippedDesign then hands an entry's text and name to ReadDesign. DescriptionOf stands apart
 * from the table and works on any design text.
 */
#include "model/floating_point_contract.h"

#include <algorithm>
#include <array>

#include "pkhsim/design.h"

namespace pkhsim {
namespace {

// Generated from designs/*.design by CMake: one {name, text} per file, in
// ascending order of name.
constexpr ShippedDesign kShipped[] = {
#include "model/shipped_designs.inc"
};

}  // namespace

std::span<const ShippedDesign> ShippedDesigns() { return kShipped; }

const ShippedDesign* FindShippedDesign(std::string_view name) {
  const auto found =
      std::find_if(std::begin(kShipped), std::end(kShipped),
                   [name](const ShippedDesign& d) { return d.name == name; });
  // The name must match exactly; an unknown one gives null, which callers must check before
  // reading the entry.
  return found == std::end(kShipped) ? nullptr : found;
}

DesignReadResult ReadShippedDesign(const ShippedDesign& shipped) {
  return ReadDesign(shipped.text, shipped.name);
}

std::string DescriptionOf(std::string_view text) {
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // The first line with a '#' anywhere decides the result: "a b # two cues " gives "two cues". A
    // bare '#' ends the search too, with an empty string.
    const std::size_t hash = line.find('#');
    if (hash == std::string_view::npos) continue;
    line.remove_prefix(hash + 1);
    const auto blank = [](char c) {
      return c == ' ' || c == '\t' || c == '\r';
    };
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    while (!line.empty() && blank(line.back())) line.remove_suffix(1);
    return std::string(line);
  }
  return {};
}

}  // namespace pkhsim
