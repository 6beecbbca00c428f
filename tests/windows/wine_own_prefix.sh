#!/usr/bin/env bash
# wine_own_prefix.sh WINE_RUN PROGRAM.exe: runs a Windows test program under
# Wine in a Wine prefix of its own, made here and deleted at the end with its
# wineserver, and gives it two program folders: one it may write in
# (HW_WRITABLE_FOLDER) and one it may not (HW_READONLY_FOLDER, left unset when
# none can be made). For root every folder of a writable file system is
# writable, so for root the read-only one is a read-only bind mount in a
# mount namespace of this script's own, where the wineserver that opens the
# program's files runs too; for anyone else its mode is 0555.
set -uo pipefail
wine_run="$1"; program="$2"
if [ "$(id -u)" = 0 ] && [ -z "${HW_OWN_MOUNTS:-}" ] && unshare -m --propagation private true 2>/dev/null; then
  exec env HW_OWN_MOUNTS=1 unshare -m --propagation private bash "$0" "$@"
fi
work="$(mktemp -d /tmp/hw-wine-XXXXXX)"
finish() {
  WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null
  if [ -n "${HW_OWN_MOUNTS:-}" ]; then umount "$work/read-only" 2>/dev/null; fi
  chmod -R u+w "$work" 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT
mkdir -p "$work/writable" "$work/read-only"
readonly_made=""
if [ "$(id -u)" != 0 ]; then
  chmod 0555 "$work/read-only" && readonly_made=1
elif [ -n "${HW_OWN_MOUNTS:-}" ] && mount --bind "$work/read-only" "$work/read-only" &&
     mount -o remount,bind,ro "$work/read-only"; then
  readonly_made=1
fi
# A path as the program sees it: Wine's Z: drive is the root of the file system.
export HW_WRITABLE_FOLDER="Z:$work/writable"
if [ -n "$readonly_made" ]; then export HW_READONLY_FOLDER="Z:$work/read-only"; fi
export HW_WINEPREFIX="$work/prefix"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if ! wineboot -i >"$work/wineboot.log" 2>&1; then
  echo "wine_own_prefix: wineboot failed:" >&2; tail -5 "$work/wineboot.log" >&2; exit 1
fi
"$wine_run" "$program"
