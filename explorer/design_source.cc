/*
 * Converts a design's origin to and from the one-line key kept in the settings and the recent
 * list, and loads the design it stands for. OpenDesign goes through the same readers as a design
 * named on the command line, and shares the result as a const object. Text that FromKey does not
 * know, and no text at all, give the built-in design.
 */
#include "explorer/design_source.h"

#include <QFileInfo>

#include "design_files/design_choice.h"
#include "model/built_in_design.h"
#include "pkhsim/design.h"

namespace pkhsim::explorer {
namespace {

const QString kShippedPrefix = QStringLiteral("shipped:");
const QString kFilePrefix = QStringLiteral("file:");

}  // namespace

QString DesignSource::Key() const {
  switch (kind) {
    case Kind::kBuiltIn:
      break;
    case Kind::kShipped:
      return kShippedPrefix + name;
    case Kind::kFile:
      return kFilePrefix + name;
  }
  return QStringLiteral("builtin");
}

DesignSource DesignSource::FromKey(const QString& key) {
  if (key.startsWith(kShippedPrefix)) {
    return {Kind::kShipped, key.mid(kShippedPrefix.size())};
  }
  // "file:" with nothing after it names no file and falls through to the built-in design.
  if (key.startsWith(kFilePrefix) && key.size() > kFilePrefix.size()) {
    return {Kind::kFile, key.mid(kFilePrefix.size())};
  }
  return {};
}

QString DesignSource::Label() const {
  switch (kind) {
    case Kind::kBuiltIn:
      break;
    case Kind::kShipped:
      return name;
    case Kind::kFile:
      return QFileInfo(name).fileName();
  }
  return QStringLiteral("Built-in experiments");
}

std::shared_ptr<const Design> OpenDesign(const DesignSource& source) {
  switch (source.kind) {
    case DesignSource::Kind::kBuiltIn:
      break;
    case DesignSource::Kind::kShipped: {
      const std::string name = source.name.toStdString();
      const ShippedDesign* shipped = FindShippedDesign(name);
      // A key kept in the settings can name a design this build does not have.
      if (shipped == nullptr) {
        throw design_files::DesignChoiceError(
            name + ": no shipped design of that name");
      }
      return std::make_shared<const Design>(
          design_files::ChooseShippedDesign(*shipped).design);
    }
    case DesignSource::Kind::kFile:
      // A path with a slash, so never taken for a shipped design's name.
      return std::make_shared<const Design>(
          design_files::ChooseDesign(
              QFileInfo(source.name).absoluteFilePath().toStdString())
              .design);
  }
  return std::make_shared<const Design>(BuiltInDesign());
}

QStringList WithRecent(QStringList recent, const DesignSource& opened) {
  if (opened.kind == DesignSource::Kind::kBuiltIn) return recent;
  const QString key = opened.Key();
  // Removing the key first moves a design opened again to the front instead of listing it twice; a
  // seventh design pushes out the last.
  recent.removeAll(key);
  recent.prepend(key);
  while (recent.size() > kRecentDesigns) recent.removeLast();
  return recent;
}

}  // namespace pkhsim::explorer
