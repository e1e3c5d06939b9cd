#!/usr/bin/env bash
# The runner's modules, each loaded only by a command that needs it: the
# runner itself needs neither Qt nor NLopt, and a run in the C locale
# loads neither; its pictures, its number locale's separator and its fit
# come from the modules in the build folder and in an install
# (`cmake --install` into a temporary prefix); a runner that cannot find a
# module it needs says so and writes nothing, and runs without the others.
#   runner_modules_test.sh PATH_TO_CMAKE BUILD_DIR
set -euo pipefail

cmake=$1 build=$2
prefix=$(mktemp -d)
lone=$(mktemp -d)
trap 'rm -rf "$prefix" "$lone"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
installed=$(find "$prefix" -name pkhsim-cli -type f)

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# A fit of one free parameter to a few means, the smallest there is.
data=$prefix/observed.csv
printf 'experiment,block,cue,value\n2,1,A,0.01\n2,2,A,0.02\n' >"$data"

for runner in "$build/pkhsim-cli" "$installed"; do
  if readelf -d "$runner" | grep -qE 'NEEDED.*(libQt6|libnlopt)'; then
    fail "$runner needs $(readelf -d "$runner" | grep -oE 'libQt6[^]]*|libnlopt[^]]*' | tr '\n' ' ')"
  fi
  out=$(mktemp -d -p "$prefix")
  # The libraries the dynamic linker loads, as it tells them.
  loaded=$(LC_ALL=C LD_DEBUG=libs "$runner" --subjects 1 --seed 5 --out "$out" \
             2>&1 >/dev/null | grep -oE 'calling init: [^ ]+' || true)
  if grep -qE 'libQt6|libnlopt|pkhsim-' <<<"$loaded"; then
    fail "$runner loads for a run in the C locale: $(grep -oE '[^/]*(libQt6|libnlopt|pkhsim-)[^ ]*' <<<"$loaded" | tr '\n' ' ')"
  else
    echo "ok: $runner runs in the C locale without Qt and NLopt"
  fi
  if "$runner" --subjects 1 --seed 5 --plot --out "$out" >/dev/null &&
      [ -s "$out/PKH Kestrovane expt4.png" ]; then
    echo "ok: $runner draws its pictures"
  else
    fail "$runner drew no pictures"
  fi
  comma=$(mktemp -d -p "$prefix")
  if LC_ALL=de_DE.UTF-8 "$runner" --subjects 1 --seed 5 --out "$comma" \
        >/dev/null &&
      [ "$(tr , . <"$comma/PKH Kestrovane expt2.txt")" = \
        "$(cat "$out/PKH Kestrovane expt2.txt")" ] &&
      grep -q , "$comma/PKH Kestrovane expt2.txt"; then
    echo "ok: $runner writes the separator of a comma locale"
  else
    fail "$runner wrote no commas in a comma locale"
  fi
  fitted=$(mktemp -d -p "$prefix")
  if "$runner" fit --data "$data" --free gamma --subjects 2 --starts 1 \
        --max-evaluations 4 --seed 5 --quiet --out "$fitted" >/dev/null &&
      [ -s "$fitted/fit.csv" ]; then
    echo "ok: $runner fits"
  else
    fail "$runner did not fit"
  fi
done

# The runner alone, without its modules beside it or where an install puts
# them.
cp "$build/pkhsim-cli" "$lone/"
mkdir "$lone/out"
# lone_fails NAME PATTERN COMMAND...: the lone runner fails with status 1, a
# first line on stderr matching PATTERN, and writes nothing.
lone_fails() {
  local name=$1 pattern=$2 status=0 error
  shift 2
  error=$("$@" 2>&1 >/dev/null) || status=$?
  if [ "$status" -eq 1 ] && grep -q "$pattern" <<<"$error" &&
      [ -z "$(ls -A "$lone/out")" ]; then
    echo "ok: without its module the runner says it cannot $name"
  else
    fail "without its module, $name: status $status, \"$error\", out: $(ls -A "$lone/out")"
  fi
}
lone_fails "draw" \
  '^pkhsim-cli: cannot draw pictures: cannot load ".*pkhsim-pictures.so"' \
  "$lone/pkhsim-cli" --subjects 1 --plot --out "$lone/out"
lone_fails "read a comma locale" \
  '^pkhsim-cli: cannot read the number locale: cannot load ".*pkhsim-locale.so"' \
  env LC_ALL=de_DE.UTF-8 "$lone/pkhsim-cli" --subjects 1 --out "$lone/out"
lone_fails "fit" '^pkhsim-cli: cannot fit: cannot load ".*pkhsim-fit.so"' \
  "$lone/pkhsim-cli" fit --data "$data" --free gamma --recover --quiet \
  --out "$lone/out"
if LC_ALL=C "$lone/pkhsim-cli" --subjects 1 --out "$lone/out" >/dev/null; then
  echo "ok: without its modules the runner still runs"
else
  fail "without its modules the runner does not run"
fi
((failures == 0))
