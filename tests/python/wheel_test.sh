#!/usr/bin/env bash
# A wheel of the Python package built as a user builds one (pip wheel
# --no-build-isolation, from a copy of the sources, so that the build leaves
# nothing in the tree), unpacked into a folder of its own: its package,
# imported from there, writes the runner's bytes.
#   wheel_test.sh PYTHON SOURCE_DIR PKHSIM_CLI
set -euo pipefail

python=$1 source=$(realpath "$2") cli=$(realpath "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/sources"
(cd "$source" && git ls-files --cached --others --exclude-standard -z |
  while IFS= read -r -d '' file; do [ -f "$file" ] && printf '%s\0' "$file"; done |
  tar --null -T - -cf -) | tar -xf - -C "$work/sources"
PIP_NO_INDEX=1 "$python" -m pip wheel --quiet --no-build-isolation --no-deps \
  -w "$work/wheels" "$work/sources/python" >"$work/pip.log" 2>&1 || {
  tail -n 40 "$work/pip.log"
  echo "FAILED: pip wheel"
  exit 1
}
wheels=("$work"/wheels/pkhsim-*.whl)
[ -f "${wheels[0]}" ] || { echo "FAILED: no wheel in $work/wheels"; exit 1; }
"$python" -m zipfile -e "${wheels[0]}" "$work/site"
for file in pkhsim/__init__.py pkhsim/py.typed pkhsim/dask.py; do
  [ -f "$work/site/$file" ] || { echo "FAILED: the wheel has no $file"; exit 1; }
done

mkdir "$work/runner" "$work/wheel"
(cd "$work/runner" &&
  "$cli" --design blocking --model PKH,PKH+ --seed 7 --tidy --spread --quiet)
(cd "$work" && PYTHONPATH="$work/site" "$python" -c '
import sys, pkhsim
assert pkhsim.__file__.startswith(sys.argv[1]), pkhsim.__file__
pkhsim.run("blocking", ("PKH", "PKH+"), seed=7, spread=True).write("wheel", tidy=True)
' "$work/site")
if ! diff -r "$work/runner" "$work/wheel"; then
  echo "FAILED: the wheel's files differ from the runner's"
  exit 1
fi
echo "ok: $(basename "${wheels[0]}") gives the runner's files"
