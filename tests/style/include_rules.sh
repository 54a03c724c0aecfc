#!/usr/bin/env bash
# Fails when a folder includes what its layer must not see:
#  - src/platform stands in for the operating system, so of our own machinery (src/toaststore) it
#    sees only the seam it sits on (the store interface and the store in force), and nothing of
#    SQLite;
#  - the calendar code (src/platform/clock, src/scheduling/trigger) sees nothing of the XML, toast
#    or runtime layers.
set -euo pipefail
root=${1:?usage: include_rules.sh SOURCE_DIR}
cd "$root"
status=0
refuse() {  # refuse FOLDER PATTERN WHY [ALLOWED-PATTERN]
  local hits
  hits=$(grep -rnE "$2" "$1" --include='*.h' --include='*.cpp' | { if [ -n "${4:-}" ]; then grep -vE "$4"; else cat; fi; } || true)
  if [ -n "$hits" ]; then
    echo "$3:"; echo "$hits"; status=1
  fi
}
refuse src/platform '#include [<"]toaststore/' "the platform stand-in includes our own machinery" \
  '#include "toaststore/(toast_store|toast_platform)\.h"'
refuse src/platform 'sqlite3' "the platform stand-in mentions SQLite"
refuse src/platform/clock '#include "(platform/(xml|toast|runtime)|options|store|surface|toaststore)/' \
  "the calendar code includes a layer above it"
refuse src/scheduling/trigger '#include "(platform/(xml|toast|runtime)|options|store|surface|toaststore)/' \
  "the calendar code includes a layer above it"
[ $status = 0 ] && echo "include rules hold"
exit $status
