#!/usr/bin/env bash
# The scripted scenario of `make demo`: schedules a few toasts with lnp, lists them, watches them
# fire and clears them, printing each step. Works on a store of its own in a temporary folder, never
# on the user's, and takes about ten seconds. Toasts also pop up on the desktop when there is one.
#
# Usage: bash host/demo.sh [BUILD_FOLDER]   (default: build)
set -euo pipefail

cd "$(dirname "$0")/.."
build=${1:-build}
lnp_binary="$PWD/$build/bin/lnp"
if [[ ! -x "$lnp_binary" ]]; then
  echo "demo: $lnp_binary is missing; build first (make build)" >&2
  exit 1
fi

demo_folder=$(mktemp -d "${TMPDIR:-/tmp}/lnp-demo-XXXXXX")
trap 'rm -rf "$demo_folder"' EXIT
export LNP_TOAST_STORE="$demo_folder/toasts.db"
# With the store named above nothing reads the default file; this keeps it so if that ever changes.
export XDG_DATA_HOME="$demo_folder/data"
unset LNP_APP_ID LNP_COMPONENT

step=0
say() {
  step=$((step + 1))
  printf '\n== %d. %s\n' "$step" "$*"
}
# Runs lnp with the arguments, showing the command line first.
lnp() {
  printf '$ lnp %s\n' "$*"
  "$lnp_binary" "$@"
}
# Runs lnp with a JSON document on standard input, showing both.
lnp_with() {
  local input=$1
  shift
  printf '$ lnp %s <<JSON\n%s\nJSON\n' "$*" "$input"
  "$lnp_binary" "$@" <<<"$input"
}

echo "lnp demo: a store of its own in $demo_folder (time zone: ${TZ:-the system default})"

say "Schedule a toast due in two seconds (id 1) and one that repeats every two seconds, three times (id 2)"
lnp_with '[
  {"id": 1, "title": "Tea", "text": "The tea is ready", "trigger": {"in": 2, "unit": "second"}},
  {"id": 2, "title": "Stretch", "text": "Time to stand up", "trigger": {"every": 2, "unit": "second", "count": 3}}
]' schedule -

# A calendar rule matches whole minutes, so its first date is up to a minute away: the demo shows
# when it would fire and cancels it before watching, to stay short.
hour=$(date -d '+1 minute' +%-H)
minute=$(date -d '+1 minute' +%-M)
calendar="{\"id\": 3, \"title\": \"Stand-up\", \"text\": \"Daily meeting\", \"trigger\": {\"every\": {\"hour\": $hour, \"minute\": $minute}}}"
say "A calendar rule: every day at $(printf '%02d:%02d' "$hour" "$minute") (id 3); first its preview, then schedule it"
lnp_with "$calendar" preview -
lnp_with "$calendar" schedule -

say "The scheduled toasts: one for id 1, three for id 2 (each with its occurrence), one for id 3"
lnp list --scheduled

say "Cancel id 3: it fires at the next whole minute, which the demo does not wait for"
lnp cancel 3

say "Watch the toasts fire; lnp watch ends once the schedule is empty (about six seconds)"
lnp watch --until-empty

say "The triggered toasts, now in the history"
lnp list --triggered

say "Clear the history; the store is empty again"
lnp clear-all
lnp status

printf '\nlnp demo: done\n'
