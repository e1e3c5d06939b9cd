#!/usr/bin/env bash
# The built explorer under a real X server (Xvfb), driven with xdotool as a
# user would: it draws at once; typing a new gamma redraws the curves (two
# screenshots differ); Ctrl+S into a folder writes the four results files,
# byte for byte those of pkhsim-cli for the same parameters and seed.
#   end_to_end_test.sh PATH_TO_PKHSIM_EXPLORER PATH_TO_PKHSIM_CLI
set -euo pipefail

explorer=$(realpath "$1")
cli=$(realpath "$2")
for tool in xvfb-run xdotool xwd cmp; do
  command -v "$tool" >/dev/null || { echo "missing $tool (./dev.sh test installs it)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/saved" "$work/runner" "$work/config"

cat >"$work/session.sh" <<'SESSION'
set -euo pipefail
explorer=$1 work=$2
export XDG_CONFIG_HOME=$work/config LC_ALL=C
QT_QPA_PLATFORM=xcb "$explorer" &
pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^pkhsim explorer$' | head -n 1)
xdotool windowfocus --sync "$window"
# settle FILE: the window's picture into FILE once it has held still for a
# second (a minute at most): the runs here take milliseconds, drawn at once.
settle() {
  xwd -silent -id "$window" >"$1"
  for _ in $(seq 60); do
    sleep 1
    xwd -silent -id "$window" >"$work/again.xwd"
    cmp -s "$1" "$work/again.xwd" && return
    mv "$work/again.xwd" "$1"
  done
}
settle "$work/before.xwd"
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 30 "0.2"
# Redrawn once the picture changes (a minute at most), then settled.
for _ in $(seq 600); do
  xwd -silent -id "$window" >"$work/after.xwd"
  cmp -s "$work/before.xwd" "$work/after.xwd" || break
  sleep 0.1
done
settle "$work/after.xwd"
xdotool key --clearmodifiers ctrl+s
dialog=$(timeout 30 xdotool search --sync --onlyvisible --name '^Save the run$' | head -n 1)
xdotool windowfocus --sync "$dialog"
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 10 "$work/saved"
xdotool key Return
timeout 30 bash -c "until [ -e '$work/saved/PKH Kestrovane expt4.txt' ]; do sleep 0.1; done"
xdotool windowfocus --sync "$window" key --clearmodifiers ctrl+q
status=0
timeout 30 tail --pid="$pid" -f /dev/null || { kill "$pid"; echo "explorer did not end"; exit 1; }
wait "$pid" || status=$?
echo "exit status $status"
SESSION

xvfb-run -a -s "-screen 0 1400x900x24" \
  bash "$work/session.sh" "$explorer" "$work" >"$work/log" 2>&1 || true

failures=0
check() {  # check DESCRIPTION COMMAND...
  if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}
check "the explorer exits with status 0" grep -qx "exit status 0" "$work/log"
check "a new gamma changes the picture" bash -c "! cmp -s '$work/before.xwd' '$work/after.xwd'"
seed=$(sed -n 's/^seed\t\([0-9]*\)\r$/\1/p' "$work/saved/PKH Kestrovane expt1.txt" 2>/dev/null || true)
check "the saved files carry the seed" test -n "$seed"
if [ -n "$seed" ]; then
  (cd "$work/runner" && LC_ALL=C "$cli" --seed "$seed" --gamma 0.2 --quiet)
  for e in 1 2 3 4; do
    name="PKH Kestrovane expt$e.txt"
    check "saved $name is the runner's" cmp "$work/saved/$name" "$work/runner/$name"
  done
fi
check "Save writes the four files only" test "$(ls -A "$work/saved" | wc -l)" -eq 4

if ((failures)); then
  cat "$work/log"
  exit 1
fi
