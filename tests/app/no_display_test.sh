#!/usr/bin/env bash
# The window programs started where there is no display at all: each says so
# in one line on stderr, pointing to the runner, writes nothing and exits 1
# (rather than being aborted by Qt).
#   no_display_test.sh PROGRAM...
set -euo pipefail

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
check() {  # check DESCRIPTION COMMAND...
  if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}

for program in "$@"; do
  program=$(realpath "$program")
  name=$(basename "$program")
  dir=$work/$name
  mkdir -p "$dir/files"
  status=0
  (cd "$dir/files" &&
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 30 "$program" \
      >"$dir/stdout" 2>"$dir/stderr") || status=$?
  check "$name exits with status 1 (was $status)" test "$status" -eq 1
  check "$name prints nothing on stdout" test ! -s "$dir/stdout"
  check "$name says it in one line on stderr" test "$(wc -l <"$dir/stderr")" -eq 1
  check "$name names itself, the display and the runner" grep -q \
    "^$name: the window needs a display, .*DISPLAY.*WAYLAND_DISPLAY.*; pkhsim-cli runs without one$" \
    "$dir/stderr"
  check "$name writes no file" test -z "$(ls -A "$dir/files")"
  sed 's/^/  stderr: /' "$dir/stderr"
done

((failures == 0))
