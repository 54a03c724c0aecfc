#!/usr/bin/env bash
# Lays Debian 12's Node.js 18 into FOLDER (default build/node18) without installing it, so the Node
# package can be tried with it where another Node.js is the installed one: its packages are
# fetched with apt-get download and unpacked there, and FOLDER/bin/node runs it. Debian's node
# reads some of its JavaScript builtins from /usr/share/nodejs; the launcher lays the unpacked
# /usr/share over the system's in a mount namespace of its own (root, util-linux unshare).
#
# Never fails: when something is missing (no apt lists, no network, not root) it says why, leaves
# no FOLDER behind, and the tests that use it are skipped.
set -uo pipefail

folder=${1:-build/node18}
if [[ -x $folder/bin/node ]] && "$folder/bin/node" --version >/dev/null 2>&1; then
  exit 0
fi

give_up() {
  echo "node18: Debian's Node.js 18 not prepared ($1); the tests with it are skipped" >&2
  rm -rf -- "$folder"
  exit 0
}

for tool in apt-get apt-cache dpkg-deb unshare mount; do
  command -v "$tool" >/dev/null 2>&1 || give_up "$tool is missing"
done
[[ $(id -u) == 0 ]] || give_up "the launcher needs root for its mount namespace"

# Debian's own 18.x, also where a newer nodejs from another source is the candidate.
version=$(apt-cache madison nodejs 2>/dev/null | awk -F'|' '{gsub(/ /, "", $2)} $2 ~ /^18\./ {print $2; exit}')
[[ -n $version ]] || give_up "apt knows no nodejs 18 (apt-get update first?)"

rm -rf -- "$folder"
mkdir -p "$folder/debs" "$folder/root" "$folder/bin" || give_up "cannot create $folder"
folder=$(cd "$folder" && pwd)
# The library and the builtins that libnode108 names in its Depends (node-*), and theirs.
(cd "$folder/debs" && apt-get download -q "nodejs=$version" "libnode108=$version" node-cjs-module-lexer \
  node-acorn node-undici node-busboy node-xtend >/dev/null 2>"$folder/download.log") ||
  give_up "apt-get download failed: $(grep -m1 '^E:' "$folder/download.log")"
for deb in "$folder"/debs/*.deb; do
  dpkg-deb -x "$deb" "$folder/root" || give_up "cannot unpack $(basename "$deb")"
done
rm -rf -- "$folder/debs" "$folder/download.log"

libdir=$(dirname "$(ls -1 "$folder"/root/usr/lib/*/libnode.so.* 2>/dev/null | head -n 1)")
[[ -d $libdir && $libdir != . ]] || give_up "no libnode in the unpacked packages"
libdir=${libdir#"$folder/root"}
cat >"$folder/bin/node" <<LAUNCHER
#!/bin/sh
# Debian's Node.js 18 unpacked beside this launcher: its libnode from there, its /usr/share/nodejs
# over the system's /usr/share, seen by this process only. LD_PRELOAD reaches node alone.
preload=\${LD_PRELOAD:-}
unset LD_PRELOAD
root=\$(cd "\$(dirname "\$0")/../root" && pwd) || exit 127
exec unshare --mount --propagation private sh -c '
  mount -t overlay lnp-node18 -o lowerdir="\$1/usr/share:/usr/share" /usr/share || exit 127
  root=\$1 preload=\$2; shift 2
  [ -n "\$preload" ] && export LD_PRELOAD="\$preload"
  LD_LIBRARY_PATH="\$root$libdir\${LD_LIBRARY_PATH:+:\$LD_LIBRARY_PATH}" exec "\$root/usr/bin/node" "\$@"
' lnp-node18 "\$root" "\$preload" "\$@"
LAUNCHER
chmod +x "$folder/bin/node"

got=$("$folder/bin/node" -p process.version 2>&1) || give_up "it does not run here: $got"
[[ $got == v18.* ]] || give_up "it says it is $got"
echo "node18: Debian's Node.js $got in $folder/bin/node"
