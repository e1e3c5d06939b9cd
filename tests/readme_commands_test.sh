#!/usr/bin/env bash
# Every command block of README.md and of docs/*.md run as written. Each
# file's blocks run in order, in one shell, from a fresh folder of its own
# laid out as the project's directory after the Quick start (build/ in it,
# here a link to the build under test): the sh blocks in that shell, so that
# what one block sets holds for the next, with `set -e -o pipefail`, and
# the Python blocks with Debian's python3 and the build's package in the
# folder PKHSIM_PYTHON_PACKAGE names, each as a script file (skipped
# without it), and the R blocks with Rscript and the R package
# installed in the library PKHSIM_R_LIBRARY names, each a program of its
# own. Without the package (the sanitizers' builds have none) a Python or R
# block is skipped, and a package's own page (docs/python.md, docs/r.md)
# whole, as its shell blocks use what its other blocks make. The README puts build/ on the PATH itself; the pages
# of docs/ are read after it, so their shell starts with build/ on the
# PATH. Python imports the build's package (on PYTHONPATH), not one
# installed.
# A block with a line "# not run by the tests: REASON" is skipped and its
# reason shown; blocks without a language are synopses, not commands. In
# each file the first block that fails is named as FILE:LINE, LINE its
# opening fence's; every file is run either way.
#   readme_commands_test.sh SOURCE_ROOT BUILD_DIR [FILE...]
# FILE (relative to SOURCE_ROOT) defaults to README.md and docs/*.md.
set -euo pipefail

root=$(realpath "$1") build=$(realpath "$2")
shift 2
python=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

files=("$@")
if ((${#files[@]} == 0)); then
  files=(README.md)
  for page in "$root"/docs/*.md; do files+=("docs/$(basename "$page")"); done
fi

# run_file NAME: builds one script of NAME's blocks and runs it in a fresh
# folder; its status is the script's.
run_file() {
  local name=$1 dir
  dir=$work/$(printf '%s' "$name" | tr '/' '_')
  mkdir -p "$dir/blocks" "$dir/project"
  ln -s "$build" "$dir/project/build"

  # Each fenced block into blocks/LINE.LANGUAGE, LINE its opening fence's.
  awk -v dir="$dir/blocks" '
    !inside && /^```[A-Za-z]*$/ {
      inside = 1; file = sprintf("%s/%05d.%s", dir, NR, substr($0, 4))
      printf "" >file; next
    }
    inside && /^```$/ { inside = 0; close(file); next }
    inside { print >file }
  ' "$root/$name"

  if [ "$name" = docs/python.md ] && [ -z "${PKHSIM_PYTHON_PACKAGE:-}" ]; then
    echo "skipped $name: the Python package's page, and no PKHSIM_PYTHON_PACKAGE"
    return 0
  fi
  if [ "$name" = docs/r.md ] && [ -z "${PKHSIM_R_LIBRARY:-}" ]; then
    echo "skipped $name: the R package's page, and no PKHSIM_R_LIBRARY"
    return 0
  fi
  local script=$dir/blocks.sh
  {
    echo 'set -e -o pipefail'
    [ "$name" = README.md ] || printf 'PATH=%q:$PATH\n' "$dir/project/build"
    if [ -n "${PKHSIM_PYTHON_PACKAGE:-}" ]; then
      printf 'export PYTHONPATH=%q${PYTHONPATH:+:$PYTHONPATH}\n' "$PKHSIM_PYTHON_PACKAGE"
    fi
    printf 'trap '\''echo "FAILED: the block at %s:$block (exit status $?)"'\'' ERR\n' "$name"
  } >"$script"
  local ran=0 file base line language reason body
  for file in "$dir"/blocks/*; do
    [ -e "$file" ] || continue
    base=$(basename "$file")
    line=$((10#${base%%.*})) language=${base#*.}
    reason=$(sed -n 's/^# not run by the tests: //p' "$file" | head -n 1)
    if [ -n "$reason" ]; then
      echo "skipped $name:$line: $reason"
      continue
    fi
    case $language in
      sh) body=$(cat "$file") ;;
      python)
        if [ -z "${PKHSIM_PYTHON_PACKAGE:-}" ]; then
          echo "skipped $name:$line: a Python block, and no PKHSIM_PYTHON_PACKAGE"
          continue
        fi
        # A script of its own, as a user runs one (a worker process that
        # starts from the script, as Dask's do, needs its file).
        body=$(printf '%q %q' "$python" "$file") ;;
      r)
        if [ -z "${PKHSIM_R_LIBRARY:-}" ]; then
          echo "skipped $name:$line: an R block, and no PKHSIM_R_LIBRARY"
          continue
        fi
        body="R_LIBS=$(printf %q "$PKHSIM_R_LIBRARY") Rscript - <<'R_BLOCK'
$(cat "$file")
R_BLOCK" ;;
      '') continue ;;
      *) echo "FAILED: $name:$line: a block in $language, which this test cannot run"; return 1 ;;
    esac
    printf 'block=%d\necho "== %s:%d"\n%s\n' "$line" "$name" "$line" "$body" >>"$script"
    ran=$((ran + 1))
  done
  if ((ran == 0)); then
    echo "ok: $name has no block to run"
    return 0
  fi
  (cd "$dir/project" && bash "$script" </dev/null) || return 1
  echo "ok: $ran blocks of $name ran as written"
}

failed=()
for name in "${files[@]}"; do
  [ -f "$root/$name" ] || { echo "FAILED: no $root/$name"; failed+=("$name"); continue; }
  run_file "$name" || failed+=("$name")
done
if ((${#failed[@]})); then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
