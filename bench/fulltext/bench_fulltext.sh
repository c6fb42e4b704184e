#!/usr/bin/env bash
# Side-by-side benchmark of the full-text index (vesk-ftindex) and SQLite FTS5 (vesk-fts5) on
# the same generated corpora, and an oracle: every AND and phrase query must give the same
# documents from both, else the script fails.
#   bench_fulltext.sh [--sizes "10 50 200"] [--repeat N] [--bin BUILD_DIR] [--out DIR] [--smoke]
# Writes OUT/fulltext.csv and OUT/fulltext.md (the table).
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
BIN="$HERE/../../build"
OUT="$BIN/bench-fulltext"
SIZES="10 50 200"
REPEAT=50
while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) SIZES=$2; shift 2 ;;
    --repeat) REPEAT=$2; shift 2 ;;
    --bin) BIN=$2; shift 2 ;;
    --out) OUT=$2; shift 2 ;;
    --smoke) SIZES="1"; REPEAT=3; shift ;;
    *) echo "bench_fulltext.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
for tool in vesk-ftcorpus vesk-ftindex vesk-fts5; do
  [ -x "$BIN/$tool" ] || { echo "bench_fulltext.sh: $BIN/$tool is missing; build it first" >&2; exit 2; }
done
mkdir -p "$OUT"
CSV="$OUT/fulltext.csv"
TABLE="$OUT/fulltext.md"
echo "corpus_mb,engine,measure,query,value" > "$CSV"
failures=0

field() { # line name -> value after "name"
  awk -v k="$2" '{ for (i = 1; i < NF; ++i) if ($i == k) { print $(i + 1); exit } }' <<< "$1"
}

row() { echo "$1,$2,$3,$4,$5" >> "$CSV"; }

for size in $SIZES; do
  dir="$OUT/c$size"
  if [ ! -f "$dir/queries.tsv" ]; then
    "$BIN/vesk-ftcorpus" "$dir" "$size" > /dev/null
  fi
  mb=$(find "$dir/content" -name '*.htm' -printf '%s\n' | awk '{ s += $1 } END { printf "%.2f", s / 1048576 }')
  rm -f "$dir/app/idx/text".*
  ours=$("$BIN/vesk-ftindex" build "$dir/app" text | grep '^# build')
  theirs=$("$BIN/vesk-fts5" build "$dir/fts.db" "$dir/plain" | grep '^# build')
  for engine in vesk fts5; do
    line=$ours; [ $engine = fts5 ] && line=$theirs
    row "$mb" $engine "build ms per MB" "" "$(awk -v a="$(field "$line" ms)" -v b="$mb" 'BEGIN { printf "%.1f", a / b }')"
    row "$mb" $engine "peak MB (build)" "" "$(awk -v a="$(field "$line" peak_kb)" 'BEGIN { printf "%.1f", a / 1024 }')"
    row "$mb" $engine "index bytes per MB" "" "$(awk -v a="$(field "$line" index_bytes)" -v b="$mb" 'BEGIN { printf "%.0f", a / b }')"
  done
  first=1
  firstPhrase=1
  while IFS=$'\t' read -r -a q; do
    [ ${#q[@]} -ge 3 ] || continue
    name=${q[0]}; class=${q[1]}; args=("${q[@]:2}")
    a=$("$BIN/vesk-ftindex" query "$dir/app" text --repeat "$REPEAT" "${args[@]}")
    b=$("$BIN/vesk-fts5" query "$dir/fts.db" --repeat "$REPEAT" "${args[@]}")
    ha=$(grep '^# ' <<< "$a"); hb=$(grep '^# ' <<< "$b")
    if [ $first = 1 ]; then
      row "$mb" vesk "first query ms" "$name" "$(field "$ha" first_ms)"
      row "$mb" fts5 "first query ms" "$name" "$(field "$hb" first_ms)"
      row "$mb" vesk "dictionary load ms" "" "$(field "$ha" load_ms)"
      first=0
    fi
    # Each query runs in a fresh process: its first run of the first phrase is a cold phrase.
    if [ "$class" = phrase ] && [ $firstPhrase = 1 ]; then
      row "$mb" vesk "cold phrase ms" "$name" "$(field "$ha" first_ms)"
      row "$mb" fts5 "cold phrase ms" "$name" "$(field "$hb" first_ms)"
      for e in vesk fts5; do
        h=$ha; [ $e = fts5 ] && h=$hb
        row "$mb" $e "peak MB (cold phrase)" "$name" "$(awk -v a="$(field "$h" peak_kb)" 'BEGIN { printf "%.1f", a / 1024 }')"
      done
      firstPhrase=0
    fi
    case "$name" in oracle*) ;; *)
      for e in vesk fts5; do
        h=$ha; [ $e = fts5 ] && h=$hb
        row "$mb" $e "p50 ms" "$name" "$(field "$h" p50_ms)"
        row "$mb" $e "p95 ms" "$name" "$(field "$h" p95_ms)"
        row "$mb" $e "results" "$name" "$(field "$h" results)"
      done ;;
    esac
    if [ "$class" = and ] || [ "$class" = phrase ]; then
      sa=$( (grep -v '^# ' <<< "$a" || true) | cut -f1 | sed 's|.*/||; s|\.[^.]*$||' | sort)
      sb=$( (grep -v '^# ' <<< "$b" || true) | cut -f1 | sort)
      if [ "$sa" != "$sb" ]; then
        echo "ORACLE MISMATCH ($size MB) $name: ${args[*]}" >&2
        diff <(echo "$sa") <(echo "$sb") | head -10 >&2 || true
        failures=$((failures + 1))
      fi
    fi
  done < "$dir/queries.tsv"
done

# The table: one block per corpus, both engines side by side.
awk -F, 'NR > 1 {
    key = $1 "|" $3 "|" $4; v[key "|" $2] = $5
    if (!(key in seen)) { seen[key] = 1; order[++n] = key }
  }
  END {
    print "| corpus MB | measure | query | vesk | FTS5 |"
    print "|---|---|---|---|---|"
    for (i = 1; i <= n; ++i) {
      split(order[i], p, "|")
      a = v[order[i] "|vesk"]; b = v[order[i] "|fts5"]
      printf "| %s | %s | %s | %s | %s |\n", p[1], p[2], p[3], a == "" ? "-" : a, b == "" ? "-" : b
    }
  }' "$CSV" > "$TABLE"
cat "$TABLE"
if [ $failures -gt 0 ]; then
  echo "bench_fulltext.sh: $failures queries differ from FTS5" >&2
  exit 1
fi
echo "bench_fulltext.sh: every AND and phrase query agrees with FTS5"
