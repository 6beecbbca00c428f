#!/usr/bin/env bash
# The README's commands where a new user first meets them: on a bare Debian 12
# (debootstrap --variant=minbase bookworm, scripts/bare_root.sh), each in a
# fresh copy of that root, from a fresh clone of this checkout's last commit.
#   start    bash scripts/start.sh as an ordinary user with sudo, from a clone
#            in a home folder of mode 0700; and as root from /root/project;
#            each must leave a screenshot of the window with its captions drawn
#   test     bash scripts/test.sh as root from /root/project
#   package  bash scripts/package.sh as root from /root/project; then the
#            package installed into another bare root
#            (packaging/fresh_install_check.sh, with the trust store checked)
#   windows  bash scripts/windows.sh as root from /root/project, with the Qt
#            for Windows that this machine's cache holds copied into the
#            root's cache (building it again would take 15 minutes; the same
#            script built it here): the packages it installs, the program's
#            build, its zip and its installer
# Every step has a time bound, and the stage as a whole one of HW_BARE_BUDGET
# seconds (default 3600), which CI's own limit leaves room for; a failed step
# is named with the end of its output. Logs and screenshots go to
# build/bare-debian/.
# Usage: .ci/bare_debian.sh [STEP...]   (default: start test package windows), as root.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
OUT="$ROOT/build/bare-debian"
BARE=(bash "$ROOT/scripts/bare_root.sh")
USER_NAME=watcher

# ---- inside a root's namespaces (bare_root.sh enter), BARE_ROOT set ----

# CMD...: as root inside the root, with the environment of a fresh login
in_root() { "${IN_ROOT[@]}" "$@"; }
IN_ROOT=(chroot "${BARE_ROOT:-}" env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash
         PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin ${CI:+CI="$CI"})
# CMD...: as the ordinary user inside the root
AS_USER=(chroot "${BARE_ROOT:-}" runuser -u "$USER_NAME" -- env -i HOME="/home/$USER_NAME" USER="$USER_NAME"
         LOGNAME="$USER_NAME" SHELL=/bin/bash PATH=/usr/local/bin:/usr/bin:/bin)
clone_into() { # FOLDER (inside the root) [OWNER]
  cp -a "$OUT/clone" "$BARE_ROOT$1"
  [ -z "${2:-}" ] || chown -R "$(in_root id -u "$2"):$(in_root id -g "$2")" "$BARE_ROOT$1"
}

