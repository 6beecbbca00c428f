#!/usr/bin/env bash
# Installs what the program needs, builds it, and starts it.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SETUP=program source "$ROOT/scripts/setup.sh"
BUILD="${BUILD_DIR:-$ROOT/build}"
TARGETS=hostwatch configure_and_build "$BUILD" -DHW_BUILD_TESTS=OFF -DHW_BUILD_BENCH=OFF
PROGRAM="$BUILD/app/hostwatch"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$PROGRAM"
fi

# No display: start the program on a virtual one and leave a screenshot.
# Xvfb picks the first free display number and writes it to fd 3 once it listens.
numberfile="$(mktemp)"
Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$numberfile" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; rm -f "$numberfile"' EXIT
for _ in $(seq 100); do
  grep -q . "$numberfile" && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
number="$(head -1 "$numberfile")"
if ! [[ "$number" =~ ^[0-9]+$ ]]; then
  echo "There is no display here, and the virtual display (Xvfb) did not start." >&2
  exit 1
fi
display=":$number"
DISPLAY="$display" "$PROGRAM" &
program=$!
# The screenshot once the window is on the screen (its class names the
# program) and has had a moment to draw itself.
shown=""
for _ in $(seq 300); do
  kill -0 "$program" 2>/dev/null || break
  for id in $(DISPLAY="$display" xwininfo -root -tree 2>/dev/null | awk '/\("hostwatch" "hostwatch"\)/ {print $1}'); do
    DISPLAY="$display" xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && shown=1
  done
  [ -n "$shown" ] && break
  sleep 0.1
done
if [ -z "$shown" ]; then
  echo "The program's window did not appear on the virtual display $display." >&2
  exit 1
fi
sleep 1
shot="$BUILD/screenshot.png"
DISPLAY="$display" import -window root "$shot"
echo "There is no display here (DISPLAY is not set), so the program runs on the virtual display $display."
echo "Screenshot of its window: $shot"
echo "Press Ctrl+C to stop it."
wait "$program"
