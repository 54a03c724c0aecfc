#!/usr/bin/env bash
# What one write costs in a store shared by many applications beside the same write in a store of
# one application (goal: ratio <= 1.3 each): `lnp schedule` of one toast, `lnp cancel` of one and
# `lnp watch --once`, each of the application that has 4,095 toasts in both stores. The shared
# store holds APPS applications of 4,095 toasts each (50 by default: about 430 MB), made once with
# the sqlite3 CLI from toasts lnp scheduled. The runs alternate between the stores, and each figure
# is the median of its runs, so that the load of a shared machine changing falls on both alike.
# Usage: bench/store_size.sh [path/to/lnp] [rounds] [apps]   (default: build-bench/bin/lnp, 21, 50)
set -euo pipefail

lnp=$(realpath "${1:-build-bench/bin/lnp}")
rounds=${2:-21}
apps=${3:-50}
command -v sqlite3 >/dev/null || { echo "needs sqlite3" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LNP_APP_ID=bench.size.0
# No desktop: watch --once prints what it would show.
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus

# 4,095 toasts far ahead (the schedule's quota is 4,096: the toast a run schedules fits), with a
# 380-character text (about 2.1 KB stored each).
text=$(printf 'x%.0s' $(seq 380))
printf '{"id":7,"title":"Stand up","text":"%s","trigger":{"every":"day","firstAt":"2090-01-01T09:00:00Z","count":4095}}' \
  "$text" >"$work/4096.json"
"$lnp" --store "$work/one.db" schedule "$work/4096.json" >/dev/null
cp "$work/one.db" "$work/shared.db"
# The other applications' toasts: copies of the first application's, under other names.
sqlite3 "$work/shared.db" >/dev/null <<SQL
PRAGMA journal_mode = WAL;
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $apps - 1)
INSERT INTO toasts (app, place, content, due, tag, grp, own_id, data_sequence, announced, updated)
  SELECT 'bench.size.' || n.i, place, content, due, tag, grp, own_id, data_sequence, announced, updated
  FROM n, toasts WHERE toasts.app = 'bench.size.0';
COMMIT;
PRAGMA wal_checkpoint(TRUNCATE);
SQL
size() { du -m "$1" | cut -f1; }
echo "stores: one application $(size "$work/one.db") MB, $apps applications $(size "$work/shared.db") MB"

printf '{"id":9999,"title":"Tea","text":"%s","trigger":{"at":"2090-06-01T09:00:00Z"}}' "$text" >"$work/one.json"
# Nanoseconds one run of lnp takes on the store.
run() {
  local store=$1 start end
  shift
  start=$(date +%s%N)
  "$lnp" --store "$store" "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo $((end - start))
}
# A first pass of each, untimed: the files in the page cache.
for store in one shared; do
  run "$work/$store.db" schedule "$work/one.json" >/dev/null
  run "$work/$store.db" cancel 9999 >/dev/null
  run "$work/$store.db" watch --once >/dev/null
done
for ((round = 0; round < rounds; round++)); do
  for store in one shared; do
    echo "schedule $store $(run "$work/$store.db" schedule "$work/one.json")"
    echo "cancel $store $(run "$work/$store.db" cancel 9999)"
    echo "watch $store $(run "$work/$store.db" watch --once)"
  done
done >"$work/times"
median() { grep "^$1 $2 " "$work/times" | cut -d' ' -f3 | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
for what in schedule cancel watch; do
  one=$(median "$what" one)
  shared=$(median "$what" shared)
  awk -v what="$what" -v one="$one" -v shared="$shared" -v apps="$apps" -v rounds="$rounds" 'BEGIN {
    printf "%-8s one application %.2f ms, %d applications %.2f ms, ratio %.2f (medians of %d runs; goal <= 1.3)\n",
      what, one / 1e6, apps, shared / 1e6, shared / one, rounds
  }'
done
