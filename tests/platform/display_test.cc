/*
 * Runs LacksDisplay over a table of command lines and environments, expecting true only where
 * neither names a platform or display. The environment goes in as a lookup function, so the
 * outcome does not depend on the variables of the machine running the test.
 */
#include "platform/display.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace pkhsim::platform {
namespace {

struct DisplayCase {
  const char* name;
  std::vector<const char*> arguments;  // after the program's name
  std::map<std::string, std::string> environment;
  bool lacks_display;
};

TEST(LacksDisplay, OnlyWhenNothingNamesAPlatformOrDisplay) {
  // A variable set to empty counts as unset, and an option must match whole: "-platformx" does not
  // pass for "-platform".
  const std::vector<DisplayCase> cases = {
      {"nothing set", {}, {}, true},
      {"all set but empty",
       {},
       {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}},
       true},
      {"unrelated arguments", {"--seed", "-platformx", "offscreen"}, {}, true},
      {"X display", {}, {{"DISPLAY", ":0"}}, false},
      {"Wayland display", {}, {{"WAYLAND_DISPLAY", "wayland-0"}}, false},
      {"platform from the environment",
       {},
       {{"QT_QPA_PLATFORM", "offscreen"}},
       false},
      {"-platform argument", {"-platform", "offscreen"}, {}, false},
      {"--platform argument", {"--platform", "offscreen"}, {}, false},
      {"-display argument", {"-display", ":1"}, {}, false},
  };
  for (const DisplayCase& c : cases) {
    std::vector<const char*> argv = {"pkhsim"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    // Returns null for an unset variable, as getenv does, which keeps it distinct from one set to
    // empty.
    const auto lookup = [&c](const char* name) -> const char* {
      const auto found = c.environment.find(name);
      return found == c.environment.end() ? nullptr : found->second.c_str();
    };
    EXPECT_EQ(LacksDisplay(static_cast<int>(argv.size()), argv.data(), lookup),
              c.lacks_display)
        << c.name;
  }
}

}  // namespace
}  // namespace pkhsim::platform
