#!/usr/bin/env bash
# Fails when a C++ source of the project differs from what clang-format makes of it with the
# project's .clang-format; skips (77) where clang-format is not installed.
set -euo pipefail
root=${1:?usage: format_check.sh SOURCE_DIR}
command -v clang-format >/dev/null || { echo "clang-format is not installed"; exit 77; }
cd "$root"
mapfile -t files < <(find src host tests bench fuzz -name node_modules -prune -o \( -name '*.cpp' -o -name '*.h' \) -print | sort)
status=0
for file in "${files[@]}"; do
  if ! clang-format --dry-run --Werror "$file" 2>/dev/null; then
    echo "not formatted: $file (run: clang-format -i $file)"
    status=1
  fi
done
exit $status
