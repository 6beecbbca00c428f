#!/usr/bin/env bash
# Installs a built package on a fresh Debian 12 the way a user does, and runs
# it there: a minimal bookworm root (scripts/bare_root.sh: debootstrap, kept in
# build/bare-root/ for the next run), apt-get install ./PACKAGE.deb in a
# chroot, the installed files and the trust store, then the program as an
# ordinary user on a virtual display: its window, a screenshot, 保存 writing
# ~/.config/hostwatch/set.ini, Esc ending it.
# By hand, as root, with access to a Debian mirror through apt; it takes a few
# minutes. CI runs it on the package that its bare Debian stage built.
# Usage: packaging/fresh_install_check.sh [PACKAGE.deb]   (default: build/hostwatch_*.deb)
# HW_MIRROR (default http://deb.debian.org/debian) names the mirror, and
# HW_NO_RECOMMENDS=1 installs without the Recommends, as
# apt-get --no-install-recommends does.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ID=org.hostwatch.HostWatch
OUT="$ROOT/build/fresh-install"
BARE=(bash "$ROOT/scripts/bare_root.sh")

if [ "${1:-}" != --inside ]; then
  [ "$(id -u)" -eq 0 ] || { echo "fresh install check: run it as root (debootstrap, chroot)" >&2; exit 1; }
  DEB="$(realpath "${1:-$(ls "$ROOT"/build/hostwatch_*.deb)}")"
  mkdir -p "$OUT"
  root="${HW_BARE_CACHE:-$ROOT/build/bare-root}/root-install-$$"
  trap '"${BARE[@]}" remove "$root"' EXIT
  "${BARE[@]}" copy "$root"
  cp "$DEB" "$root/root/"
  HW_DEB="$(basename "$DEB")" "${BARE[@]}" enter "$root" bash "${BASH_SOURCE[0]}" --inside
  exit 0
fi

