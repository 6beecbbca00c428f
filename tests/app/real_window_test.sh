#!/usr/bin/env bash
# The real program on a virtual X display with a window manager, as an
# operator meets it: the window's size, place and caption, its accessible
# tree, a single check driven through that tree (inside a network namespace,
# where tests/support/in_netns.sh runs it), the window alive while it waits
# on the network and monitoring behind the mail failure box (liveness.py),
# screenshots, and Esc ending it with exit code 0 without saving anything, at
# once although a test mail is still on its way.
# real_window_test.sh PROGRAM SCREENSHOT_DIR
set -uo pipefail
program="$1"; shots="$2"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../support/virtual_desktop.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in Xvfb xdotool xwininfo import dbus-run-session nft; do
  command -v "$tool" >/dev/null && continue
  [ -n "${CI:-}" ] && fail "$tool is not installed; CI must run this test"
  echo "SKIP: $tool is not installed (scripts/setup.sh installs it)"; exit 77
done

# A UTF-8 locale whatever the caller's (a bare system sets none): the program
# writes its windows' names (WM_NAME) in the locale's encoding, and the boxes
# are found by theirs.
export LC_ALL=C.UTF-8

work="$(mktemp -d)"
cleanup() {
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null
  stop_virtual_desktop
  rm -rf "$work"
}
trap cleanup EXIT

# The settings file lies next to the program, so run a copy in a folder of its own.
cp "$program" "$work/hostwatch"
start_virtual_desktop "$work"

# Inside the namespace the test runs in, echo requests to 127.0.0.2 vanish.
if [ -n "${HW_NETNS_NAME:-}" ]; then
  nft -f - <<'NFT' || fail "nft"
table inet hw_real_window {
  chain input { type filter hook input priority 0; ip daddr 127.0.0.2 icmp type echo-request drop; }
}
NFT
fi

# The accessibility bus listens on a socket named after the display number in
# the user's runtime folder (~/.cache without one). A display number comes
# free when another run's X server ends, whose bus may still be going away and
# remove or take that socket: this test's runtime folder is its own.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# The event log of the program's checks stays in the test's folder too.
export XDG_STATE_HOME="$work/state"
export HW_WORK="$work" HW_SHOTS="$shots" HW_HERE="$here"
dbus-run-session -- bash -c '
  set -uo pipefail
  fail() { echo "FAIL: $*" >&2; echo "--- program output:" >&2; cat "$HW_WORK/out.log" >&2; exit 1; }
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  # The program looks for the accessibility bus once, at start.
  a11y_bus() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q "boolean true"
  }
  for _ in $(seq 100); do a11y_bus && break; sleep 0.1; done
  a11y_bus || fail "the accessibility bus did not start"
  cd /
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$HW_WORK/hostwatch" >"$HW_WORK/out.log" 2>&1 &
  pid=$!
  win=$(program_window) || fail "no window appeared"
  # The window manager frames and places the window a moment after it is mapped.
  placed=""
  for _ in $(seq 100); do
    info=$(xwininfo -id "$win")
    w=$(awk "/Width:/ {print \$2}" <<<"$info"); h=$(awk "/Height:/ {print \$2}" <<<"$info")
    x=$(awk "/Absolute upper-left X:/ {print \$4}" <<<"$info"); y=$(awk "/Absolute upper-left Y:/ {print \$4}" <<<"$info")
    cx=$((x + w / 2)); cy=$((y + h / 2))
    if [ "$w" = 414 ] && [ "$h" = 368 ] && [ $((cx > 640 ? cx - 640 : 640 - cx)) -le 10 ] &&
       [ $((cy > 512 ? cy - 512 : 512 - cy)) -le 30 ]; then placed=1; break; fi
    sleep 0.1
  done
  echo "client area ${w}x${h} at ${x},${y}"
  [ -n "$placed" ] || fail "the client area is not 414x368 in the centre of the 1280x1024 screen"

  # Minimize and close, no maximize: functions and decorations of the Motif hints.
  hints=$(xprop -id "$win" _MOTIF_WM_HINTS | sed "s/.*= //")
  IFS=", " read -r _ functions decorations _ <<<"$hints"
  (( functions & 0x10 )) && fail "the window can be maximized ($hints)"
  (( decorations & 0x40 )) && fail "the window has a maximize button ($hints)"
  (( decorations & 0x20 )) || fail "the window has no minimize button ($hints)"
  title=$(xprop -id "$win" _NET_WM_NAME | sed "s/.*= //")
  [ "$title" = "\"hostwatch\"" ] || fail "the caption is $title, not the program name while idle"
  # A write to a peer that has gone away must fail, not end the program: it
  # ignores SIGPIPE of its own accord (unless this shell passed it on ignored).
  sigign() { printf "%d" "0x$(awk "/^SigIgn:/ {print \$2}" "/proc/$1/status")"; }
  if (( $(sigign $$) & (1 << 12) )); then
    echo "note: SIGPIPE came ignored to this test, so it cannot tell whether the program ignores it"
  else
    (( $(sigign "$pid") & (1 << 12) )) || fail "the program does not ignore SIGPIPE"
  fi

  tree=$(/usr/bin/python3 "$HW_HERE/atspi_dump.py" hostwatch 15) || fail "no accessible tree"
  for want in "text	地址列表" "text	服务器" "text	账号" "text	密码" "text	收件箱" "text	故障IP列表" \
              "push button	发件测试" "push button	保存" "push button	单次检测" "push button	循环监控" \
              "push button	停止监控" "check box	启用邮件"; do
    grep -qF "$want" <<<"$tree" || fail "accessible tree lacks \"$want\""
  done
  echo "accessible tree: all six edit boxes, five buttons and the check box are named"

  # Keys typed at start go to 编辑框1; then a single check driven through the
  # accessibility interface alone.
  xdotool windowactivate --sync "$win" 2>/dev/null || true
  xdotool type --delay 20 "127.0.0.1"
  # atspi_single_check.py waits until the typed text has reached 编辑框1.
  if [ -n "${HW_NETNS_NAME:-}" ]; then
    /usr/bin/python3 "$HW_HERE/atspi_single_check.py" 127.0.0.2 127.0.0.1 127.0.0.1 || fail "single check through AT-SPI"
  fi

  mkdir -p "$HW_SHOTS"
  import -window root "$HW_SHOTS/main_window.png"
  echo "screenshot: $HW_SHOTS/main_window.png"

  # Alive while it waits on the network; monitoring goes on behind the mail failure box.
  if [ -n "${HW_NETNS_NAME:-}" ]; then
    /usr/bin/python3 "$HW_HERE/liveness.py" "$win" 127.0.0.2 "$HW_SHOTS" || fail "liveness"
  fi

  # liveness.py left a test mail hanging in its connect (bound 10 s): the end
  # of the program does not wait for it.
  start_ms=$(date +%s%3N)
  xdotool key Escape
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$pid" 2>/dev/null && fail "Esc did not end the program within 2.5 s"
  end_ms=$(date +%s%3N)
  wait "$pid"; rc=$?
  [ "$rc" = 0 ] || fail "exit code $rc"
  [ ! -e "$HW_WORK/set.ini" ] || fail "Esc saved the settings"
  echo "Esc ended the program $((end_ms - start_ms)) ms after the key, with exit code 0, saving nothing"
'
rc=$?
[ $rc = 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $rc
