#!/bin/bash
# Peak memory (VmHWM) of the program on a sample: after start-up, then after stepping
# through taxa in the navigator with the Down key, each shown in the pane.
# Usage: bench/bench_memory.sh [BUILD_DIR] [TAXA_SHOWN] [SAMPLE_DIR]
# Needs xdotool; runs itself under xvfb-run when no display is set. The sample defaults to
# the 20,000-taxon one that bench_startup.sh makes.
set -euo pipefail
BUILD=${1:-build}
STEPS=${2:-50}
DIR=${3:-/tmp/vesk-bench-20000}
BUILD=$(cd "$BUILD" && pwd)

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$BUILD" "$STEPS" "$DIR"
fi
command -v xdotool >/dev/null || { echo "bench_memory: xdotool is needed" >&2; exit 2; }
if [ ! -f "$DIR/Vesk.ini" ]; then
  rm -rf "$DIR"
  "$BUILD/vesk-sample" "$DIR" --taxa 20000 >/dev/null
fi
TITLE=$(sed -n 's/^ProdName=//p' "$DIR/Vesk.ini" | head -1)
TITLE=${TITLE:-Vesk}

peak_mb() { awk '/^VmHWM/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }

cd "$DIR"
"$BUILD/vesk" >/tmp/vesk-bench-memory.log 2>&1 &
pid=$!
wid=""
while [ -z "$wid" ]; do
  for w in $(xdotool search --onlyvisible --name '^vesk' 2>/dev/null || true); do
    case "$(xdotool getwindowname "$w" 2>/dev/null || true)" in
      "$TITLE" | "$TITLE [Debug Logging]") wid=$w; break ;;
    esac
  done
  kill -0 $pid 2>/dev/null || { echo "bench_memory: vesk ended early" >&2; exit 1; }
done
sleep 2
echo "after start-up: peak RSS $(peak_mb $pid) MB"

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
echo "after $STEPS taxa: peak RSS $(peak_mb $pid) MB"
xdotool key --clearmodifiers ctrl+q
wait $pid || true
