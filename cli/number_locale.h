#ifndef PKHSIM_CLI_NUMBER_LOCALE_H_
#define PKHSIM_CLI_NUMBER_LOCALE_H_

#include <string>

namespace pkhsim::cli {

// The decimal separator of the user's number locale, the first of LC_ALL,
// LC_NUMERIC and LANG that is set and not empty, read as the window reads
// it (with Qt's locale data), so that the two write the same files whether
// or not the system has that locale installed. A locale named C, C.<any>
// or POSIX, or none at all, has "." and is told here, as Qt tells it; any
// other is looked up by Qt in the runner's locale module
// (pkhsim-locale.so), which only then is loaded with Qt's core library.
// Throws platform::SharedModuleError when the module cannot be loaded.
std::string NumberLocaleDecimalSeparator();

}  // namespace pkhsim::cli

#endif  // PKHSIM_CLI_NUMBER_LOCALE_H_
