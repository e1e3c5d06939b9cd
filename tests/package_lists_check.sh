#!/usr/bin/env bash
# Checks that every lookup of the CMake files (find_package,
# pkg_check_modules, find_path, find_program, find_library) is followed by
# a pkhsim_require line naming its Debian package, and that each package so
# named is in the lists dev.sh installs. A lookup or package that breaks a
# rule is named as FILE:LINE; the exit status is 1 when there is one.
#   tests/package_lists_check.sh SOURCE_ROOT PACKAGE...
set -euo pipefail

root=$1
shift
cd "$root"
failed=0
while IFS= read -r file; do
  awk -v file="$file" -v installed=" $* " '
    function fail(line, text) { printf "%s:%d: %s\n", file, line, text; bad = 1 }
    /^[ \t]*#/ { next }
    pending && NF {
      if ($0 !~ /^[ \t]*pkhsim_require\(/)
        fail(pending, "a lookup without a pkhsim_require line after it naming its Debian package")
      pending = 0
    }
    /^[ \t]*(find_package|pkg_check_modules|find_path|find_program|find_library)\(/ {
      if ($0 !~ /\)[ \t]*$/) fail(NR, "a lookup written over several lines (keep it on one, for this check)")
      pending = NR
    }
    /^[ \t]*pkhsim_require\([^ ]+ [^ ]+ / && $0 !~ /^[ \t]*function/ {
      package = $2
      if (index(installed, " " package " ") == 0)
        fail(NR, "the Debian package " package " is not in dev.sh'"'"'s lists")
    }
    END {
      if (pending) fail(pending, "a lookup without a pkhsim_require line after it naming its Debian package")
      exit bad
    }
  ' "$file" || failed=1
# tests/install/ is a project of its own that finds the installed core, not
# a package of the machine.
done < <(git ls-files 'CMakeLists.txt' '*/CMakeLists.txt' '*.cmake' |
  grep -v '^tests/install/')
exit $failed
