#!/bin/bash
# Peak memory (VmHWM) of the program on a sample: after start-up, then after stepping
# through taxa in the navigator with the Down key, each shown in the pane.
# Usage: bench/bench_memory.sh [BUILD_DIR] [TAXA_SHOWN] [SAMPLE_DIR]
# Needs xdotool; runs itself under xvfb-run when no display is set. The sample defaults to
# the 20,000-taxon one that bench_startup.sh makes. The program's log goes to a folder of
# this run, printed at the end.
set -euo pipefail
BUILD=${1:-build}
STEPS=${2:-50}
DIR=${3:-}
BUILD=$(cd "$BUILD" && pwd)

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$BUILD" "$STEPS" "$DIR"
fi
command -v xdotool >/dev/null || { echo "bench_memory: xdotool is needed" >&2; exit 2; }
# shellcheck source=bench/vesk_run.sh
. "$(dirname "$0")/vesk_run.sh"
RUN_DIR=$(mktemp -d "${TMPDIR:-/tmp}/vesk-bench-memory.XXXXXX")
DIR=$(bench_sample 20000 "$DIR")

peak_mb() { awk '/^VmHWM/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }

bench_start "$DIR" "$RUN_DIR/vesk.log" || exit 1
wid=$(bench_window "$(bench_title "$DIR")") || { echo "bench_memory: no main window" >&2; exit 1; }
sleep 2
echo "after start-up: peak RSS $(peak_mb "$VESK_PID") MB"

# A click on the navigator's list (the first family row, below its search field and
# combo) gives it the focus; each Down selects the next row and the pane shows that taxon.
# Branches are opened on the way with Right.
xdotool windowfocus --sync "$wid" 2>/dev/null || true
eval "$(xdotool getwindowgeometry --shell "$wid")"
xdotool mousemove $((X + 90)) $((Y + 145)) click 1
sleep 1
shown=0
while [ $shown -lt "$STEPS" ]; do
  xdotool key --clearmodifiers Right Down
  shown=$((shown + 1))
  sleep 0.15
done
sleep 2
echo "after $STEPS taxa: peak RSS $(peak_mb "$VESK_PID") MB"
bench_quit "$wid" || true
echo "log: $RUN_DIR/vesk.log"
