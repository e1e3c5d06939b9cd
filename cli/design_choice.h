#ifndef PKHSIM_CLI_DESIGN_CHOICE_H_
#define PKHSIM_CLI_DESIGN_CHOICE_H_

// The design a command line names with --design: a design file, or a
// shipped design by its name.

#include <stdexcept>
#include <string>
#include <string_view>

#include "model/design.h"

namespace pkhsim::cli {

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

// The design `argument` names. An argument that is the path of anything on
// the disk is read as a design file (named after the file without its
// extension when it has no design line); otherwise it is the name of a
// shipped design (pkhsim-cli designs). Throws DesignChoiceError.
ChosenDesign ChooseDesign(std::string_view argument);

}  // namespace pkhsim::cli

#endif  // PKHSIM_CLI_DESIGN_CHOICE_H_
