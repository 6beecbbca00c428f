# Sourced by the window tests: start_virtual_desktop WORK starts Xvfb and, where
# it is installed, openbox, exports DISPLAY, and sets xvfb and wm to their pids
# for stop_virtual_desktop. Calls the caller's fail on any failure.
start_virtual_desktop() {
  local work="$1" number
  # Xvfb takes the first free display number itself and writes it to fd 3 once
  # it listens, so parallel tests and other X servers never collide. -noreset:
  # by default the server resets when its last client leaves, and a client that
  # connects during the reset (openbox right after the probe) is turned away.
  Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 & xvfb=$!
  for _ in $(seq 100); do
    grep -q . "$work/display" 2>/dev/null && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
  done
  number="$(head -1 "$work/display" 2>/dev/null)"
  [[ "$number" =~ ^[0-9]+$ ]] || fail "Xvfb did not start (it reported no display number)"
  export DISPLAY=":$number"
  xwininfo -root >/dev/null 2>&1 || fail "Xvfb did not answer on $DISPLAY"
  # The window manager has taken the screen once it names itself on the root window.
  if command -v openbox >/dev/null; then
    openbox >"$work/openbox.log" 2>&1 & wm=$!
    for _ in $(seq 100); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
      kill -0 "$wm" 2>/dev/null || fail "openbox ended at start: $(cat "$work/openbox.log")"
      sleep 0.1
    done
    xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id" || fail "openbox did not take the screen"
  fi
}

# Ends what start_virtual_desktop started; for the caller's clean-up.
stop_virtual_desktop() {
  [ -n "${wm:-}" ] && kill "$wm" 2>/dev/null
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
  return 0
}

# Prints the id of the program's first visible window once it shows, within
# 30 s; fails (prints nothing) if none does. Exported, so that the scripts the
# tests run inside their session bus can call it too.
program_window() {
  local win
  for _ in $(seq 300); do
    win=$(xdotool search --onlyvisible --class hostwatch 2>/dev/null | head -1)
    [ -n "$win" ] && { echo "$win"; return 0; }
    sleep 0.1
  done
  return 1
}
export -f program_window
