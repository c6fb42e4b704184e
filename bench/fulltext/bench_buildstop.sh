#!/usr/bin/env bash
# How long an index build takes to stop when asked, at points spread over the whole build (the
# walk, the documents, the sort, the files of every volume): the build runs as the search
# palette runs it (vesk-ftindex stop), in a scratch idx folder, and is asked to stop after a
# share of the time a whole build takes.
#   bench_buildstop.sh --app APPDIR [--index ID] [--bin BUILD_DIR] [--shares "0.05 0.5"]
#                      [--tail-shares "0 0.5 0.9"]
# Points: shares of the whole build's time, and shares of the time after its last document.
# Prints a table: the request's time, the documents read by then, the stop's latency and the
# worker's processor time from the request on (the latency on a machine not shared).
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
BIN="$HERE/../../build"
APP=""
INDEX=text
SHARES="0.02 0.2 0.4 0.6 0.8"
TAIL_SHARES="0 0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.9 0.95"
while [ $# -gt 0 ]; do
  case "$1" in
    --app) APP=$2; shift 2 ;;
    --index) INDEX=$2; shift 2 ;;
    --bin) BIN=$2; shift 2 ;;
    --shares) SHARES=$2; shift 2 ;;
    --tail-shares) TAIL_SHARES=$2; shift 2 ;;
    *) echo "bench_buildstop.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$APP" ] && [ -f "$APP/Vesk.ini" ] || { echo "bench_buildstop.sh: --app names no application folder" >&2; exit 2; }
[ -x "$BIN/vesk-ftindex" ] || { echo "bench_buildstop.sh: $BIN/vesk-ftindex is missing; build it first" >&2; exit 2; }
APP=$(cd "$APP" && pwd)
IDX=$(mktemp -d "${TMPDIR:-/tmp}/vesk-buildstop-XXXXXX")
trap 'rm -rf "$IDX"' EXIT

field() { # line name -> value after "name"
  awk -v k="$2" '{ for (i = 1; i < NF; ++i) if ($i == k) { print $(i + 1); exit } }' <<< "$1"
}

# A whole build first: its time, the documents it reads, and how long it goes on after the
# last of them (the sort and the files).
rm -rf "$IDX"/*
whole=$("$BIN/vesk-ftindex" stop "$APP" "$INDEX" 100000000 --idx "$IDX" | grep '^# stop')
total_ms=$(field "$whole" after_ms)
docs=$(field "$whole" read)
tail_ms=$(field "$whole" after_reading_ms)
echo "whole build: $total_ms ms, $docs documents, $tail_ms ms after the last document"
echo
echo "| asked at | documents read | stop latency ms | worker cpu ms | result |"
echo "|---|---:|---:|---:|---|"
worst=0
worstCpu=0
points=""
for share in $SHARES; do points="$points $(awk -v t="$total_ms" -v s="$share" 'BEGIN { printf "%d", t * s }')"; done
for share in $TAIL_SHARES; do points="$points end+$(awk -v t="$tail_ms" -v s="$share" 'BEGIN { printf "%d", t * s }')"; done
for at in $points; do
  rm -rf "$IDX"/*
  line=$("$BIN/vesk-ftindex" stop "$APP" "$INDEX" "$at" --idx "$IDX" | grep '^# stop')
  latency=$(field "$line" latency_ms)
  cpu=$(field "$line" cpu_ms)
  result=$(field "$line" result)
  case $result in 2) what=stopped ;; 0) what="ended first" ;; *) what="result $result" ;; esac
  left=$(find "$IDX" -type f | wc -l)
  [ "$result" = 2 ] && [ "$left" -ne 0 ] && what="$what, $left files left"
  case $at in end+*) asked="${at#end+} ms after the last document" ;; *) asked="$at ms" ;; esac
  echo "| $asked | $(field "$line" read) | $latency | $cpu | $what |"
  worst=$(awk -v a="$worst" -v b="$latency" 'BEGIN { print (b > a) ? b : a }')
  worstCpu=$(awk -v a="$worstCpu" -v b="$cpu" 'BEGIN { print (b > a) ? b : a }')
done
echo
echo "worst stop latency: $worst ms (worker cpu: $worstCpu ms at most)"
