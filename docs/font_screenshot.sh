#!/usr/bin/env bash
# docs/font_screenshot.sh PROGRAM OUTPUT.png [POINTS]
# Makes the README's picture of the window at a large desktop font: the
# program on a virtual display with openbox, its font set as a GNOME or XFCE
# desktop sets it (GTK's gtk-font-name in settings.ini, 14 points unless
# POINTS says otherwise, read through Qt's gtk3 platform theme), with a
# set.ini of example hosts and mail settings beside it. Needs Xvfb, openbox,
# xdotool, ImageMagick and qt6-gtk-platformtheme; sends nothing.
set -euo pipefail
program="$(realpath "$1")"; out="$(realpath -m "$2")"; points="${3:-14}"
for tool in Xvfb openbox xdotool import convert iconv; do
  command -v "$tool" >/dev/null || { echo "font_screenshot: $tool is missing" >&2; exit 1; }
done
work="$(mktemp -d)"
cleanup() {
  for p in ${pids:-}; do kill "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
cp "$program" "$work/hostwatch"
# The list and the mail settings as the program keeps them: GBK, the list on one line.
iconv -f UTF-8 -t GBK >"$work/set.ini" <<'INI'
[IP]
IP=# 机房%0D%0A10.0.0.1 网关%0D%0Aprinter 打印机%0D%0A10.0.0.16/28%0D%0A%0D%0A# 办公室%0D%0A10.0.1.1-20

[mail]
server=mail.lan
send=watch@mail.lan
password=
rec=ops@mail.lan
INI
mkdir -p "$work/config/gtk-3.0" "$work/runtime"
chmod 700 "$work/runtime"
printf '[Settings]\ngtk-font-name=Sans %s\n' "$points" >"$work/config/gtk-3.0/settings.ini"
Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids="$!"
for _ in $(seq 100); do grep -q . "$work/display" 2>/dev/null && break; sleep 0.1; done
DISPLAY=":$(head -1 "$work/display")"
export DISPLAY
openbox >/dev/null 2>&1 &
pids="$pids $!"
sleep 1
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" XDG_STATE_HOME="$work/state"
export QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME=gtk3 LC_ALL=C.UTF-8
"$work/hostwatch" >"$work/out.log" 2>&1 &
pids="$pids $!"
win=""
for _ in $(seq 100); do
  win=$(xdotool search --onlyvisible --class "^hostwatch$" 2>/dev/null | head -1 || true)
  [ -n "$win" ] && break; sleep 0.1
done
[ -n "$win" ] || { echo "no window: $(cat "$work/out.log")" >&2; exit 1; }
sleep 1 # framed and placed by the window manager
# The window with openbox's frame and title bar.
import -window "$win" -frame "$out"
echo "screenshot: $out (gtk-font-name Sans $points, client area $(xwininfo -id "$win" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'))"
