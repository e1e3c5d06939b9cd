#!/usr/bin/env bash
# Every command block of README.md run as written, in order, from a fresh
# folder laid out as the project's directory after the Quick start (build/
# in it, here a link to the build under test): the sh blocks in one shell,
# so that what one block sets holds for the next, with `set -e -o pipefail`,
# and the Python blocks with Debian's python3 (skipped when it is absent).
# A block with a line "# not run by the tests: REASON" is skipped and its
# reason shown; R blocks are skipped, and blocks without a language are
# synopses, not commands. The first block that fails is named by its line.
#   readme_commands_test.sh README BUILD_DIR
set -euo pipefail

readme=$(realpath "$1") build=$(realpath "$2")
python=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/blocks" "$work/project"
ln -s "$build" "$work/project/build"

# Each fenced block into blocks/LINE.LANGUAGE, LINE its opening fence's.
awk -v dir="$work/blocks" '
  !inside && /^```[A-Za-z]*$/ {
    inside = 1; file = sprintf("%s/%05d.%s", dir, NR, substr($0, 4))
    printf "" >file; next
  }
  inside && /^```$/ { inside = 0; close(file); next }
  inside { print >file }
' "$readme"

script=$work/readme.sh
{
  echo 'set -e -o pipefail'
  echo 'trap '\''echo "FAILED: the block at README.md:$block (exit status $?)"'\'' ERR'
} >"$script"
ran=0
for file in "$work"/blocks/*; do
  name=$(basename "$file")
  line=$((10#${name%%.*})) language=${name#*.}
  reason=$(sed -n 's/^# not run by the tests: //p' "$file" | head -n 1)
  if [ -n "$reason" ]; then
    echo "skipped README.md:$line: $reason"
    continue
  fi
  case $language in
    sh) body=$(cat "$file") ;;
    python)
      if [ ! -x "$python" ]; then
        echo "skipped README.md:$line: no $python"
        continue
      fi
      body="$python - <<'PYTHON_BLOCK'
$(cat "$file")
PYTHON_BLOCK" ;;
    r) echo "skipped README.md:$line: an R block"; continue ;;
    '') continue ;;
    *) echo "FAILED: README.md:$line: a block in $language, which this test cannot run"; exit 1 ;;
  esac
  printf 'block=%d\necho "== README.md:%d"\n%s\n' "$line" "$line" "$body" >>"$script"
  ran=$((ran + 1))
done
((ran > 0)) || { echo "FAILED: no block of $readme to run"; exit 1; }

cd "$work/project"
bash "$script" </dev/null
echo "ok: $ran blocks of README.md ran as written"
