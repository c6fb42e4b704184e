#!/usr/bin/env bash
# The full-text indexes of a generated sample library (vesk-sample --taxa N) against SQLite FTS5
# given the same text (vesk-ftindex text): build time and peak memory, first query, warm p50,
# the time of the look at every document for changes since the build (apart from the queries),
# and the documents found for a table of words, which must be the same, else the script fails.
#   bench_sample.sh [--taxa 20000] [--repeat N] [--bin BUILD_DIR] [--out DIR] [--indexes "text meta+all"]
# An index "ID+all" is the definition ID with every language of the metadata indexed (its files
# in OUT/ID+all): the sample's captions hold German names in their "de" alternatives only, which
# the definition's language "en" leaves out. --indexes "text meta meta+all" adds the captions
# index as defined. The sample is made once and kept; writes OUT/sample<N>.csv and .md (the table).
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
BIN="$HERE/../../build"
OUT=""
TAXA=20000
REPEAT=20
INDEXES="text meta+all"
while [ $# -gt 0 ]; do
  case "$1" in
    --taxa) TAXA=$2; shift 2 ;;
    --repeat) REPEAT=$2; shift 2 ;;
    --bin) BIN=$2; shift 2 ;;
    --out) OUT=$2; shift 2 ;;
    --indexes) INDEXES=$2; shift 2 ;;
    *) echo "bench_sample.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$OUT" ] || OUT="$BIN/bench-sample"
for tool in vesk-sample vesk-ftindex vesk-fts5; do
  [ -x "$BIN/$tool" ] || { echo "bench_sample.sh: $BIN/$tool is missing; build it first" >&2; exit 2; }
done
mkdir -p "$OUT"
APP="$OUT/sample$TAXA"
if [ ! -f "$APP/Vesk.ini" ]; then
  rm -rf "$APP"
  "$BIN/vesk-sample" "$APP" --taxa "$TAXA"
fi
CSV="$OUT/sample$TAXA.csv"
TABLE="$OUT/sample$TAXA.md"
echo "index,engine,measure,query,value" > "$CSV"
failures=0

# Words per index: single words found in about ten documents up to every one, a phrase (blanks)
# and the German name of lizards, which only the metadata's "de" alternatives and the pages'
# heads hold.
words_for() {
  case "$1" in
    text) echo "pelvene|dracynus|lizard|echse|reptilia|mammalia|delthyidae|clutch|1961|minnow|taxonomy|made|generator|pale lizard|lizard clutch" ;;
    meta) echo "tichrolo|gritorus|lizard|echse|reptilia|mammalia|song|drawing|pale lizard" ;;
    meta+all) echo "tichrolo|gritorus|lizard|echse|gesang|reptilia|mammalia|nur|portrait|blasser echse" ;;
  esac
}

field() { awk -v k="$2" '{ for (i = 1; i < NF; ++i) if ($i == k) { print $(i + 1); exit } }' <<< "$1"; }
row() { echo "$1,$2,$3,$4,$5" >> "$CSV"; }
mb() { awk -v a="$1" 'BEGIN { printf "%.1f", a / 1024 }'; }

for spec in $INDEXES; do
  id=${spec%+all}
  opts=()
  idx="$APP/idx"
  if [ "$spec" != "$id" ]; then
    idx="$OUT/$spec"
    opts=(--idx "$idx" --all-languages)
  fi
  mkdir -p "$idx"
  rm -f "$idx/$id".*
  ours=$("$BIN/vesk-ftindex" build "$APP" "$id" "${opts[@]}" | grep '^# build')
  t0=$(date +%s%N)
  "$BIN/vesk-ftindex" text "$APP" "$id" "${opts[@]}" > "$OUT/$spec.tsv"
  exportMs=$(( ($(date +%s%N) - t0) / 1000000 ))
  theirs=$("$BIN/vesk-fts5" build-tsv "$OUT/$spec.db" "$OUT/$spec.tsv" | grep '^# build')
  row "$spec" vesk documents "" "$(field "$ours" docs)"
  row "$spec" vesk volumes "" "$(field "$ours" volumes)"
  row "$spec" fts5 documents "" "$(field "$theirs" docs)"
  row "$spec" fts5 "text export ms (not in FTS5's build)" "" "$exportMs"
  for engine in vesk fts5; do
    line=$ours; [ $engine = fts5 ] && line=$theirs
    row "$spec" $engine "build ms" "" "$(field "$line" ms)"
    row "$spec" $engine "peak MB (build)" "" "$(mb "$(field "$line" peak_kb)")"
    row "$spec" $engine "index MB" "" "$(awk -v a="$(field "$line" index_bytes)" 'BEGIN { printf "%.1f", a / 1048576 }')"
  done
  IFS='|' read -r -a words <<< "$(words_for "$spec")"
  looked=""
  for w in "${words[@]}"; do
    args=("$w")
    a=$("$BIN/vesk-ftindex" query "$APP" "$id" "${opts[@]}" --repeat "$REPEAT" "${args[@]}")
    # The look at every document for changes since the build, timed apart from the queries.
    if [ -z "$looked" ] && grep -q '^# look_ms' <<< "$a"; then
      looked=$(grep '^# look_ms' <<< "$a")
      row "$spec" vesk "change look ms (every document)" "" "$(field "$looked" look_ms)"
    fi
    b=$("$BIN/vesk-fts5" query "$OUT/$spec.db" --repeat "$REPEAT" "${args[@]}")
    ha=$(grep '^# load_ms' <<< "$a"); hb=$(grep '^# ' <<< "$b")
    for e in vesk fts5; do
      h=$ha; [ $e = fts5 ] && h=$hb
      row "$spec" $e "results" "$w" "$(field "$h" results)"
      row "$spec" $e "first query ms" "$w" "$(field "$h" first_ms)"
      row "$spec" $e "p50 ms" "$w" "$(field "$h" p50_ms)"
    done
    sa=$( (grep -v '^# ' <<< "$a" || true) | cut -f1 | sort)
    sb=$( (grep -v '^# ' <<< "$b" || true) | cut -f1 | sort)
    if [ "$sa" != "$sb" ]; then
      echo "MISMATCH $spec '$w': vesk $(field "$ha" results), fts5 $(field "$hb" results)" >&2
      diff <(echo "$sa") <(echo "$sb") | head -6 >&2 || true
      failures=$((failures + 1))
      row "$spec" both "same documents" "$w" no
    else
      row "$spec" both "same documents" "$w" yes
    fi
  done
done

awk -F, 'NR > 1 {
    key = $1 "|" $3 "|" $4; v[key "|" $2] = $5
    if (!(key in seen)) { seen[key] = 1; order[++n] = key }
  }
  END {
    print "| index | measure | query | vesk | FTS5 |"
    print "|---|---|---|---|---|"
    for (i = 1; i <= n; ++i) {
      split(order[i], p, "|")
      a = v[order[i] "|vesk"]; b = v[order[i] "|fts5"]
      if (a == "" && b == "") { a = v[order[i] "|both"]; b = a }
      printf "| %s | %s | %s | %s | %s |\n", p[1], p[2], p[3], a == "" ? "-" : a, b == "" ? "-" : b
    }
  }' "$CSV" > "$TABLE"
cat "$TABLE"
if [ $failures -gt 0 ]; then
  echo "bench_sample.sh: $failures words find other documents than FTS5" >&2
  exit 1
fi
echo "bench_sample.sh: every word finds the same documents in both engines"