# start.sh runs until its program ends: once it has left its screenshot, the
# picture is checked and the run is stopped.
run_start() { # NAME FOLDER root|user
  local name="$1" folder="$2" who="$3" run=("${IN_ROOT[@]}") shot="$BARE_ROOT$2/build/screenshot.png"
  [ "$who" = user ] && run=("${AS_USER[@]}")
  echo "== $name: bash scripts/start.sh in $folder as $who"
  local began=$SECONDS
  setsid "${run[@]}" bash -c "cd $folder && exec bash scripts/start.sh" &
  local pid=$! built=""
  until grep -qxF "Screenshot of its window: $folder/build/screenshot.png" "$HW_STEP_LOG"; do
    kill -0 "$pid" 2>/dev/null || { wait "$pid" || true; echo "$name: start.sh ended before it left a screenshot"; return 1; }
    [ -z "$built" ] && grep -qxF "setup: configuring the build in $folder/build" "$HW_STEP_LOG" && built=$SECONDS
    sleep 1
  done
  [ -f "$shot" ] || { echo "$name: start.sh named no screenshot at $shot"; return 1; }
  built="${built:-$SECONDS}"
  echo "$name: start.sh showed the window after $((SECONDS - began)) s: the set-up took $((built - began)) s," \
    "the build and the window $((SECONDS - built)) s"
  cp "$shot" "$OUT/$name.png"
  # The virtual display alone is one colour. The window adds its greys and
  # white boxes, and its captions the many shades of anti-aliased strokes:
  # about 250 colours with the Chinese font, under 100 where each character
  # is drawn as an empty box.
  local colours
  colours="$(in_root identify -format '%k' "$folder/build/screenshot.png")"
  echo "$name: screenshot $OUT/$name.png has $colours colours"
  [ "$colours" -ge 150 ] || { echo "$name: the screenshot shows no window with its captions drawn"; return 1; }
  in_root fc-list :lang=zh-cn family | grep -q . || { echo "$name: no font with Chinese characters"; return 1; }
  kill -TERM -- "-$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

inside_start_as_user() {
  echo "== sudo, and an ordinary user with a home folder of mode 0700"
  in_root apt-get update -q
  in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends sudo
  in_root useradd --create-home --shell /bin/bash --groups sudo "$USER_NAME"
  chmod 700 "$BARE_ROOT/home/$USER_NAME"
  # No terminal to type a password into: this user's sudo asks for none.
  echo "$USER_NAME ALL=(ALL:ALL) NOPASSWD: ALL" >"$BARE_ROOT/etc/sudoers.d/$USER_NAME"
  chmod 440 "$BARE_ROOT/etc/sudoers.d/$USER_NAME"
  clone_into "/home/$USER_NAME/project" "$USER_NAME"
  run_start start-as-user "/home/$USER_NAME/project" user
}

inside_start_as_root() {
  clone_into /root/project
  run_start start-as-root /root/project root
}

inside_test() {
  clone_into /root/project
  in_root bash -c 'cd /root/project && bash scripts/test.sh'
}

inside_package() {
  clone_into /root/project
  in_root bash -c 'cd /root/project && bash scripts/package.sh'
  cp "$BARE_ROOT"/root/project/build/hostwatch_*.deb "$OUT/"
}

inside_windows() {
  clone_into /root/project
  if [ -d "${HW_WIN_QT_CACHE:-}" ]; then
    mkdir -p "$BARE_ROOT/root/.cache/hostwatch-win"
    cp -a "$HW_WIN_QT_CACHE" "$BARE_ROOT/root/.cache/hostwatch-win/"
  fi
  in_root bash -c 'cd /root/project && bash scripts/windows.sh'
  ls -l "$BARE_ROOT"/root/project/build/hostwatch_*_win64*
}

if [ "${1:-}" = --inside ]; then
  "inside_$2"
  exit $?
fi

# ---- outside ----

[ "$(id -u)" -eq 0 ] || { echo "bare Debian: run it as root (debootstrap, chroot)" >&2; exit 1; }
steps=("$@")
[ ${#steps[@]} -gt 0 ] || steps=(start test package windows)
mkdir -p "$OUT"
failed=()
passed=0

# step NAME BOUND_SECONDS CMD...: CMD with its output in $OUT/NAME.log
budget="${HW_BARE_BUDGET:-3600}"
step() {
  local name="$1" bound="$2" began=$SECONDS rc=0; shift 2
  [ "$bound" -le $((budget - SECONDS)) ] || bound=$((budget - SECONDS))
  if [ "$bound" -le 0 ]; then
    echo "bare Debian: $name FAILED (the stage's $budget s were used up before it)"
    failed+=("$name")
    return 1
  fi
  echo "bare Debian: $name (bound ${bound} s; log $OUT/$name.log)"
  HW_STEP_LOG="$OUT/$name.log" timeout --kill-after=30 "$bound" "$@" >"$OUT/$name.log" 2>&1 || rc=$?
  if [ "$rc" -eq 0 ]; then
    echo "bare Debian: $name ok ($((SECONDS - began)) s)"
    passed=$((passed + 1))
    return 0
  fi
  local why="exit status $rc"
  [ "$rc" -eq 124 ] && why="not done within its bound of $bound s"
  echo "bare Debian: $name FAILED ($why, after $((SECONDS - began)) s); the end of its output:"
  tail -n 40 "$OUT/$name.log" | sed 's/^/    /'
  failed+=("$name")
  return 1
}

# in_copy NAME BOUND: the step NAME in a fresh copy of the bare root, removed afterwards.
in_copy() {
  local name="$1" bound="$2" root="${HW_BARE_CACHE:-$ROOT/build/bare-root}/root-$1-$$"
  "${BARE[@]}" copy "$root"
  step "$name" "$bound" "${BARE[@]}" enter "$root" bash "$0" --inside "${name//-/_}" || true
  "${BARE[@]}" remove "$root"
}

step base 600 "${BARE[@]}" base || { echo "bare Debian: FAILED (no bare root)"; exit 1; }
rm -rf "$OUT/clone" "$OUT"/*.deb
# The last commit, on a branch or not.
git clone --quiet --no-checkout "$ROOT" "$OUT/clone"
git -C "$OUT/clone" fetch --quiet "$ROOT" HEAD
git -C "$OUT/clone" checkout --quiet FETCH_HEAD
echo "bare Debian: cloned $(git -C "$OUT/clone" log -1 --format='%h %s')"

for s in "${steps[@]}"; do
  case "$s" in
    start)
      in_copy start-as-user 900
      in_copy start-as-root 900
      ;;
    test) in_copy test 1800 ;;
    package)
      in_copy package 900
      if compgen -G "$OUT/hostwatch_*.deb" >/dev/null; then
        HW_NO_RECOMMENDS=1 step install 600 bash "$ROOT/packaging/fresh_install_check.sh" "$(ls "$OUT"/hostwatch_*.deb)" \
          || true
      fi
      ;;
    windows)
      # The Qt for Windows of this machine's cache, if any: the newest complete one.
      HW_WIN_QT_CACHE=""
      stamp="$(ls -t "${HW_WIN_CACHE:-$HOME/.cache/hostwatch-win}"/qt-*-mingw64/.complete 2>/dev/null | head -1 || true)"
      [ -n "$stamp" ] && HW_WIN_QT_CACHE="$(dirname "$stamp")"
      export HW_WIN_QT_CACHE
      in_copy windows 1800
      ;;
    *) echo "bare Debian: no step $s" >&2; exit 1 ;;
  esac
done

[ ${#failed[@]} -eq 0 ] || echo "bare Debian: FAILED: ${failed[*]}"
echo "bare Debian: $SECONDS s in all"
echo "bare_debian: $passed passed, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ]
