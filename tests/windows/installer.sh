#!/usr/bin/env bash
# The installer of scripts/windows.sh under Wine, as an ordinary Windows user
# runs it, in a Wine prefix of the test's own (deleted after): it installs the
# program folder's every file into %LOCALAPPDATA%\Programs\hostwatch without
# asking for administrator rights, adds the Start-menu entry and the entry in
# Apps, and its uninstaller removes exactly those files, keeping a set.ini
# saved beside the program.
# installer.sh SETUP_EXE ZIP
set -uo pipefail
setup="$1"; zip="$2"
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in wine unzip; do
  command -v "$tool" >/dev/null && continue
  [ -n "${CI:-}" ] && fail "$tool is not installed; CI must run this test"
  echo "SKIP: $tool is not installed (scripts/setup.sh installs it)"; exit 77
done
[ -f "$setup" ] && [ -f "$zip" ] || fail "no $setup or $zip (scripts/windows.sh makes them)"

work="$(mktemp -d)"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
wineboot -i >/dev/null 2>&1 || fail "wineboot could not make the prefix"
user_dir="$WINEPREFIX/drive_c/users/$(id -un)"
installed="$user_dir/AppData/Local/Programs/hostwatch"
shortcut="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/HostWatch 主机监控.lnk"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\hostwatch'

cp "$setup" "$work/setup.exe"
(cd "$work" && wine setup.exe /S) >/dev/null 2>&1
wineserver -w
unzip -q "$zip" -d "$work/zip"
expected="$(cd "$work/zip/hostwatch" && find . -type f | sort)"
[ -d "$installed" ] || fail "nothing installed in $installed"
got="$(cd "$installed" && find . -type f ! -name uninstall.exe | sort)"
[ "$got" = "$expected" ] || fail "the installed files are not the zip's: $(diff <(echo "$expected") <(echo "$got") | head)"
for f in $expected; do
  cmp -s "$work/zip/hostwatch/$f" "$installed/$f" || fail "$f differs from the zip's"
done
[ -f "$installed/uninstall.exe" ] || fail "no uninstaller"
[ -f "$shortcut" ] || fail "no Start-menu entry at $shortcut"
wine reg query "$key" /v DisplayName 2>/dev/null | grep -q "HostWatch" || fail "no entry in Apps ($key)"

# The operator's settings, saved beside the installed program.
printf '[IP]\r\nIP=127.0.0.1\r\n' >"$installed/set.ini"
(cd "$installed" && wine uninstall.exe /S) >/dev/null 2>&1
wineserver -w
for _ in $(seq 50); do # the uninstaller runs again from a temporary copy of itself; bounded by 10 s
  [ -e "$installed/hostwatch.exe" ] || [ -e "$installed/uninstall.exe" ] || break
  sleep 0.2; wineserver -w
done
left="$(cd "$installed" && find . -mindepth 1 | sort)"
[ "$left" = "./set.ini" ] || fail "the uninstaller left $left, not set.ini alone"
[ ! -e "$shortcut" ] || fail "the Start-menu entry stayed"
wine reg query "$key" >/dev/null 2>&1 && fail "the entry in Apps stayed"
echo "installer: $(echo "$expected" | wc -l) files installed and removed; set.ini kept"
