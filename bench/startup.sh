#!/usr/bin/env bash
# `lnp ids` on an empty store, start to exit, beside `sqlite3 STORE 'select tag from toasts'` on the
# same store file, i.e. a process that opens the same database and reads the same table (goal:
# ratio <= 1.3), timed with hyperfine in alternating rounds: each round times both commands, and the
# figure is the median over the rounds of the ratio of their median times, so that the load of a
# shared machine changing between the two commands stays out of the ratio.
# Usage: bench/startup.sh [path/to/lnp] [rounds]   (default: build-bench/bin/lnp, 41 rounds)
set -euo pipefail

lnp=$(realpath "${1:-build-bench/bin/lnp}")
rounds=${2:-41}
for tool in hyperfine sqlite3; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LNP_APP_ID=bench.startup

"$lnp" --store "$work/e.db" status >/dev/null
for ((round = 0; round < rounds; round++)); do
  hyperfine -N --warmup 2 --runs 10 --export-csv "$work/round.csv" \
    "'$lnp' --store '$work/e.db' ids" "sqlite3 '$work/e.db' 'select tag from toasts'" >/dev/null 2>"$work/round.log" ||
    { cat "$work/round.log" >&2; exit 1; }
  # command,mean,stddev,median,...: the rows of lnp and of the anchor, in seconds.
  awk -F, 'NR == 2 {lnp = $4} NR == 3 {anchor = $4} END {printf "%.6f %.6f %.4f\n", lnp, anchor, lnp / anchor}' \
    "$work/round.csv"
done | sort -k3 -n | awk -v goal=1.3 '
  {lnp[NR] = $1; anchor[NR] = $2; ratio[NR] = $3}
  END {
    m = int((NR + 1) / 2)
    printf "ids on an empty store: lnp %.2f ms, sqlite3 on the store %.2f ms, ratio %.2f (median of %d rounds; goal <= %s)\n",
      lnp[m] * 1000, anchor[m] * 1000, ratio[m], NR, goal
  }'
