#!/usr/bin/env bash
# docs/alerts_screenshot.sh PROGRAM OUTPUT.png
# Makes the picture of the alerts in the README: the program monitoring three
# loopback hosts, two of them silenced, on a virtual display with openbox, an
# XEmbed tray (trayer) and a notification daemon (dunst), both from Debian's
# packages; the tray icon's tooltip is shown by resting the pointer on it.
# Needs root (a network namespace of its own, deleted afterwards), Xvfb,
# xdotool, ImageMagick, and trayer and dunst on PATH (they need not be
# installed: `apt-get download trayer dunst libnotify4 libwayland-cursor0` and
# `dpkg -x` into a folder, then PATH and LD_LIBRARY_PATH pointing into it, keep
# dunst's D-Bus activation file off the machine).
set -euo pipefail
program="$(realpath "$1")"; out="$(realpath -m "$2")"
here="$(cd "$(dirname "$0")" && pwd)"
for tool in Xvfb openbox xdotool import convert dbus-run-session trayer dunst nft; do
  command -v "$tool" >/dev/null || { echo "alerts_screenshot: $tool is missing" >&2; exit 1; }
done
if [ -z "${HW_NETNS_NAME:-}" ]; then
  exec bash "$here/../tests/support/in_netns.sh" screenshot "$0" "$program" "$out"
fi

work="$(mktemp -d)"
cleanup() {
  for p in ${pids:-}; do kill "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
nft -f - <<'NFT'
table ip hw_shot {
  chain input { type filter hook input priority 0; ip daddr { 127.0.0.7, 127.0.0.8 } icmp type echo-request drop; }
}
NFT
cp "$program" "$work/hostwatch"
Xvfb -displayfd 3 -noreset -screen 0 960x600x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids="$!"
for _ in $(seq 100); do grep -q . "$work/display" 2>/dev/null && break; sleep 0.1; done
DISPLAY=":$(head -1 "$work/display")"
export DISPLAY
openbox >/dev/null 2>&1 &
pids="$pids $!"
sleep 1
command -v xsetroot >/dev/null && xsetroot -solid "#4a6278"
export XDG_RUNTIME_DIR="$work/runtime" XDG_STATE_HOME="$work/state" HW_WORK="$work"
mkdir -m 700 "$XDG_RUNTIME_DIR"
cat >"$work/dunstrc" <<'RC'
[global]
    font = WenQuanYi Micro Hei 10
    origin = top-right
    offset = 8x110
    width = 300
    frame_width = 1
    frame_color = "#888888"
    format = "<b>%s</b>\n%b"
[urgency_critical]
    background = "#fff4f4"
    foreground = "#202020"
    frame_color = "#d32f2f"
    timeout = 0
[urgency_normal]
    background = "#f4fff4"
    foreground = "#202020"
    timeout = 0
RC
dbus-run-session -- bash -c '
  set -uo pipefail
  dunst -config "$HW_WORK/dunstrc" >"$HW_WORK/dunst.log" 2>&1 &
  trayer --edge top --align right --widthtype request --height 24 --transparent false --tint 0xdddddd \
    --SetDockType true >/dev/null 2>&1 &
  sleep 2 # the tray takes its selection before the program looks for one
  cd /
  "$HW_WORK/hostwatch" >"$HW_WORK/out.log" 2>&1 &
  win=""
  for _ in $(seq 100); do
    win=$(xdotool search --onlyvisible --class "^hostwatch$" 2>/dev/null | head -1)
    [ -n "$win" ] && break; sleep 0.1
  done
  [ -n "$win" ] || { echo "no window: $(cat "$HW_WORK/out.log")" >&2; exit 1; }
  sleep 1 # framed and placed by the window manager
  xdotool windowmove "$win" 40 70
  xdotool windowactivate --sync "$win"
  for host in 127.0.0.1 127.0.0.7 127.0.0.8; do
    xdotool type "$host"; xdotool key Return
  done
  xdotool key BackSpace
  sleep 0.5
  xdotool mousemove --window "$win" 292 338 click 1
  # Two ticks confirm the silent hosts; the notification follows the second.
  sleep 9
  icon=$(xdotool search --class "^hostwatch$" | while read -r w; do
    g=$(xdotool getwindowgeometry "$w" | awk "/Geometry/ {print \$2}")
    if [ "$g" = "24x24" ] || [ "$g" = "22x22" ]; then echo "$w"; break; fi
  done)
  [ -n "$icon" ] || echo "no tray icon found; the picture shows none" >&2
  if [ -n "$icon" ]; then
    eval "$(xdotool getwindowgeometry --shell "$icon")"
    xdotool mousemove $((X + 10)) $((Y + 10)); sleep 0.3; xdotool mousemove $((X + 11)) $((Y + 11))
    sleep 2
  fi
  import -window root "$HW_WORK/shot.png"
'
# The top of the screen: the tray, the notification and the window.
convert "$work/shot.png" -crop 960x450+0+0 +repage "$out"
echo "screenshot: $out"