# From here on: inside the root's namespaces, as root.
R="$BARE_ROOT"
in_root() { chroot "$R" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"; }
faults=0
fault() { echo "fresh install check: $*" >&2; faults=$((faults + 1)); }
log="$OUT/apt.log"

# What a fresh system has in /usr/local before: its empty folders alone.
local_before="$(cd "$R" && find usr/local -not -type d | sort)"

echo "fresh install check: apt-get install ./$HW_DEB on Debian 12 (log: $log)"
recommends=()
[ -n "${HW_NO_RECOMMENDS:-}" ] && recommends=(--no-install-recommends)
if ! in_root sh -c "apt-get update && cd /root && apt-get install -y ${recommends[*]} ./$HW_DEB" >"$log" 2>&1; then
  tail -20 "$log" >&2
  echo "fresh install check: FAILED (apt-get could not install the package)"
  exit 1
fi
echo "fresh install check: installed, with $(grep -c '^Setting up' "$log") packages in all"

# The files, and nothing more.
listed="$(in_root dpkg -L hostwatch | sort)"
expected=(/usr/bin/hostwatch "/usr/share/applications/$ID.desktop" "/usr/share/metainfo/$ID.metainfo.xml"
          "/usr/share/icons/hicolor/scalable/apps/$ID.svg")
for size in 16 24 32 48 64 128 256; do expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/$ID.png"); done
for path in "${expected[@]}"; do
  grep -qxF "$path" <<<"$listed" || fault "the package did not install $path"
  [ -s "$R$path" ] || fault "$path is missing or empty on the system"
done
[ -x "$R/usr/bin/hostwatch" ] || fault "/usr/bin/hostwatch is not executable"
# The mail server's certificate is checked against the system's trust store.
[ -s "$R/etc/ssl/certs/ca-certificates.crt" ] \
  || fault "no trust store (/etc/ssl/certs/ca-certificates.crt): every mail server's certificate would be refused"
[ -f "$R/usr/share/icons/hicolor/index.theme" ] \
  || fault "the icon theme that holds the icons is not installed (hicolor-icon-theme): desktops would show none"
[ "$(grep -c '^/usr/share/applications/.*\.desktop$' <<<"$listed")" -eq 1 ] || fault "not exactly one desktop entry"
local_after="$(cd "$R" && find usr/local -not -type d | sort)"
[ "$local_before" = "$local_after" ] || fault "files appeared in /usr/local: $(comm -13 <(echo "$local_before") <(echo "$local_after"))"
for script in "$R"/var/lib/dpkg/info/hostwatch.{preinst,postinst,prerm,postrm,config}; do
  [ -f "$script" ] || continue
  grep -nE 'setcap|sysctl|cap_net|ping_group_range' "$script" >&2 && fault "$(basename "$script") grants a capability or changes a sysctl"
done
[ -z "$(getcap "$R/usr/bin/hostwatch" 2>/dev/null)" ] || fault "/usr/bin/hostwatch has capabilities: $(getcap "$R/usr/bin/hostwatch")"
missing_libs="$(in_root ldd /usr/bin/hostwatch | grep 'not found' || true)"
[ -z "$missing_libs" ] || fault "libraries not found: $missing_libs"
if [ -x "$R/usr/bin/fc-list" ]; then
  cjk="$(in_root fc-list :lang=zh-cn family | sed -n 1p)"
  if [ -n "$cjk" ]; then
    echo "fresh install check: a font for the Chinese captions: $cjk"
  else
    fault "no font with Chinese characters was installed (the captions would show boxes)"
  fi
fi

# The program as an ordinary user, on a virtual display. What the check needs
# comes after the package, so it cannot stand in for a dependency of it.
echo "fresh install check: adding Xvfb, ImageMagick and xdotool for the window check"
in_root apt-get install -y --no-install-recommends xvfb imagemagick xdotool x11-utils >>"$log" 2>&1 \
  || { tail -20 "$log" >&2; echo "fresh install check: FAILED (could not install Xvfb)"; exit 1; }
in_root useradd --create-home --shell /bin/bash watcher
: >"$R/tmp/display"
chroot "$R" Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$R/tmp/display" >/dev/null 2>&1 &
for _ in $(seq 100); do grep -q . "$R/tmp/display" && break; sleep 0.1; done
number="$(sed -n 1p "$R/tmp/display")"
[[ "$number" =~ ^[0-9]+$ ]] || { echo "fresh install check: FAILED (Xvfb did not start)"; exit 1; }
as_user() {
  chroot "$R" runuser -u watcher -- env -i HOME=/home/watcher USER=watcher LOGNAME=watcher \
    PATH=/usr/bin:/bin DISPLAY=":$number" QT_QPA_PLATFORM=xcb "$@"
}
as_user sh -c 'cd && exec hostwatch' >"$OUT/program.log" 2>&1 &
program=$!
win=""
for _ in $(seq 200); do
  win="$(as_user xdotool search --onlyvisible --class hostwatch 2>/dev/null | sed -n 1p)" || true
  [ -n "$win" ] && break; sleep 0.1
done
if [ -z "$win" ]; then
  cat "$OUT/program.log" >&2
  echo "fresh install check: FAILED (no window appeared)"
  exit 1
fi
sleep 1
size="$(as_user xwininfo -id "$win" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')"
[ "$size" = 414x368 ] || fault "the window is $size, not 414x368"
as_user import -window "$win" /tmp/main_window.png
cp "$R/tmp/main_window.png" "$OUT/main_window.png"
echo "fresh install check: screenshot $OUT/main_window.png (look: Chinese captions, no boxes, the whole window)"

# 保存 sits at a fixed place in the fixed-size window.
as_user xdotool mousemove --window "$win" 363 171 click 1
ini="$R/home/watcher/.config/hostwatch/set.ini"
for _ in $(seq 50); do [ -f "$ini" ] && break; sleep 0.1; done
if [ -f "$ini" ]; then
  # Modes and owners as the system in the root names them.
  file_mode="$(in_root stat -c '%a %U' /home/watcher/.config/hostwatch/set.ini)"
  folder_mode="$(in_root stat -c '%a %U' /home/watcher/.config/hostwatch)"
  [ "$file_mode" = "600 watcher" ] || fault "set.ini is $file_mode, not 600 watcher"
  [ "$folder_mode" = "700 watcher" ] || fault "its folder is $folder_mode, not 700 watcher"
  echo "fresh install check: 保存 wrote ~/.config/hostwatch/set.ini ($file_mode, in a folder $folder_mode)"
else
  fault "保存 wrote no ~/.config/hostwatch/set.ini"
fi
[ ! -e "$R/usr/bin/set.ini" ] || fault "the program wrote /usr/bin/set.ini"

# Without a window manager the keyboard focus follows the pointer, which the
# click left on the window.
as_user xdotool key Escape
for _ in $(seq 50); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$program" 2>/dev/null; then
  fault "Esc did not end the program"
elif ! wait "$program"; then
  fault "the program ended with a fault: $(cat "$OUT/program.log")"
fi

if [ "$faults" -eq 0 ]; then
  echo "fresh install check: ok (installed on Debian 12: files in place, nothing in /usr/local, no capability; window, set.ini)"
else
  echo "fresh install check: FAILED ($faults faults)"
  exit 1
fi
