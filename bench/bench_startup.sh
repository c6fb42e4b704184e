#!/bin/bash
# Times the whole program: process start to the shown main window, and to its exit after a
# Ctrl+Q queued behind the rest of the start-up (so, to the first idle moment).
# Usage: bench/bench_startup.sh [BUILD_DIR] [RUNS] [SMALL_DIR] [LARGE_DIR]
# Needs xdotool; runs itself under xvfb-run when no display is set. Sample folders are made
# with vesk-sample (24 and 20,000 taxa) under /tmp unless given or already there.
# Small and large starts alternate, so a change of the machine's load falls on both alike.
# Prints both medians, their ratio and the list load each start logged; every start's log
# goes to a folder of this run, printed at the end.
set -euo pipefail
BUILD=${1:-build}
RUNS=${2:-7}
SMALL=${3:-}
LARGE=${4:-}
BUILD=$(cd "$BUILD" && pwd)

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$BUILD" "$RUNS" "$SMALL" "$LARGE"
fi
command -v xdotool >/dev/null || { echo "bench_startup: xdotool is needed" >&2; exit 2; }
# shellcheck source=bench/vesk_run.sh
. "$(dirname "$0")/vesk_run.sh"
RUN_DIR=$(mktemp -d "${TMPDIR:-/tmp}/vesk-bench-startup.XXXXXX")

median() { sort -n | awk '{a[NR]=$1} END {print (NR ? (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2) : "-")}'; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

declare -A DIR TITLE
DIR[24]=$(bench_sample 24 "$SMALL")
DIR[20000]=$(bench_sample 20000 "$LARGE")
for taxa in 24 20000; do TITLE[$taxa]=$(bench_title "${DIR[$taxa]}"); done

run_once() { # taxa name -> a line "taxa shown_ms total_ms list_ms" in results
  local taxa=$1 log="$RUN_DIR/$2.log" start wid rc=0
  stamp_ms start
  bench_start "${DIR[$taxa]}" "$log" || return 1
  wid=$(bench_window "${TITLE[$taxa]}") || { echo "bench_startup: no main window ($log)" >&2; kill "$VESK_PID" 2>/dev/null; wait "$VESK_PID" "$VESK_DRAIN" 2>/dev/null; return 1; }
  bench_quit "$wid" || rc=$?
  local end
  stamp_ms end
  [ $rc -eq 0 ] || { echo "bench_startup: exit code $rc ($log)" >&2; return 1; }
  local list
  list=$(sed -n 's/^NavTree::Load : time (ms) : \([0-9]*\).*/\1/p' "$log" | head -1)
  echo "$taxa $((SHOWN_MS - start)) $((end - start)) ${list:--}" >>"$RUN_DIR/results"
}

echo "load average before: $(load)"
# One start of each warms the file cache; not counted.
run_once 24 warm-24 || true
run_once 20000 warm-20000 || true
: >"$RUN_DIR/results"
failed=0
for i in $(seq "$RUNS"); do
  if [ $((i % 2)) -eq 1 ]; then order="24 20000"; else order="20000 24"; fi
  for taxa in $order; do
    run_once "$taxa" "$taxa-$i" || failed=$((failed + 1))
  done
done
echo "load average after: $(load)"

declare -A SHOWN TOTAL
for taxa in 24 20000; do
  rows=$(awk -v t="$taxa" '$1 == t' "$RUN_DIR/results")
  [ -n "$rows" ] || { echo "taxa=$taxa: every run failed (logs in $RUN_DIR)" >&2; exit 1; }
  SHOWN[$taxa]=$(awk '{print $2}' <<<"$rows" | median)
  TOTAL[$taxa]=$(awk '{print $3}' <<<"$rows" | median)
  list=$(awk '$4 != "-" {print $4}' <<<"$rows" | median)
  echo "taxa=$taxa runs=$(wc -l <<<"$rows") median: window shown ${SHOWN[$taxa]} ms," \
       "start to exit after Ctrl+Q ${TOTAL[$taxa]} ms, list load (its log) $list ms"
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
echo "ratio 20000/24: window shown $(ratio "${SHOWN[20000]}" "${SHOWN[24]}") (${SHOWN[20000]} ms / ${SHOWN[24]} ms)," \
     "start to exit $(ratio "${TOTAL[20000]}" "${TOTAL[24]}") (${TOTAL[20000]} ms / ${TOTAL[24]} ms)"
echo "failed runs: $failed; logs: $RUN_DIR"
