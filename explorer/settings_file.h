#ifndef PKHSIM_EXPLORER_SETTINGS_FILE_H_
#define PKHSIM_EXPLORER_SETTINGS_FILE_H_

#include <QSettings>
#include <QString>
#include <utility>
#include <vector>

namespace pkhsim::explorer {

// Keys and their values, in the order they are set.
using SettingsValues = std::vector<std::pair<QString, QVariant>>;

// Writes the file of `settings` (an INI file) anew, all or nothing
// (FileSet): what it holds, with `values` set over it, as the INI text
// QSettings itself writes. A symbolic link is written through, what is
// there and not a regular file (a pipe, a device, a folder) is refused, and
// the file keeps its permissions.
// `settings` never writes its file itself (it would replace a link): it is
// synced before and reads the new file after. Throws FileWriteError.
void WriteSettingsFile(QSettings& settings, const SettingsValues& values);

}  // namespace pkhsim::explorer

#endif  // PKHSIM_EXPLORER_SETTINGS_FILE_H_
