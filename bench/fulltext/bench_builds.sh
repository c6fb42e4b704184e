#!/usr/bin/env bash
# The builds of the full-text indexes of a sample library against SQLite FTS5, run interleaved:
# each round builds every index with vesk-ftindex (and with --other's, when given), exports its
# text (vesk-ftindex text: the same walk, opens, reads and parsing as the build) and builds FTS5
# from that text. "FTS5 with the same reading" is the export plus FTS5's build. Every time is
# that of the whole process, wall and CPU (user + system); the load average is taken before each
# round; prints the median of each and each build's ratios.
#   bench_builds.sh --app SAMPLE_DIR [--bin BUILD_DIR] [--other BIN] [--rounds 3] [--cores 6,7]
#                   [--indexes "text meta+all"] [--out DIR]
# An index "ID+all" is the definition ID with every language of the metadata indexed.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
BIN="$HERE/../../build"
APP=""
OTHER=""
ROUNDS=3
CORES=""
INDEXES="text meta+all"
OUT=""
while [ $# -gt 0 ]; do
  case "$1" in
    --app) APP=$2; shift 2 ;;
    --bin) BIN=$2; shift 2 ;;
    --other) OTHER=$2; shift 2 ;;
    --rounds) ROUNDS=$2; shift 2 ;;
    --cores) CORES=$2; shift 2 ;;
    --indexes) INDEXES=$2; shift 2 ;;
    --out) OUT=$2; shift 2 ;;
    *) echo "bench_builds.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$APP" ] && [ -f "$APP/Vesk.ini" ] || { echo "bench_builds.sh: --app must name a sample library" >&2; exit 2; }
for tool in vesk-ftindex vesk-fts5; do
  [ -x "$BIN/$tool" ] || { echo "bench_builds.sh: $BIN/$tool is missing; build it first" >&2; exit 2; }
done
[ -n "$OUT" ] || OUT=$(mktemp -d)
mkdir -p "$OUT"
pin=()
[ -n "$CORES" ] && pin=(taskset -c "$CORES")
CSV="$OUT/builds.csv"
echo "round,index,measure,ms,cpu_ms,load" > "$CSV"

# Runs a command with its output to $2 ("-": none) and prints its wall and CPU (user + system)
# time in ms, comma-separated: under load the CPU time moves less than the wall time.
timed() {
  local out=$1
  shift
  [ "$out" = - ] && out=/dev/null
  /usr/bin/time -o "$OUT/.time" -f "%e %U %S" "${pin[@]}" "$@" > "$out" 2> /dev/null
  awk '{ printf "%d,%d", $1 * 1000, ($2 + $3) * 1000 }' "$OUT/.time"
}

for round in $(seq 1 "$ROUNDS"); do
  for spec in $INDEXES; do
    id=${spec%+all}
    opts=()
    [ "$spec" != "$id" ] && opts=(--all-languages)
    idx="$OUT/$spec"
    load=$(cut -d' ' -f1 /proc/loadavg)
    engines=("vesk:$BIN/vesk-ftindex")
    [ -n "$OTHER" ] && engines+=("other:$OTHER")
    for e in "${engines[@]}"; do
      name=${e%%:*}
      tool=${e#*:}
      rm -rf "$idx" && mkdir -p "$idx"
      echo "$round,$spec,$name build,$(timed - "$tool" build "$APP" "$id" --idx "$idx" "${opts[@]}"),$load" >> "$CSV"
      echo "$round,$spec,$name export,$(timed "$OUT/$spec.tsv" "$tool" text "$APP" "$id" --idx "$idx" "${opts[@]}"),$load" >> "$CSV"
    done
    rm -f "$OUT/$spec.db"
    echo "$round,$spec,fts5 build,$(timed - "$BIN/vesk-fts5" build-tsv "$OUT/$spec.db" "$OUT/$spec.tsv"),$load" >> "$CSV"
  done
done

awk -F, 'NR > 1 {
    key = $2 "|" $3; v[key] = v[key] " " $4; c[key] = c[key] " " $5
    if ($3 == "vesk build") loads[$2] = loads[$2] " " $6
    if (!(key in seen)) { seen[key] = 1; order[++n] = key }
  }
  function median(s,   a, m, i, j, t) {
    m = split(s, a, " ")
    for (i = 1; i <= m; ++i) for (j = i + 1; j <= m; ++j) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
    return m % 2 ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2
  }
  END {
    print "| index | measure | wall runs (ms) | wall median | CPU runs (ms) | CPU median |"
    print "|---|---|---|---|---|---|"
    for (i = 1; i <= n; ++i) {
      split(order[i], p, "|")
      med[order[i]] = median(v[order[i]]); cmed[order[i]] = median(c[order[i]])
      printf "| %s | %s |%s | %d |%s | %d |\n", p[1], p[2], v[order[i]], med[order[i]], c[order[i]], cmed[order[i]]
    }
    print ""
    print "| index | build | wall ÷ FTS5 given the text | wall ÷ FTS5 with the same reading | CPU ÷ given | CPU ÷ same reading | loads |"
    print "|---|---|---|---|---|---|---|"
    for (i = 1; i <= n; ++i) {
      split(order[i], p, "|")
      if (p[2] !~ / build$/ || p[2] == "fts5 build") continue
      e = p[2]; sub(/ build$/, "", e)
      f = med[p[1] "|fts5 build"]; x = med[p[1] "|" e " export"]
      cf = cmed[p[1] "|fts5 build"]; cx = cmed[p[1] "|" e " export"]
      printf "| %s | %s %d ms | %.2fx | %.2fx | %.2fx | %.2fx | %s |\n", p[1], e, med[order[i]], med[order[i]] / f,
             med[order[i]] / (x + f), cmed[order[i]] / cf, cmed[order[i]] / (cx + cf), loads[p[1]]
    }
  }' "$CSV"
