#!/usr/bin/env bash
# Set up, build and run Vesk, or run every test.
#   bash scripts/vesk.sh run    install what is missing, build, make the sample library, start Vesk on it
#   bash scripts/vesk.sh test   the same set-up and the by-name check, then a plain and a sanitized build,
#                               each with all tests
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
JOBS=${JOBS:-$(nproc)}

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-dev lld libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools qt6-base-private-dev qt6-multimedia-dev qt6-svg-dev qt6-5compat-dev
  qt6-image-formats-plugins qt6-qpa-plugins libgl1-mesa-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  libexempi-dev libexif-dev libavformat-dev libavcodec-dev libavutil-dev libswscale-dev zlib1g-dev
  ffmpeg sox libimage-exiftool-perl fonts-dejavu-core sqlite3 libsqlite3-dev poppler-utils
  xvfb xauth x11-apps xdotool imagemagick libvips-tools
)

setup() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

build() { # dir, extra cmake args...
  local dir=$1; shift
  cmake -S "$ROOT" -B "$ROOT/$dir" -G Ninja "$@" >/dev/null
  cmake --build "$ROOT/$dir" -j "$JOBS"
  phase "build $dir"
}

# For the CI log: wall time of each step and the CPU time (user + system) of all steps so far.
# The shell's own counters of its finished children, read without starting a process.
TICKS=$(getconf CLK_TCK)
phase() {
  local st
  read -ra st </proc/$$/stat
  echo "== $1: $((SECONDS - ${PHASE_START:-0})) s; CPU so far: $(((st[15] + st[16]) / TICKS)) s"
  PHASE_START=$SECONDS
}

sample() {
  if [ ! -f "$ROOT/sample/Vesk.ini" ]; then
    "$ROOT/build/vesk-sample" "$ROOT/sample"
  fi
}

runtests() { # dir
  local rc=0
  (cd "$ROOT/$1" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --no-tests=error -j "$JOBS") || rc=1
  phase "tests $1"
  return $rc
}

case "${1:-}" in
  run)
    setup
    build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_DEBUG_INFO=full -DVESK_BENCH_PROGRAMS=ON
    sample
    cd "$ROOT/sample" && exec "$ROOT/build/vesk"
    ;;
  test)
    setup
    phase setup
    # Content is reached through checked descriptors only; a by-name call fails the run at once.
    bash "$ROOT/scripts/check-byname.sh"
    phase "by-name check"
    # No debug information: a failing test reports its own file and line, and the sanitized build
    # keeps line tables for its reports. The benchmark programs are timed by hand, never by the
    # tests: the run builds the full-text comparison for its oracle test and leaves the other
    # seventeen to `run`'s build.
    build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_DEBUG_INFO=none -DVESK_BENCH_PROGRAMS=OFF
    sample
    status=0
    runtests build || status=1
    # Clang for the sanitized build: a second compiler's errors and warnings over the same code,
    # and its sanitizers' reports.
    # Line tables only: enough for sanitizer reports, and much less to compile and link than the
    # full debug information `run` builds for a debugger.
    build build-asan -DCMAKE_BUILD_TYPE=Debug -DVESK_SANITIZE=ON -DVESK_BENCH=OFF -DVESK_DEBUG_INFO=lines \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
    runtests build-asan || status=1
    if [ $status -eq 0 ]; then echo "All tests passed in the plain and the sanitized build."; fi
    exit $status
    ;;
  *)
    echo "usage: bash scripts/vesk.sh run|test" >&2
    exit 2
    ;;
esac
