#ifndef PKHSIM_DESIGN_FILES_DESIGN_CHOICE_H_
#define PKHSIM_DESIGN_FILES_DESIGN_CHOICE_H_

// The design a user names: a design file, or a
// shipped design by its name.

#include <stdexcept>
#include <string>
#include <string_view>

#include "pkhsim/design.h"

namespace pkhsim::design_files {

// A design that cannot be used. what() is the one line to print, without
// the program's name: "FILE:LINE:COLUMN: what is wrong" for a text the
// reader refuses, "FILE: why" for a file that cannot be read.
class DesignChoiceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ChosenDesign {
  Design design;
  std::string text;  // as read, byte for byte
};

// The shipped design `argument` names: one without a '/' and without an
// extension that is a shipped design's name ("blocking", even when a
// folder of that name is in the current directory); nullptr for any
// other argument, which is a path.
const ShippedDesign* ShippedDesignNamed(std::string_view argument);

// The design `argument` names: the shipped design ShippedDesignNamed
// gives, or else the design file at that path (named after the file
// without its extension when it has no design line). Throws
// DesignChoiceError.
ChosenDesign ChooseDesign(std::string_view argument);

// A shipped design, read as ChooseDesign reads it by its name (a text the
// reader refuses is told as "NAME:LINE:COLUMN: what is wrong").
ChosenDesign ChooseShippedDesign(const ShippedDesign& shipped);

}  // namespace pkhsim::design_files

#endif  // PKHSIM_DESIGN_FILES_DESIGN_CHOICE_H_
