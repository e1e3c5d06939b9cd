#!/usr/bin/env bash
# The runner's pictures come from a module loaded only when a command draws:
# the runner itself needs none of Qt's GUI libraries, and its pictures are
# drawn from the build folder and from an install (`cmake --install` into a
# temporary prefix); a runner that cannot find the module says so and
# writes nothing.
#   picture_module_test.sh PATH_TO_CMAKE BUILD_DIR
set -euo pipefail

cmake=$1 build=$2
prefix=$(mktemp -d)
lone=$(mktemp -d)
trap 'rm -rf "$prefix" "$lone"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
installed=$(find "$prefix" -name pkhsim-cli -type f)

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

for runner in "$build/pkhsim-cli" "$installed"; do
  if readelf -d "$runner" | grep -q 'NEEDED.*libQt6Gui'; then
    fail "$runner needs libQt6Gui"
  fi
  out=$(mktemp -d -p "$prefix")
  if "$runner" --subjects 1 --seed 5 --plot --out "$out" >/dev/null &&
      [ -s "$out/PKH Kestrovane expt4.png" ]; then
    echo "ok: $runner draws its pictures"
  else
    fail "$runner drew no pictures"
  fi
done

# The runner alone, without its module beside it or where an install puts it.
cp "$build/pkhsim-cli" "$lone/"
mkdir "$lone/out"
status=0
error=$("$lone/pkhsim-cli" --subjects 1 --plot --out "$lone/out" 2>&1 >/dev/null) ||
  status=$?
if [ "$status" -eq 1 ] &&
    grep -q '^pkhsim-cli: cannot draw pictures: cannot load ".*pkhsim-pictures.so"' \
      <<<"$error" && [ -z "$(ls -A "$lone/out")" ]; then
  echo "ok: without its module the runner says so and writes nothing"
else
  fail "without its module: status $status, \"$error\", out: $(ls -A "$lone/out")"
fi
if "$lone/pkhsim-cli" --subjects 1 --out "$lone/out" >/dev/null; then
  echo "ok: without its module the runner still runs"
else
  fail "without its module the runner does not run"
fi
((failures == 0))
