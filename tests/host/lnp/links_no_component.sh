#!/usr/bin/env bash
# Fails when lnp defines any of the component's own code: lnp reaches the component only through
# the library it loads, so one process holds one copy of it and of its toast platform. The
# component's classes live in the namespace LocalNotificationProxy (the projection's wrappers in
# Projection::, the binary interfaces in ABI::), and its scheduling core in Request, Builder,
# Manager and MatchTrigger.
set -euo pipefail
lnp=${1:?usage: links_no_component.sh LNP_BINARY}
symbols=$(nm -C --defined-only "$lnp")
[ -n "$symbols" ] || { echo "nm read no symbols of $lnp"; exit 1; }
hits=$(grep -E '(^|[^:[:alnum:]_])LocalNotificationProxy::|(^|[^[:alnum:]_])(Request|Builder|Manager|MatchTrigger)(::|<)' \
  <<<"$symbols" | grep -vE '(Projection|ABI)::LocalNotificationProxy::' || true)
if [ -n "$hits" ]; then
  echo "lnp defines the component's code ($(wc -l <<<"$hits") symbols), e.g.:"
  head -20 <<<"$hits"
  exit 1
fi
echo "lnp defines none of the component's code"
