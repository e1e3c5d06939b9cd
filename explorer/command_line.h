#ifndef PKHSIM_EXPLORER_COMMAND_LINE_H_
#define PKHSIM_EXPLORER_COMMAND_LINE_H_

// What pkhsim-explorer is asked on its command line: `pkhsim-explorer
// [DESIGN]`, DESIGN a design file or a shipped design's name as pkhsim-cli's
// --design takes it, or `--help`, or `--version`. Read before the
// application is made, so that help and a design that cannot be used are
// told on a terminal even where there is no display.

#include <QString>
#include <QStringList>
#include <optional>

#include "explorer/design_source.h"

namespace pkhsim::explorer {

struct ExplorerCommandLine {
  bool help = false;
  bool version = false;
  // The design to open instead of the one the settings keep, and DESIGN as
  // written, for messages.
  std::optional<DesignSource> design;
  QString design_argument;
  // Why the arguments cannot be used; empty when they can.
  QString error;
};

// Reads `arguments`, the program's name first. Qt's own window options
// (-platform NAME, -display NAME, -style NAME, ...) are passed over, as
// the application takes them. A DESIGN that is the path of anything on the
// disk is a design file, kept as its absolute path; any other is a shipped
// design's name.
ExplorerCommandLine ReadExplorerCommandLine(const QStringList& arguments);

// The text of --help.
QString ExplorerUsageText();

}  // namespace pkhsim::explorer

#endif  // PKHSIM_EXPLORER_COMMAND_LINE_H_
