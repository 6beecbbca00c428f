#!/usr/bin/env bash
# The real hostwatch.exe of the Windows zip, unpacked as a user would, under Wine, on a virtual X display
# with a window manager, inside the network namespace that
# tests/support/in_netns.sh made for it (a Wine prefix of its own, started
# here, so that its echo requests leave from this namespace): the window shows
# with its title, a set.ini beside the program fills the address list, a click
# on 单次检测 checks three loopback hosts of which 127.0.0.2 is silent, and the
# fault list turns red. Leaves screenshots to look at.
# program_window.sh ZIP SCREENSHOT_DIR
set -uo pipefail
zip="$1"; shots="$2"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../support/virtual_desktop.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in wine unzip Xvfb xdotool xwininfo import nft; do
  command -v "$tool" >/dev/null && continue
  [ -n "${CI:-}" ] && fail "$tool is not installed; CI must run this test"
  echo "SKIP: $tool is not installed (scripts/setup.sh installs it)"; exit 77
done
[ -f "$zip" ] || fail "no $zip (scripts/windows.sh makes it)"
[ -n "${HW_NETNS_NAME:-}" ] || fail "not inside a namespace of the test's own"

work="$(mktemp -d)"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k 2>/dev/null
  stop_virtual_desktop
  rm -rf "$work"
}
trap cleanup EXIT

# Echo requests to 127.0.0.2 vanish in this namespace.
nft -f - <<'NFT' || fail "nft"
table inet hw_program_window {
  chain input { type filter hook input priority 0; ip daddr 127.0.0.2 icmp type echo-request drop; }
}
NFT

unzip -q "$zip" -d "$work" || fail "unzip $zip"
[ -f "$work/hostwatch/hostwatch.exe" ] || fail "the zip holds no hostwatch/hostwatch.exe"
# The address list on the one line of the IP key, as the program saves it.
printf '[IP]\r\nIP=127.0.0.1%%0D%%0A127.0.0.2%%0D%%0A127.0.0.3\r\n' >"$work/hostwatch/set.ini"

start_virtual_desktop "$work"
wineboot -i >/dev/null 2>&1 || fail "wineboot could not make the prefix"
mkdir -p "$shots"
(cd "$work/hostwatch" && exec wine ./hostwatch.exe >"$work/program.log" 2>&1) &
win="$(program_window)" || { sleep 1; import -window root "$shots/wine_no_window.png"; fail "no window within 30 s: $(tail -5 "$work/program.log")"; }
name="$(xdotool getwindowname "$win")"
[ "$name" = hostwatch ] || fail "the window's title is '$name', not hostwatch"
# Fixed size, no maximize: what Windows' window styles say (no WS_THICKFRAME,
# no WS_MAXIMIZEBOX), as Wine gives them to the window manager in the Motif
# hints: flags, functions (resize 0x2, maximize 0x10), decorations (maximize 0x40).
read -r _ _ flags functions decorations _ < <(xprop -id "$win" _MOTIF_WM_HINTS | tr -d ',')
(( (functions & 0x12) == 0 && (decorations & 0x40) == 0 )) ||
  fail "the window may be resized or maximized (Motif hints $flags $functions $decorations)"
sleep 1 # let the first paint finish before the picture; nothing is asserted on it
import -window root "$shots/wine_window.png"

# 单次检测 is 按钮2 at (178, 326), 72 x 24, in the window's client area.
xdotool mousemove --window "$win" 214 338 click 1
# The fault list (编辑框6 at 184, 208, 208 x 96) turns red once the check has
# ended, about one timeout later; bounded by 15 s.
red=0
for _ in $(seq 30); do
  sleep 0.5
  import -window "$win" "$work/after.png" 2>/dev/null || continue
  red=$(convert "$work/after.png" -crop 208x96+184+208 +repage -fx 'r>0.6 && g<0.3 && b<0.3 ? 1 : 0' \
        -format '%[fx:mean*w*h]' info: 2>/dev/null | cut -d. -f1)
  [ "${red:-0}" -gt 20 ] && break
done
cp "$work/after.png" "$shots/wine_single_check.png" 2>/dev/null
[ "${red:-0}" -gt 20 ] || fail "the fault list did not turn red after 单次检测 ($red red pixels)"
echo "hostwatch.exe under Wine: window '$name', fault list red ($red red pixels)"
