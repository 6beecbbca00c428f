#!/usr/bin/env bash
# The alerts of the real program, on a virtual X display with a window manager
# and a session bus of the test's own that carries a notification server and
# a tray host's StatusNotifierWatcher (desktop_services.py), inside a network
# namespace (tests/support/in_netns.sh runs it there): monitoring with hosts
# silenced by nft between checks, the notifications and event log lines that
# follow, the tray item's colours and tooltip, activating it, and Esc still
# ending the program (exit code 0) while it has a tray icon.
# alerts_window_test.sh PROGRAM SCREENSHOT_DIR
set -uo pipefail
program="$1"; shots="$2"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../support/virtual_desktop.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in Xvfb xdotool xwininfo xprop import dbus-run-session nft; do
  command -v "$tool" >/dev/null && continue
  [ -n "${CI:-}" ] && fail "$tool is not installed; CI must run this test"
  echo "SKIP: $tool is not installed (scripts/setup.sh installs it)"; exit 77
done
if [ -z "${HW_NETNS_NAME:-}" ]; then
  echo "SKIP: silences hosts with nft: runs only in a network namespace of its own, through ctest"; exit 77
fi
/usr/bin/python3 -c 'from gi.repository import Gio; import Xlib' 2>/dev/null ||
  { [ -n "${CI:-}" ] && fail "python3-gi or python3-xlib is missing"; echo "SKIP: python3-gi and python3-xlib are needed"; exit 77; }

work="$(mktemp -d)"
cleanup() {
  stop_virtual_desktop
  rm -rf "$work"
}
trap cleanup EXIT

# The settings file lies next to the program, so run a copy in a folder of its own.
cp "$program" "$work/hostwatch"
start_virtual_desktop "$work"

# Under AddressSanitizer: whole stacks for the allocations, through Qt's own
# libraries too, so that the leak suppressions (.ci/lsan.supp) can name the Qt
# function that keeps its tray icon's D-Bus meta-object for good.
[ -n "${ASAN_OPTIONS:-}" ] && export ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=0"

# The event log goes to a state folder of the test's own, which does not exist yet.
export XDG_RUNTIME_DIR="$work/runtime" XDG_STATE_HOME="$work/state"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export HW_WORK="$work" HW_SHOTS="$shots" HW_HERE="$here"
mkdir -p "$shots"
dbus-run-session -- bash -c '
  set -uo pipefail
  fail() { echo "FAIL: $*" >&2; echo "--- program output:" >&2; cat "$HW_WORK/out.log" >&2; exit 1; }
  record="$HW_WORK/record.jsonl"
  /usr/bin/python3 "$HW_HERE/desktop_services.py" "$record" 2>"$HW_WORK/services.log" &
  services=$!
  for _ in $(seq 100); do grep -q "\"ready\"" "$record" 2>/dev/null && break; sleep 0.1; done
  grep -q "\"ready\"" "$record" 2>/dev/null || fail "the desktop services did not start: $(cat "$HW_WORK/services.log")"
  cd /
  "$HW_WORK/hostwatch" >"$HW_WORK/out.log" 2>&1 &
  pid=$!
  win=$(program_window) || fail "no window appeared"
  log="$XDG_STATE_HOME/hostwatch/events.log"
  /usr/bin/python3 "$HW_HERE/alerts_window.py" "$win" "$record" "$log" "$HW_SHOTS" || fail "alerts"
  [ "$(stat -c %a "$XDG_STATE_HOME/hostwatch")" = 700 ] || fail "the log folder is not 0700"
  [ "$(stat -c %a "$log")" = 600 ] || fail "the event log is not 0600"
  echo "event log $log: 0600 in a 0700 folder"

  xdotool windowactivate --sync "$win" 2>/dev/null || true
  xdotool key --window "$win" Escape
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "Esc did not end the program while it has a tray icon"
  wait "$pid"; rc=$?
  [ "$rc" = 0 ] || fail "exit code $rc"
  echo "Esc ended the program with exit code 0"
  kill "$services" 2>/dev/null
  grep -q "\"lost\"" "$HW_WORK/record.jsonl" && fail "the desktop services lost a name"
  exit 0
'
rc=$?
[ $rc = 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $rc
