# shellcheck shell=bash
# Sourced by the start-up and memory benchmarks: sample folders, a start of the program
# that waits on its own log, and its main window. Needs BUILD (absolute) and xdotool.

# Milliseconds since the epoch, into the variable named $1, without starting a process.
stamp_ms() {
  local t=${EPOCHREALTIME//[!0-9]/}
  [ -n "$t" ] && t=$((t / 1000)) || t=$(date +%s%3N)
  printf -v "$1" '%d' "$t"
}

# taxa [folder] -> folder. Made once and shared by every run; the lock keeps two runs from
# making the same sample at once. Starts only read it.
bench_sample() {
  local dir=${2:-/tmp/vesk-bench-$1}
  (
    flock 9
    if [ ! -f "$dir/Vesk.ini" ]; then
      rm -rf "$dir"
      "$BUILD/vesk-sample" "$dir" --taxa "$1" >/dev/null
    fi
  ) 9>"$dir.lock"
  echo "$dir"
}

# folder -> the main window's title (the splash's name differs only in case).
bench_title() {
  local title
  title=$(sed -n 's/^ProdName=//p' "$1/Vesk.ini" | head -1)
  echo "${title:-Vesk}"
}

# folder log: starts the program there, its messages going to log, and returns once it has
# shown its main window: the line it logs right after that is read from a pipe, so the wait
# takes no CPU. Sets VESK_PID and SHOWN_MS; fails when the program ends or stays silent first.
VESK_MARK="main : Configuring Application..."
bench_start() {
  local dir=$1 log=$2 fifo line
  fifo=$(mktemp -u "$RUN_DIR/pipe.XXXXXX")
  mkfifo "$fifo"
  (cd "$dir" && exec "$BUILD/vesk") >"$fifo" 2>&1 &
  VESK_PID=$!
  exec 8<"$fifo"
  rm -f "$fifo"
  : >"$log"
  SHOWN_MS=""
  while IFS= read -r -t 300 -u 8 line; do
    printf '%s\n' "$line" >>"$log"
    if [ "$line" = "$VESK_MARK" ]; then
      stamp_ms SHOWN_MS
      break
    fi
  done
  # The rest of the log, until the program ends.
  cat <&8 >>"$log" &
  VESK_DRAIN=$!
  exec 8<&-
  if [ -z "$SHOWN_MS" ]; then
    echo "vesk ended or hung before its window was shown (log: $log)" >&2
    kill "$VESK_PID" 2>/dev/null
    wait "$VESK_PID" 2>/dev/null
    wait "$VESK_DRAIN"
    return 1
  fi
}

# title -> the id of the program's visible main window, looked for every 20 ms; it has been
# shown already, so this is at most a few looks. Fails when the program ends first.
bench_window() {
  local title=$1 w
  for _ in $(seq 1500); do
    for w in $(xdotool search --onlyvisible --name "^$title" 2>/dev/null); do
      case "$(xdotool getwindowname "$w" 2>/dev/null)" in
        "$title" | "$title [Debug Logging]") echo "$w"; return 0 ;;
      esac
    done
    kill -0 "$VESK_PID" 2>/dev/null || return 1
    sleep 0.02
  done
  return 1
}

# window -> Ctrl+Q to it, then waits for the program; its exit code.
bench_quit() {
  local rc=0
  xdotool windowfocus --sync "$1" 2>/dev/null || true
  # Queued behind the rest of the start-up, so the exit follows the first idle moment.
  xdotool key --clearmodifiers ctrl+q
  wait "$VESK_PID" || rc=$?
  wait "$VESK_DRAIN"
  return $rc
}
