#!/bin/bash
# Times the whole program: process start to an idle, shown main window, then Ctrl+Q to exit.
# Usage: bench/bench_startup.sh [BUILD_DIR] [RUNS]
# Needs xdotool; runs itself under xvfb-run when no display is set. Sample folders are made
# with vesk-sample (24 and 20,000 taxa) under /tmp unless they exist.
set -euo pipefail
BUILD=${1:-build}
RUNS=${2:-7}
BUILD=$(cd "$BUILD" && pwd)

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$BUILD" "$RUNS"
fi
command -v xdotool >/dev/null || { echo "bench_startup: xdotool is needed" >&2; exit 2; }

sample() { # taxa -> folder
  local dir=/tmp/vesk-bench-$1
  if [ ! -f "$dir/Vesk.ini" ]; then
    rm -rf "$dir"
    "$BUILD/vesk-sample" "$dir" --taxa "$1" >/dev/null
  fi
  echo "$dir"
}

now_ms() { date +%s%3N; }

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

run_once() { # folder -> "shown_ms total_ms"
  local dir=$1 start shown wid pid rc
  cd "$dir"
  start=$(now_ms)
  "$BUILD/vesk" >/tmp/vesk-bench-last.log 2>&1 &
  pid=$!
  wid=""
  while [ -z "$wid" ]; do
    wid=$(xdotool search --onlyvisible --name '^Vesk' 2>/dev/null | head -1 || true)
    kill -0 $pid 2>/dev/null || { echo "bench_startup: vesk ended early" >&2; return 1; }
  done
  shown=$(now_ms)
  xdotool windowfocus --sync "$wid" 2>/dev/null || true
  # Queued behind the rest of the start-up, so the exit follows the first idle moment.
  xdotool key --clearmodifiers ctrl+q
  rc=0; wait $pid || rc=$?
  [ $rc -eq 0 ] || { echo "bench_startup: exit code $rc" >&2; return 1; }
  echo "$((shown - start)) $(($(now_ms) - start))"
}

for taxa in 24 20000; do
  dir=$(sample $taxa)
  run_once "$dir" >/dev/null || true # warm the file cache
  results=()
  failed=0
  for i in $(seq "$RUNS"); do
    if r=$(run_once "$dir"); then results+=("$r"); else failed=$((failed + 1)); fi
  done
  [ ${#results[@]} -gt 0 ] || { echo "taxa=$taxa: every run failed" >&2; exit 1; }
  shown=$(printf '%s\n' "${results[@]}" | awk '{print $1}' | median)
  total=$(printf '%s\n' "${results[@]}" | awk '{print $2}' | median)
  echo "taxa=$taxa runs=$RUNS failed=$failed median: window shown ${shown} ms, start to exit after Ctrl+Q ${total} ms"
done
