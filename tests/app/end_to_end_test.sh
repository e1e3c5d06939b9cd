#!/usr/bin/env bash
# The built window under a real X server (Xvfb), driven with xdotool as a
# user would: Go with the starting entries writes the four results files and
# the program exits 0; an entry of "abc" brings up the error window, writes
# nothing, and the program exits 1 once the error is acknowledged; SIGTERM
# during a run ends it by that signal, leaving nothing of the unfinished run.
#   end_to_end_test.sh PATH_TO_PKHSIM
set -euo pipefail

program=$(realpath "$1")
for tool in xvfb-run xdotool; do
  command -v "$tool" >/dev/null || { echo "missing $tool (./dev.sh test installs it)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Geometry of Form1 in pixels: Go at (112, 296) 89 x 48, Text1 at (80, 16).
cat >"$work/session.sh" <<'SESSION'
set -euo pipefail
program=$1 dir=$2 entry=$3
cd "$dir"
QT_QPA_PLATFORM=xcb "$program" &
pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Form1$' | head -n 1)
if [ -n "$entry" ]; then
  xdotool mousemove --window "$window" 104 25 click 1
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 20 "$entry"
fi
xdotool mousemove --window "$window" 156 320 click 1
if [ -n "$entry" ]; then
  error=$(timeout 30 xdotool search --sync --onlyvisible --name '^pkhsim$' | head -n 1)
  echo "error window shown"
  ls -A >"$dir/../listing-while-error"
  xdotool windowfocus --sync "$error" key Return
fi
status=0
timeout 60 tail --pid="$pid" -f /dev/null || { kill "$pid"; echo "program did not end"; exit 1; }
wait "$pid" || status=$?
echo "exit status $status"
SESSION

# A run of hours on any machine (Subjects at (232, 16)), ended by SIGTERM
# once its threads have started.
cat >"$work/signal.sh" <<'SESSION'
set -euo pipefail
program=$1 dir=$2
cd "$dir"
QT_QPA_PLATFORM=xcb "$program" &
pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Form1$' | head -n 1)
xdotool mousemove --window "$window" 256 25 click 1
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "2000000000"
threads=$(ls "/proc/$pid/task" | wc -l)
xdotool mousemove --window "$window" 156 320 click 1
timeout 60 bash -c "until [ \$(ls /proc/$pid/task | wc -l) -gt $threads ]; do sleep 0.02; done" ||
  echo "no run started"
kill -TERM "$pid"
status=0
timeout 60 tail --pid="$pid" -f /dev/null || { kill -KILL "$pid"; echo "program did not end"; exit 1; }
wait "$pid" || status=$?
echo "exit status $status"
SESSION

run() {  # run NAME ENTRY: a session in a fresh directory $work/NAME/files
  mkdir -p "$work/$1/files"
  xvfb-run -a -s "-screen 0 800x600x24" \
    bash "$work/session.sh" "$program" "$work/$1/files" "$2" >"$work/$1/log" 2>&1 || true
}

failures=0
check() {  # check DESCRIPTION COMMAND...
  if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}

run go ""
check "Go exits with status 0" grep -qx "exit status 0" "$work/go/log"
for e in 1 2 3 4; do
  check "Go writes PKH Kestrovane expt$e.txt" test -s "$work/go/files/PKH Kestrovane expt$e.txt"
done
check "Go writes nothing else" test "$(ls -A "$work/go/files" | wc -l)" -eq 4
check "the header holds the starting entries" grep -q $'gamma\t0.01\r' "$work/go/files/PKH Kestrovane expt1.txt"

run abc "abc"
check "abc shows the error window" grep -qx "error window shown" "$work/abc/log"
check "no file while the error is shown" test ! -s "$work/abc/listing-while-error"
check "abc exits with status 1" grep -qx "exit status 1" "$work/abc/log"
check "abc writes no file" test -z "$(ls -A "$work/abc/files")"

mkdir -p "$work/signal/files"
xvfb-run -a -s "-screen 0 800x600x24" \
  bash "$work/signal.sh" "$program" "$work/signal/files" >"$work/signal/log" 2>&1 || true
check "SIGTERM ends the run by that signal" grep -qx "exit status 143" "$work/signal/log"
check "SIGTERM came during the run" bash -c '! grep -qx "no run started" "$1"' _ "$work/signal/log"
check "SIGTERM leaves nothing of the unfinished run" test -z "$(ls -A "$work/signal/files")"

if ((failures)); then
  for session in go abc signal; do echo "--- $session log"; cat "$work/$session/log"; done
  exit 1
fi
