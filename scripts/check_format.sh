#!/usr/bin/env bash
# Fails when a C++ source of the repository differs from what clang-format
# makes of it under .clang-format. Uses $CLANG_FORMAT, else clang-format.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
CLANG_FORMAT="${CLANG_FORMAT:-clang-format}"
command -v "$CLANG_FORMAT" >/dev/null || { echo "check_format: $CLANG_FORMAT not found" >&2; exit 1; }
mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
[ "${#files[@]}" -gt 0 ] || { echo "check_format: no sources found" >&2; exit 1; }
if "$CLANG_FORMAT" --dry-run -Werror "${files[@]}"; then
  echo "check_format: ${#files[@]} files formatted ($("$CLANG_FORMAT" --version))"
else
  echo "check_format: run $CLANG_FORMAT -i on the files above" >&2
  exit 1
fi
