#!/usr/bin/env bash
# The delivery agent (`lnp watch`) as a whole process:
#   1. idle: how often an agent with nothing due for an hour and no session bus wakes over N
#      seconds (goal: 0 per minute), from /proc/PID/status voluntary_ctxt_switches, and its system
#      calls counted by strace -c -f when strace is installed;
#   2. lateness: K toasts due at whole seconds, each one's print time (taken as the line arrives)
#      minus its delivery time, median and maximum (goal: median <= 10 ms).
# Beside atd (at(1)) when it is installed: the same idle count for the atd daemon.
# Usage: bench/agent_wakeups.sh [path/to/lnp] [idle seconds] [toasts]  (default: build-bench/bin/lnp, 20, 10)
set -euo pipefail

lnp=$(realpath "${1:-build-bench/bin/lnp}")
seconds=${2:-20}
count=${3:-10}
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export LNP_APP_ID=bench.agent TZ=UTC
# No session bus, and none that could turn up: the agent prints only and never looks for one.
unset DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR
store="$work/toasts.db"

switches() { awk '/^voluntary_ctxt_switches/ {v = $2} /^nonvoluntary_ctxt_switches/ {n = $2} END {print v + n}' "/proc/$1/status"; }

# Counts the wakeups of process $1 over $seconds seconds, then (strace's own stops would count as
# switches) its system calls over as long again; prints "<switches> <syscalls or ->".
idle_count() {
  local pid=$1 before after calls=-
  before=$(switches "$pid")
  sleep "$seconds"
  after=$(switches "$pid")
  if command -v strace >/dev/null; then
    timeout -s INT "$seconds" strace -c -f -p "$pid" -o "$work/strace.txt" 2>/dev/null || true
    calls=$(awk '$NF == "total" {print $4}' "$work/strace.txt" 2>/dev/null)
    calls=${calls:-0}
  fi
  echo "$((after - before)) $calls"
}

# 1. Idle, one toast due in an hour.
now_ms=$(($(date +%s%3N)))
"$lnp" --store "$store" schedule - <<<"{\"id\": 1, \"title\": \"Later\", \"trigger\": {\"at\": $((now_ms + 3600000))}}" >/dev/null
"$lnp" --store "$store" watch >"$work/idle.out" 2>"$work/idle.err" &
agent=$!
pids+=("$agent")
sleep 1
read -r woke calls < <(idle_count "$agent")
echo "idle agent over ${seconds} s: ${woke} context switches ($(awk -v w="$woke" -v s="$seconds" 'BEGIN {printf "%.1f", w * 60 / s}') per minute; goal 0), system calls over as long again: ${calls}"
kill -TERM "$agent"
wait "$agent" 2>/dev/null || true
pids=()

# The same on a session bus without a notification service: the agent waits on the bus for one.
if command -v dbus-daemon >/dev/null; then
  dbus-daemon --session --fork --print-address=3 --print-pid=4 --address="unix:path=$work/bus" 3>"$work/bus.address" 4>"$work/bus.pid"
  pids+=("$(cat "$work/bus.pid")")
  DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus.address") "$lnp" --store "$store" watch >"$work/bus.out" 2>"$work/bus.err" &
  agent=$!
  sleep 1
  read -r woke calls < <(idle_count "$agent")
  echo "idle agent on a bus without a notification service over ${seconds} s: ${woke} context switches ($(awk -v w="$woke" -v s="$seconds" 'BEGIN {printf "%.1f", w * 60 / s}') per minute), system calls over as long again: ${calls}"
  kill -TERM "$agent"
  wait "$agent" 2>/dev/null || true
  kill "$(cat "$work/bus.pid")" 2>/dev/null || true
  pids=()
fi

if pid=$(pgrep -x atd | head -n 1); then
  read -r woke calls < <(idle_count "$pid")
  echo "atd over ${seconds} s: ${woke} context switches, system calls: ${calls}"
else
  echo "atd: not installed, no comparison"
fi

# 2. Lateness: toasts due at whole seconds, one every 300 ms of schedule time at the earliest.
"$lnp" --store "$store" cancel-all >/dev/null
first=$((($(date +%s) + 3) * 1000))
for ((i = 0; i < count; i++)); do
  "$lnp" --store "$store" schedule - <<<"{\"id\": $((i + 2)), \"title\": \"T$i\", \"trigger\": {\"at\": $((first + i * 1000))}}" >/dev/null
done
# Each line stamped as it arrives (bash's own clock, no process per line).
"$lnp" --store "$store" watch --json 2>"$work/late.err" > >(while IFS= read -r line; do
  printf '%s %s\n' "$EPOCHREALTIME" "$line"
done >"$work/late.out") &
agent=$!
pids+=("$agent")
sleep $((3 + count + 1))
kill -TERM "$agent"
wait "$agent" 2>/dev/null || true
pids=()
sleep 0.2
python3 - "$work/late.out" "$first" <<'PY'
import json, statistics, sys
path, first = sys.argv[1], int(sys.argv[2])
late = []
for row in open(path):
    stamp, line = row.split(" ", 1)
    event = json.loads(line)
    if event.get("event") != "shown":
        continue
    due = first + (event["id"] - 2) * 1000
    late.append(float(stamp) * 1000 - due)
if not late:
    sys.exit("no toast was shown")
print(f"lateness of {len(late)} toasts: median {statistics.median(late):.2f} ms, max {max(late):.2f} ms (goal: median <= 10 ms)")
PY
