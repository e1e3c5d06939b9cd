#!/usr/bin/env bash
# pkhsim-explorer's command line where there is no display: --help and
# --version answer on stdout, and a design that cannot be used is told on
# stderr with exit status 2, before the missing display would be.
#   command_line_test.sh PATH_TO_PKHSIM_EXPLORER
set -euo pipefail

explorer=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'G: 10AX+/10B\n' >bad.design
failures=0
# matches FILE PATTERN: an empty PATTERN for an empty FILE.
matches() { if [ -z "$2" ]; then test ! -s "$1"; else grep -qE "$2" "$1"; fi; }
# expect STATUS STDOUT_PATTERN STDERR_PATTERN ARGUMENT...
expect() {
  local status=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 30 \
    "$explorer" "${@:4}" >out 2>err || status=$?
  if [ "$status" -ne "$1" ] || ! matches out "$2" || ! matches err "$3"; then
    echo "FAILED: pkhsim-explorer ${*:4}: status $status"
    sed 's/^/  stdout: /' out
    sed 's/^/  stderr: /' err
    failures=$((failures + 1))
  else
    echo "ok: pkhsim-explorer ${*:4}"
  fi
}
expect 0 '^Usage: pkhsim-explorer \[DESIGN\]$' '' --help
expect 0 '^Usage: pkhsim-explorer' '' -platform offscreen --help
expect 0 '^pkhsim-explorer [0-9]+\.[0-9]+\.[0-9]+$' '' --version
expect 2 '' '^pkhsim-explorer: bad\.design:1:13: trial type has no' bad.design
expect 2 '' '^pkhsim-explorer: nonesuch: no such design file, nor a shipped design' nonesuch
expect 2 '' '^pkhsim-explorer: one design at most, not 2' blocking bad.design
expect 2 '' '^pkhsim-explorer: Unknown option' --frobnicate
# A design that can be used goes on to need the display.
expect 1 '' 'the window needs a display' blocking
((failures == 0))
