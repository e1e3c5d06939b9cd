#ifndef PKHSIM_PLATFORM_DISPLAY_H_
#define PKHSIM_PLATFORM_DISPLAY_H_

// Whether a window can be shown at all, asked before the QApplication is
// made: without a display Qt's default platform cannot connect and aborts
// the program with advice that does not apply. Header only, for the
// programs built with Qt.

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string_view>

namespace pkhsim::platform {

// Looks up an environment variable: its value, or nullptr when unset.
using EnvironmentLookup = std::function<const char*(const char* name)>;

inline const char* SystemEnvironment(const char* name) {
  return std::getenv(name);
}

// True when nothing says where to show a window: no platform or display is
// chosen on the command line (Qt's `-platform NAME` or `-display NAME`, with
// one dash or two), QT_QPA_PLATFORM is unset or empty, and so are DISPLAY
// and WAYLAND_DISPLAY. A platform or display that is named but cannot be
// reached is left to Qt, which names it. `argv` holds `argc` arguments, the
// program's name first.
inline bool LacksDisplay(
    int argc, const char* const* argv,
    const EnvironmentLookup& environment = SystemEnvironment) {
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument.starts_with("--")) argument.remove_prefix(1);
    if (argument == "-platform" || argument == "-display") return false;
  }
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = environment(name);
    if (value != nullptr && *value != '\0') return false;
  }
  return true;
}

// Says on stderr, in one line, that `program`'s window needs a display and
// that the runner does without one. Returns the exit status for main: 1.
inline int ReportNoDisplay(const char* program) {
  std::fprintf(stderr,
               "%s: the window needs a display, and neither DISPLAY nor "
               "WAYLAND_DISPLAY is set; pkhsim-cli runs without one\n",
               program);
  return 1;
}

}  // namespace pkhsim::platform

#endif  // PKHSIM_PLATFORM_DISPLAY_H_
