#!/usr/bin/env bash
# Fuzz with libFuzzer: bash tools/fuzz.sh TARGET SECONDS, or bash tools/fuzz.sh all SECONDS for
# every target in turn with a table of inputs run, rate and findings.
# New crash inputs land in tools/fuzz/crashes/TARGET/; the test suite replays them from then on.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: tools/fuzz.sh TARGET|all SECONDS}
seconds=${2:-60}
if [ "$target" = all ]; then
  targets=$(ls tools/fuzz/targets | sed 's/\.cmake$//')
else
  targets=$target
fi
# Targets that lay pages out spend their time in the text engine, which the address sanitizer
# only slows: they are built in a build of their own with the undefined-behaviour sanitizer alone.
# The normalizer they rely on keeps the address sanitizer in its own target, richtextsubset.
layout_targets=" htmlpage htmlnesting layoutbackstop "
# Targets fed the normalizer's own words: its tags, attributes, properties and numbers.
dictionary_targets=" htmlpage htmlnesting richtextsubset layoutbackstop "
builddir() { case "$layout_targets" in *" $1 "*) echo build-fuzz-layout ;; *) echo build-fuzz ;; esac; }

# One file to a unit: a target then links only the code it can reach, and libFuzzer has fewer
# coverage counters to collect after every input.
for dir in build-fuzz build-fuzz-layout; do
  wanted=""
  for t in $targets; do [ "$(builddir "$t")" = "$dir" ] && wanted="$wanted fuzz_$t"; done
  [ -n "$wanted" ] || continue
  sanitizers=address,undefined
  [ "$dir" = build-fuzz ] || sanitizers=undefined
  CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVESK_SANITIZE=ON -DVESK_SANITIZERS="$sanitizers" -DVESK_LIBFUZZER=ON -DVESK_BENCH=OFF -DVESK_UNITY_BUILD=OFF >/dev/null
  # A target that does not build is reported and left out; the others still run.
  buildlog=$(mktemp)
  # shellcheck disable=SC2086
  if ! cmake --build "$dir" -j3 --target $wanted -- -k 0 >"$buildlog" 2>&1; then
    grep -E 'error|FAILED' "$buildlog" | head -20
  fi
  rm -f "$buildlog"
done

results=()
for t in $targets; do
  dir=$(builddir "$t")
  if ! cmake --build "$dir" --target "fuzz_$t" >/dev/null 2>&1; then
    results+=("$(printf '%-12s %12s %10s %8s' "$t" - - 'not built')")
    continue
  fi
  work=$(mktemp -d)
  log=$(mktemp)
  cp -r "tools/fuzz/corpus/$t/." "$work/"
  mkdir -p "tools/fuzz/crashes/$t"
  before=$(ls "tools/fuzz/crashes/$t" | wc -l)
  echo "== $t: ${seconds}s"
  # One process on one core; a finding stops the run, as libFuzzer does.
  status=0
  # A small quarantine and no allocation stacks keep AddressSanitizer from spending the run in
  # fresh pages and stack unwinding; errors are still caught, and the tests replay a finding
  # with full stacks. Leaks are not looked for, so libFuzzer need not run again every input
  # that allocates more than it frees.
  dict=()
  case "$dictionary_targets" in
    *" $t "*)
      empty=$(mktemp -d)
      VESK_FUZZ_DICTIONARY="$dir/$t.dict" QT_QPA_PLATFORM=offscreen "$dir/tools/fuzz/fuzz_$t" -runs=0 "$empty" >/dev/null 2>&1 || true
      rm -rf "$empty"
      [ -s "$dir/$t.dict" ] && dict=(-dict="$dir/$t.dict")
      ;;
  esac
  QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0:quarantine_size_mb=16:malloc_context_size=0:max_malloc_fill_size=0 \
    "$dir/tools/fuzz/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 -report_slow_units=60 -detect_leaks=0 \
    "${dict[@]}" -artifact_prefix="tools/fuzz/crashes/$t/" "$work" 2>"$log" || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  secs=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
  [ -n "$secs" ] && [ "$secs" -gt 0 ] || secs=$seconds
  rate=$(( ${runs:-0} / secs ))
  found=$(( $(ls "tools/fuzz/crashes/$t" | wc -l) - before ))
  [ "$status" -eq 0 ] || tail -30 "$log"
  results+=("$(printf '%-12s %12s %10s %8s' "$t" "${runs:-0}" "$rate" "$found")")
  rm -rf "$work" "$log"
done

printf '%-12s %12s %10s %8s\n' target inputs inputs/s findings
printf '%s\n' "${results[@]}"
