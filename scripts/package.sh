#!/usr/bin/env bash
# Installs what the program and packaging need, builds a release of the
# program in build/package, and leaves the Debian package in build/
# (build/hostwatch_<version>_<architecture>.deb, the only .deb there).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SETUP="program package" source "$ROOT/scripts/setup.sh"
OUT="$ROOT/build"
PACKAGE_BUILD="$OUT/package"
BUILD_TYPE=Release configure_and_build "$PACKAGE_BUILD" -DHW_PACKAGE=ON -DHW_BUILD_TESTS=OFF -DHW_BUILD_BENCH=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr

# CPack stages its files outside build/, so that the package is the one .deb there.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
echo "package: staging the files and writing the package"
(cd "$PACKAGE_BUILD" && cpack -G DEB -B "$work" >"$work/cpack.log") || { cat "$work/cpack.log"; exit 1; }
rm -f "$OUT"/*.deb
mv "$work"/*.deb "$OUT/"
echo "package: $(ls "$OUT"/*.deb)"
