#include "explorer/settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <filesystem>
#include <string>

#include "output/file_writer.h"

namespace pkhsim::explorer {
namespace {

std::filesystem::path PathOf(const QString& name) {
  return std::filesystem::path(QFile::encodeName(name).toStdString());
}

}  // namespace

void WriteSettingsFile(QSettings& settings, const SettingsValues& values) {
  const QString name = settings.fileName();
  const std::filesystem::path path = PathOf(name);
  // As QSettings does, the folder is made on the first write.
  QDir().mkpath(QFileInfo(name).absolutePath());
  // Only a regular file is read (a pipe or a device could block or never
  // end) or replaced: anything else there is refused before it is read.
  FileSet files;
  FileSet::File& file = files.Open(path, StreamTargets::kRefused);
  const bool existing = QFileInfo::exists(name);
  settings.sync();
  // QSettings writes its text only to a file it then replaces, so it writes
  // into a scratch copy of the file: the keys kept there keep their order
  // and the text is byte for byte what it writes.
  QTemporaryDir scratch_dir;
  if (!scratch_dir.isValid()) {
    throw FileWriteError(path, scratch_dir.errorString().toStdString());
  }
  const QString scratch_name = scratch_dir.filePath(QStringLiteral("s.ini"));
  if (existing && !QFile::copy(name, scratch_name)) {
    throw FileWriteError(path, "could not be read");
  }
  {
    QSettings scratch(scratch_name, QSettings::IniFormat);
    for (const auto& [key, value] : values) scratch.setValue(key, value);
    scratch.sync();
    if (scratch.status() != QSettings::NoError) {
      throw FileWriteError(path, "could not be formatted");
    }
  }
  QFile text(scratch_name);
  if (!text.open(QIODevice::ReadOnly)) {
    throw FileWriteError(path, text.errorString().toStdString());
  }
  const QByteArray bytes = text.readAll();
  file.Write(std::string_view(bytes.constData(),
                              static_cast<std::size_t>(bytes.size())));
  files.Commit();
  settings.sync();
}

}  // namespace pkhsim::explorer
