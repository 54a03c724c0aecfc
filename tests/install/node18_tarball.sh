#!/usr/bin/env bash
# The npm tarball installed into a fresh app folder, and the example app's schedule and list run
# from there with Debian's Node.js 18 (prepared by tests/install/node18/prepare.sh) and with the
# node on PATH: the addon is built once, against Node-API 8, and loads in both.
#
# usage: node18_tarball.sh CMAKE NPM_PACK_SCRIPT NPM_SETTINGS LNP NODE18_FOLDER [PRELOAD]
# Exits 77 (skipped) when Debian's Node.js 18 or npm is not there.
set -euo pipefail
cmake=$1 pack_script=$2 settings=$3 lnp=$(realpath "$4") node18=$(realpath -m "$5/bin/node") preload=${6:-}

if [[ ! -x $node18 ]] || ! "$node18" --version >/dev/null 2>&1; then
  echo "SKIP: Debian's Node.js 18 is not prepared in $5 (make node18 does it, as root)"
  exit 77
fi
command -v npm >/dev/null || { echo "SKIP: npm is not installed"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

"$cmake" -DLNP_NPM_SETTINGS="$settings" -DLNP_NPM_OUTPUT="$work" -P "$pack_script" >"$work/pack.log" 2>&1 ||
  { cat "$work/pack.log"; exit 1; }
tarball=$(ls "$work"/localnotificationproxy-*.tgz)

app=$work/app
mkdir "$app"
echo '{"name": "reminder-app", "version": "1.0.0", "private": true}' >"$app/package.json"
(cd "$app" && npm_config_cache="$work/npm-cache" npm_config_update_notifier=false \
  npm --offline --no-audit --no-fund --loglevel=error install "$tarball") >"$work/npm.log" 2>&1 ||
  { cat "$work/npm.log"; exit 1; }
example=$app/node_modules/localnotificationproxy/examples/daily-reminder.js

# Runs the example until it waits for its button, then ends it; prints what it printed.
run_example() {
  local node=$1 store=$2 out=$work/out.$$ pid i
  (
    cd "$app"
    if [[ -n $preload ]]; then export LD_PRELOAD=$preload ASAN_OPTIONS=detect_leaks=0; fi
    LNP_TOAST_STORE=$store exec "$node" "$example"
  ) >"$out" 2>&1 &
  pid=$!
  for ((i = 0; i < 300; i++)); do
    grep -q '^waiting for' "$out" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  cat "$out"
}

expected='application id: daily-reminder-example'
for ((i = 1; i <= 7; i++)); do expected+=$'\n'"scheduled: #1 \"Stretch\" (occurrence $i)"; done
expected+=$'\nwaiting for "Done" (Ctrl+C to stop)'

failed=0
for node in "$node18" "$(command -v node)"; do
  version=$("$node" --version)
  store=$work/toasts-$version.db
  got=$(run_example "$node" "$store")
  ids=$(LNP_APP_ID=daily-reminder-example "$lnp" --store "$store" ids --json 2>&1 | tr -d ' \n') || true
  if [[ $got == "$expected" && $ids == '[1,1,1,1,1,1,1]' ]]; then
    echo "ok: node $version ($node): the example scheduled and listed its 7 toasts"
  else
    echo "FAILED: node $version ($node)"
    echo "--- printed:"; echo "$got"; echo "--- lnp ids: $ids"
    failed=1
  fi
done
exit $failed
