/*
 * Reads the program's arguments into a plain result and neither prints nor exits; the caller acts
 * on help, version or the error text. The parser is also told of Qt's own window options, so that
 * they and their values are not taken for mistakes or for DESIGN. The one positional argument is
 * then matched against the shipped designs and after that against the disk, without reading the
 * design itself.
 */
#include "explorer/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>

#include "design_files/design_choice.h"

namespace pkhsim::explorer {
namespace {

// Qt's options that take a value, which the application reads itself.
const char* const kQtOptionsWithValue[] = {
    "platform",        "platformpluginpath",
    "platformtheme",   "display",
    "style",           "stylesheet",
    "qwindowgeometry", "qwindowicon",
    "qwindowtitle",    "session",
    "plugin"};
// Qt's options without a value.
const char* const kQtFlags[] = {"reverse", "nograb", "dograb", "sync"};

}  // namespace

QString ExplorerUsageText() {
  return QStringLiteral(
      "Usage: pkhsim-explorer [DESIGN]\n"
      "\n"
      "The curves of a design's groups, redrawn as the parameters change.\n"
      "\n"
      "  DESIGN     a design file, or the name of a shipped design\n"
      "             (pkhsim-cli designs lists them); without one, the\n"
      "             design shown last\n"
      "  --help     this text\n"
      "  --version  the program's version\n"
      "\n"
      "The window needs a display; pkhsim-cli runs without one.\n");
}

ExplorerCommandLine ReadExplorerCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  // Qt's options are written with one dash (-platform offscreen).
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption help(
      QStringList{QStringLiteral("help"), QStringLiteral("h")});
  const QCommandLineOption version(QStringLiteral("version"));
  parser.addOption(help);
  parser.addOption(version);
  for (const char* name : kQtOptionsWithValue) {
    // The value name makes the parser take the next argument with the option: in "-platform
    // offscreen", offscreen would otherwise count as DESIGN.
    parser.addOption(
        QCommandLineOption(QString::fromLatin1(name), {}, QStringLiteral("v")));
  }
  for (const char* name : kQtFlags) {
    parser.addOption(QCommandLineOption(QString::fromLatin1(name)));
  }
  ExplorerCommandLine line;
  // An unknown option or a missing value ends here, with help and version still false.
  if (!parser.parse(arguments)) {
    line.error = parser.errorText();
    return line;
  }
  line.help = parser.isSet(help);
  line.version = parser.isSet(version);
  const QStringList positional = parser.positionalArguments();
  // help and version are already set, so a result can carry one of them and an error at once.
  if (positional.size() > 1) {
    line.error = QStringLiteral("one design at most, not ") +
                 QString::number(positional.size());
    return line;
  }
  if (positional.size() == 1) {
    const QString& argument = positional.front();
    line.design_argument = argument;
    if (argument.isEmpty()) {
      line.error =
          QStringLiteral("\"\" is neither a design file nor a shipped design");
    } else if (design_files::ShippedDesignNamed(argument.toStdString()) !=
               nullptr) {
      line.design = DesignSource{DesignSource::Kind::kShipped, argument};
    } else if (QFileInfo::exists(argument)) {
      // Kept absolute, so that it still names the same file from another working folder, as when
      // read back from the settings.
      line.design = DesignSource{DesignSource::Kind::kFile,
                                 QFileInfo(argument).absoluteFilePath()};
    } else {
      line.error =
          argument + QStringLiteral(
                         ": no such design file, nor a shipped design of that "
                         "name (pkhsim-cli designs lists them)");
    }
  }
  return line;
}

}  // namespace pkhsim::explorer
