#!/usr/bin/env bash
# The documented installation, `./dev.sh python DIR`, into a folder of its
# own (its build in another): Debian's python3 then imports the package
# from there, runs the command of the documentation, and writes the
# runner's files.
#   install_test.sh SOURCE_DIR PKHSIM_CLI
set -euo pipefail

source=$(realpath "$1") cli=$(realpath "$2")
python=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

PKHSIM_BUILD_DIR=$work/build "$source/dev.sh" python "$work/site" >"$work/dev.log" 2>&1 || {
  tail -n 40 "$work/dev.log"
  echo "FAILED: ./dev.sh python"
  exit 1
}
mkdir "$work/runner" "$work/installed"
(cd "$work/runner" && "$cli" --design blocking --model PKH+ --seed 7 --tidy --quiet)
(cd "$work" && PYTHONPATH="$work/site" "$python" -c '
import sys, pkhsim
assert pkhsim.__file__.startswith(sys.argv[1]), pkhsim.__file__
print(pkhsim.run(pkhsim.Design.shipped("blocking"), seed=7).tidy().head())
pkhsim.run("blocking", seed=7).write("installed", tidy=True)
' "$work/site")
if ! diff -r "$work/runner" "$work/installed"; then
  echo "FAILED: the installed package's files differ from the runner's"
  exit 1
fi
echo "ok: ./dev.sh python installs a package that gives the runner's files"
