#!/usr/bin/env bash
# wine_netns.sh WINE_RUN PROGRAM.exe [SETUP]: runs a Windows test program under
# Wine inside the network namespace that tests/support/in_netns.sh made for it.
# Wine sends from the namespace its wineserver was started in, so the program
# gets a Wine prefix of its own, made here and deleted at the end with its
# wineserver. SETUP, when given, is sourced first (after the prefix is made):
# it starts what the program talks to, exports where to find it, and may put
# commands for the end into the array `at_exit`.
set -uo pipefail
wine_run="$1"; program="$2"; setup="${3:-}"
work="$(mktemp -d /tmp/hw-wine-XXXXXX)"
at_exit=()
finish() {
  for c in "${at_exit[@]}"; do eval "$c"; done
  WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT
export HW_WINEPREFIX="$work/prefix"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if ! wineboot -i >"$work/wineboot.log" 2>&1; then
  echo "wine_netns: wineboot failed:" >&2; tail -5 "$work/wineboot.log" >&2; exit 1
fi
# A path as the program sees it: Wine's Z: drive is the root of the file system.
winpath() { printf 'Z:%s' "$1"; }
if [ -n "$setup" ]; then
  # shellcheck source=/dev/null
  source "$setup" || { echo "wine_netns: $setup failed" >&2; exit 1; }
fi
"$wine_run" "$program"
