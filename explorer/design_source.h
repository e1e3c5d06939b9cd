#ifndef PKHSIM_EXPLORER_DESIGN_SOURCE_H_
#define PKHSIM_EXPLORER_DESIGN_SOURCE_H_

// Where the explorer's design comes from, as kept in its settings and its
// list of recent designs.

#include <QString>
#include <QStringList>
#include <memory>

#include "model/design.h"

namespace pkhsim::explorer {

struct DesignSource {
  enum class Kind { kBuiltIn, kShipped, kFile };
  Kind kind = Kind::kBuiltIn;
  QString name;  // a shipped design's name, or a design file's path

  // "builtin", "shipped:NAME" or "file:PATH"; FromKey reads any other text
  // as the built-in design.
  QString Key() const;
  static DesignSource FromKey(const QString& key);
  // What a menu shows: "Built-in experiments", the shipped design's name,
  // or the file's name.
  QString Label() const;

  friend bool operator==(const DesignSource&, const DesignSource&) = default;
};

// The design `source` names, read as pkhsim-cli reads it. Throws
// design_files::DesignChoiceError ("FILE:LINE:COLUMN: what is wrong", or
// "FILE: why" for a file that cannot be read).
std::shared_ptr<const Design> OpenDesign(const DesignSource& source);

// How many designs File › Recent designs lists.
inline constexpr int kRecentDesigns = 6;

// `recent` (keys, newest first) with `opened` moved or added to the front,
// at most kRecentDesigns long; the built-in design is not listed, as the
// menu always offers it.
QStringList WithRecent(QStringList recent, const DesignSource& opened);

}  // namespace pkhsim::explorer

#endif  // PKHSIM_EXPLORER_DESIGN_SOURCE_H_
