#!/usr/bin/env bash
# Fuzz one target for real with libFuzzer: bash tools/fuzz.sh TARGET SECONDS
# New crash inputs land in tools/fuzz/crashes/TARGET/; the test suite replays them from then on.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: tools/fuzz.sh TARGET SECONDS}
seconds=${2:-60}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVESK_SANITIZE=ON -DVESK_LIBFUZZER=ON -DVESK_BENCH=OFF >/dev/null
cmake --build build-fuzz --target "fuzz_$target"
work=$(mktemp -d)
cp -r "tools/fuzz/corpus/$target/." "$work/"
mkdir -p "tools/fuzz/crashes/$target"
QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 \
  "build-fuzz/tools/fuzz/fuzz_$target" -max_total_time="$seconds" \
  -artifact_prefix="tools/fuzz/crashes/$target/" "$work"
