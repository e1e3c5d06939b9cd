#!/usr/bin/env bash
# The desktop entries as installed: `cmake --install` of the build into a
# temporary prefix, then desktop-file-validate on each entry: no error and
# no warning. Its hints are kept: both programs are listed under Science and
# under Education on purpose.
#   desktop_entries_test.sh PATH_TO_CMAKE BUILD_DIR
set -euo pipefail

cmake=$1 build=$2
command -v desktop-file-validate >/dev/null ||
  { echo "missing desktop-file-validate (./dev.sh test installs it)"; exit 1; }
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

"$cmake" --install "$build" --prefix "$prefix" >/dev/null

failures=0
for entry in pkhsim.desktop pkhsim-explorer.desktop; do
  file=$prefix/share/applications/$entry
  if [ ! -f "$file" ]; then
    echo "FAILED: $entry is not installed"
    failures=$((failures + 1))
  elif output=$(desktop-file-validate "$file" 2>&1) &&
      ! grep -Eq ': (error|warning): ' <<<"$output"; then
    echo "ok: $entry is a valid desktop entry"
  else
    echo "FAILED: $entry is not a valid desktop entry:"
    echo "$output"
    failures=$((failures + 1))
  fi
done
((failures == 0))
