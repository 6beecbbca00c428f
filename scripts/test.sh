#!/usr/bin/env bash
# Installs what the program and the tests need, builds, and runs every test.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SETUP="program tests" source "$ROOT/scripts/setup.sh"
BUILD="${BUILD_DIR:-$ROOT/build}"
# The tests and benchmarks are switched on again after a start.sh in the same folder.
configure_and_build "$BUILD" -DHW_BUILD_TESTS=ON -DHW_BUILD_BENCH=ON "$@"
ctest --test-dir "$BUILD" --output-on-failure -j"$(nproc)"
