#!/bin/bash
# Times the whole program: process start to an idle, shown main window, then Ctrl+Q to exit.
# Usage: bench/bench_startup.sh [BUILD_DIR] [RUNS] [SMALL_DIR] [LARGE_DIR]
# Needs xdotool; runs itself under xvfb-run when no display is set. Sample folders are made
# with vesk-sample (24 and 20,000 taxa) under /tmp unless given or already there.
# Prints both medians and the ratio of the large to the small start-up.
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

sample() { # taxa [folder] -> folder
  local dir=${2:-/tmp/vesk-bench-$1}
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
  # The splash is named after the program in lower case and xdotool matches without regard
  # to case: wait for a window whose name is exactly the main window's title.
  while [ -z "$wid" ]; do
    for w in $(xdotool search --onlyvisible --name '^vesk' 2>/dev/null || true); do
      case "$(xdotool getwindowname "$w" 2>/dev/null || true)" in
        "$TITLE" | "$TITLE [Debug Logging]") wid=$w; break ;;
      esac
    done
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

declare -A SHOWN TOTAL
for taxa in 24 20000; do
  if [ $taxa = 24 ]; then dir=$(sample $taxa "$SMALL"); else dir=$(sample $taxa "$LARGE"); fi
  TITLE=$(sed -n 's/^ProdName=//p' "$dir/Vesk.ini" | head -1)
  TITLE=${TITLE:-Vesk}
  run_once "$dir" >/dev/null || true # warm the file cache
  results=()
  failed=0
  for i in $(seq "$RUNS"); do
    if r=$(run_once "$dir"); then results+=("$r"); else failed=$((failed + 1)); fi
  done
  [ ${#results[@]} -gt 0 ] || { echo "taxa=$taxa: every run failed" >&2; exit 1; }
  SHOWN[$taxa]=$(printf '%s\n' "${results[@]}" | awk '{print $1}' | median)
  TOTAL[$taxa]=$(printf '%s\n' "${results[@]}" | awk '{print $2}' | median)
  echo "taxa=$taxa runs=$RUNS failed=$failed median: window shown ${SHOWN[$taxa]} ms, start to exit after Ctrl+Q ${TOTAL[$taxa]} ms"
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
echo "ratio 20000/24: window shown $(ratio "${SHOWN[20000]}" "${SHOWN[24]}") (${SHOWN[20000]} ms / ${SHOWN[24]} ms)," \
     "start to exit $(ratio "${TOTAL[20000]}" "${TOTAL[24]}") (${TOTAL[20000]} ms / ${TOTAL[24]} ms)"
