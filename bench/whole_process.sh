#!/usr/bin/env bash
# Whole-process figures of lnp beside their anchors, each pair timed in the same run:
#   schedule   `lnp schedule` of one record with count 4096 (a 2.4 KB text) into a new store vs
#              the sqlite3 CLI writing the same rows in one transaction (goal: ratio <= 2)
#   array      `lnp schedule` of an array of 4096 one-toast records, likewise (one commit too)
#   ids        `lnp ids` on an empty store vs `sqlite3 :memory: 'select 1'` (goal: ratio <= 1.3)
#   list-rss   peak memory of `lnp list` of those 4096 toasts vs the stored text (goal: <= 2)
#   preview    `lnp preview` of count 4096 vs count 365 (goal: time grows linearly, ratio ~11.2)
# Uses hyperfine when installed (Debian package hyperfine), else loops timed with date and
# /usr/bin/time for peak memory.
# Usage: bench/whole_process.sh [path/to/lnp]   (default: build-bench/bin/lnp)
set -euo pipefail

lnp=$(realpath "${1:-build-bench/bin/lnp}")
for tool in sqlite3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LNP_APP_ID=bench.whole.process

text=$(printf 'x%.0s' $(seq 2400))
record() { printf '{"id":7,"title":"Stand up","text":"%s","trigger":{"every":"day","count":%d}}' "$text" "$1"; }
record 4096 >"$work/4096.json"
record 365 >"$work/365.json"
{
  printf '['
  for ((id = 1; id <= 4096; id++)); do
    ((id > 1)) && printf ','
    printf '{"id":%d,"title":"Stand up","text":"%s","trigger":{"at":"2099-06-01T09:00:00Z"}}' "$id" "$text"
  done
  printf ']'
} >"$work/array.json"
# The anchor writes exactly the rows lnp stores (copied from a store lnp made) into a new file of
# the same layout, in one transaction with the same durability.
"$lnp" --store "$work/source.db" schedule "$work/4096.json" >/dev/null
schema=$(sqlite3 "$work/source.db" "SELECT group_concat(sql, ';' || char(10)) || ';' FROM sqlite_schema WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite_%'")
cat >"$work/anchor.sql" <<SQL
PRAGMA journal_mode = WAL;
PRAGMA synchronous = FULL;
$schema
ATTACH '$work/source.db' AS source;
BEGIN IMMEDIATE;
INSERT INTO main.toasts SELECT * FROM source.toasts WHERE toast_key > 0;  -- row by row, not a page copy
COMMIT;
SQL
"$lnp" --store "$work/array-source.db" schedule "$work/array.json" >/dev/null
sed "s|$work/source.db|$work/array-source.db|" "$work/anchor.sql" >"$work/array-anchor.sql"

# Mean seconds per run of a command line over $2 runs; $3 runs before each (untimed set-up).
seconds_per_run() {
  local command=$1 runs=$2 setup=${3:-true} total=0 start end
  for ((i = 0; i < runs; i++)); do
    eval "$setup"
    start=$(date +%s%N)
    eval "$command" >/dev/null
    end=$(date +%s%N)
    total=$((total + end - start))
  done
  echo "scale=6; $total / $runs / 1000000000" | bc
}

ratio() { echo "scale=3; $1 / $2" | bc; }

fresh="rm -f '$work'/s.db* '$work'/a.db*"
if command -v hyperfine >/dev/null; then
  hyperfine --warmup 1 --runs 5 --prepare "$fresh" \
    "'$lnp' --store '$work/s.db' schedule '$work/4096.json'" "sqlite3 '$work/a.db' < '$work/anchor.sql'"
  rm -f "$work"/s.db*
  "$lnp" --store "$work/s.db" status >/dev/null
  hyperfine --warmup 5 --runs 100 -N "'$lnp' --store '$work/s.db' ids" "sqlite3 :memory: 'select 1'"
  hyperfine --warmup 1 --runs 5 "'$lnp' preview '$work/4096.json'" "'$lnp' preview '$work/365.json'"
fi

schedule=$(seconds_per_run "'$lnp' --store '$work/s.db' schedule '$work/4096.json'" 5 "$fresh")
anchor=$(seconds_per_run "sqlite3 '$work/a.db' < '$work/anchor.sql'" 5 "$fresh")
echo "schedule 4096: lnp ${schedule}s, sqlite3 CLI one transaction ${anchor}s, ratio $(ratio "$schedule" "$anchor") (goal <= 2)"
array=$(seconds_per_run "'$lnp' --store '$work/s.db' schedule '$work/array.json'" 5 "$fresh")
arrayAnchor=$(seconds_per_run "sqlite3 '$work/a.db' < '$work/array-anchor.sql'" 5 "$fresh")
echo "schedule array of 4096: lnp ${array}s, sqlite3 CLI one transaction ${arrayAnchor}s, ratio $(ratio "$array" "$arrayAnchor")"

rm -f "$work"/e.db*
"$lnp" --store "$work/e.db" status >/dev/null
ids=$(seconds_per_run "'$lnp' --store '$work/e.db' ids" 200)
select1=$(seconds_per_run "sqlite3 :memory: 'select 1'" 200)
echo "ids on an empty store: lnp ${ids}s, sqlite3 :memory: 'select 1' ${select1}s, ratio $(ratio "$ids" "$select1") (goal <= 1.3)"

rm -f "$work"/s.db*
"$lnp" --store "$work/s.db" schedule "$work/4096.json" >/dev/null
stored=$(sqlite3 "$work/s.db" "SELECT SUM(LENGTH(CAST(content AS BLOB))) FROM toasts")
peak_kib=$(/usr/bin/time -f %M "$lnp" --store "$work/s.db" list 2>&1 >/dev/null | tail -1)
echo "list 4096: peak RSS $((peak_kib * 1024)) bytes, stored text ${stored} bytes, ratio $(ratio $((peak_kib * 1024)) "$stored") (goal <= 2)"

long=$(seconds_per_run "'$lnp' preview '$work/4096.json'" 3)
short=$(seconds_per_run "'$lnp' preview '$work/365.json'" 3)
echo "preview: count 4096 ${long}s, count 365 ${short}s, ratio $(ratio "$long" "$short") for 11.2x the toasts (goal: linear)"
