#!/usr/bin/env bash
# The window at the desktop's font, set as a desktop sets it: GTK's
# gtk-font-name in settings.ini, read through Qt's gtk3 platform theme, on a
# virtual X display with a window manager. At 12, 14.7, 16, 17.3 and 24
# pixels (9, 11, 12, 13 and 18 points at 96 dots per inch: the layout's own,
# GNOME's default, and larger; GTK's settings give Qt whole points) every caption fits its
# control (font_captions), and the program itself comes up at the layout's
# size grown by the font, centred. With text scaled by the X resources'
# Xft.dpi (150 %: 144 dpi), Qt scales the whole window and the layout stays
# the 12-pixel one. Leaves a screenshot of each in the folder.
# font_window_test.sh FONT_CAPTIONS PROGRAM SCREENSHOT_DIR
set -uo pipefail
captions="$1"; program="$2"; shots="$3"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../support/virtual_desktop.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in Xvfb openbox xdotool xwininfo xprop import; do
  command -v "$tool" >/dev/null && continue
  [ -n "${CI:-}" ] && fail "$tool is not installed; CI must run this test"
  echo "SKIP: $tool is not installed (scripts/setup.sh installs it)"; exit 77
done
if ! compgen -G "/usr/lib/*/qt6/plugins/platformthemes/libqgtk3.so" >/dev/null; then
  [ -n "${CI:-}" ] && fail "Qt's gtk3 platform theme (qt6-gtk-platformtheme) is not installed; CI must run this test"
  echo "SKIP: needs Qt's gtk3 platform theme (qt6-gtk-platformtheme; scripts/setup.sh installs it)"; exit 77
fi

work="$(mktemp -d)"
cleanup() {
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null
  stop_virtual_desktop
  rm -rf "$work"
}
trap cleanup EXIT
start_virtual_desktop "$work"
mkdir -p "$shots" "$work/config/gtk-3.0" "$work/runtime"
chmod 700 "$work/runtime"
cp "$program" "$work/hostwatch"
# The toolkit finds the font where GTK does, and nothing else of this machine's desktop.
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" XDG_STATE_HOME="$work/state"
export QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME=gtk3 LC_ALL=C.UTF-8
unset QT_FONT_DPI QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_ENABLE_HIGHDPI_SCALING

# pixels, the font as GTK names it, Xft.dpi (none: 96), the window's client area on the screen
cases=(
  "12 Sans 9 - 414x368"
  "14.6667 Sans 11 - 506x450"
  "16 Sans 12 - 552x491"
  "17.3333 Sans 13 - 598x532"
  "24 Sans 18 - 828x736"
  "12 Sans 9 144 621x552"
)
failed=0
for c in "${cases[@]}"; do
  read -r pixels family points dpi size <<<"$c"
  printf '[Settings]\ngtk-font-name=%s %s\n' "$family" "$points" >"$work/config/gtk-3.0/settings.ini"
  name="${points}pt"
  if [ "$dpi" = - ]; then
    xprop -root -remove RESOURCE_MANAGER
  else
    xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	$dpi"
    name="${name}_${dpi}dpi"
  fi
  echo "--- gtk-font-name=$family $points, Xft.dpi $dpi ($pixels pixels)"
  if ! "$captions" "$pixels" "$shots/font_captions_${name}.png" >"$work/captions.log" 2>&1; then
    cat "$work/captions.log"; echo "FAIL: captions at $pixels pixels" >&2; failed=1; continue
  fi
  grep -c "^ok" "$work/captions.log" | xargs echo "checks passed:"

  (cd / && exec "$work/hostwatch") >"$work/out.log" 2>&1 &
  pid=$!
  win=$(program_window) || { cat "$work/out.log"; fail "no window appeared at $pixels pixels"; }
  # The window manager frames and places the window a moment after it is mapped.
  placed=""
  for _ in $(seq 100); do
    info=$(xwininfo -id "$win")
    w=$(awk '/Width:/ {print $2}' <<<"$info"); h=$(awk '/Height:/ {print $2}' <<<"$info")
    x=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$info"); y=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$info")
    cx=$((x + w / 2)); cy=$((y + h / 2))
    if [ "${w}x${h}" = "$size" ] && [ $((cx > 640 ? cx - 640 : 640 - cx)) -le 10 ] &&
       [ $((cy > 512 ? cy - 512 : 512 - cy)) -le 30 ]; then placed=1; break; fi
    sleep 0.1
  done
  echo "the program's client area: ${w}x${h} at $x,$y"
  if [ -z "$placed" ]; then
    echo "FAIL: the program's client area is not $size in the centre of the screen at $pixels pixels" >&2; failed=1
  fi
  import -window root "$shots/font_window_${name}.png"
  echo "screenshot: $shots/font_window_${name}.png"
  kill "$pid"; wait "$pid" 2>/dev/null; pid=""
done
[ $failed = 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $failed
