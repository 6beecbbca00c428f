#!/usr/bin/env bash
# Checks a built package without installing it: its control fields, its file
# list, its maintainer scripts, and its desktop entry and AppStream metainfo
# through their validators, on a copy unpacked into a temporary folder.
# Usage: packaging/check.sh build/hostwatch_<version>_<arch>.deb
set -euo pipefail
DEB="${1:?usage: $0 PACKAGE.deb}"
ID=org.hostwatch.HostWatch

root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
faults=0
fault() { echo "package check: $*" >&2; faults=$((faults + 1)); }

field() { dpkg-deb --field "$DEB" "$1"; }
[ "$(field Package)" = hostwatch ] || fault "Package is '$(field Package)', not hostwatch"
[ "$(field Section)" = net ] || fault "Section is '$(field Section)', not net"
[ -n "$(field Maintainer)" ] || fault "no Maintainer"
depends="$(field Depends)"
for needed in libqt6widgets6 libqt6dbus6 libssl3 qt6-qpa-plugins fonts-wqy-microhei ca-certificates hicolor-icon-theme; do
  [[ "$depends" == *"$needed"* ]] || fault "Depends lacks $needed: $depends"
done

# apt accepts it: from an empty system where apt has package lists (what a
# fresh machine pulls from Debian), else on top of this one.
status=/var/lib/dpkg/status
compgen -G '/var/lib/apt/lists/*_Packages' >/dev/null && status="$root/empty-status" && : >"$status"
apt-get install --simulate -o Dir::State::status="$status" "$(realpath "$DEB")" >"$root/apt.log" 2>&1 \
  || { cat "$root/apt.log" >&2; fault "apt-get cannot install it"; }

contents="$(dpkg-deb --contents "$DEB" | awk '{print $6}')"
expected=(
  ./usr/bin/hostwatch
  "./usr/share/applications/$ID.desktop"
  "./usr/share/metainfo/$ID.metainfo.xml"
  "./usr/share/icons/hicolor/scalable/apps/$ID.svg"
)
sizes=(16 24 32 48 64 128 256)
for size in "${sizes[@]}"; do
  expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/$ID.png")
done
for path in "${expected[@]}"; do
  grep -qxF "$path" <<<"$contents" || fault "missing $path"
done
elsewhere="$(grep -v '^\./usr/\(bin\|share\)/' <<<"$contents" | grep -vx '\./\|\./usr/' || true)"
[ -z "$elsewhere" ] || fault "files outside /usr/bin and /usr/share:" "${elsewhere//$'\n'/ }"
! grep '^\./usr/local' <<<"$contents" >&2 || fault "files in /usr/local"
[ "$(grep -c '^\./usr/share/applications/.*\.desktop$' <<<"$contents")" -eq 1 ] || fault "not exactly one desktop entry"

# Maintainer scripts: none may grant a capability or change a sysctl.
dpkg-deb --control "$DEB" "$root/control"
for script in preinst postinst prerm postrm config triggers; do
  [ -f "$root/control/$script" ] || continue
  grep -nE 'setcap|sysctl|cap_net|ping_group_range' "$root/control/$script" >&2 \
    && fault "$script grants a capability or changes a sysctl"
done

dpkg-deb -x "$DEB" "$root/files"
[ -x "$root/files/usr/bin/hostwatch" ] || fault "usr/bin/hostwatch is not executable"
desktop="$root/files/usr/share/applications/$ID.desktop"
metainfo="$root/files/usr/share/metainfo/$ID.metainfo.xml"
desktop-file-validate "$desktop" || fault "desktop-file-validate failed"
appstreamcli validate --no-net "$metainfo" || fault "appstreamcli validate failed"
for line in "Exec=hostwatch" "Icon=$ID" "Categories=Network;Monitor;"; do
  grep -qxF "$line" "$desktop" || fault "the desktop entry lacks $line"
done
if ! grep -q '^Name=.' "$desktop" || ! grep -q '^Name\[zh_CN\]=.' "$desktop"; then
  fault "the desktop entry lacks Name or Name[zh_CN]"
fi
grep -qF "<launchable type=\"desktop-id\">$ID.desktop</launchable>" "$metainfo" \
  || fault "the metainfo does not launch $ID.desktop"
grep -qF "<id>$ID</id>" "$metainfo" || fault "the metainfo id is not $ID"

# Each PNG is drawn at the size of its folder (width and height from its header).
for size in "${sizes[@]}"; do
  png="$root/files/usr/share/icons/hicolor/${size}x${size}/apps/$ID.png"
  [ -f "$png" ] || continue
  read -r w0 w1 w2 w3 h0 h1 h2 h3 < <(od -An -tu1 -j16 -N8 "$png")
  w=$(((w0 << 24) | (w1 << 16) | (w2 << 8) | w3))
  h=$(((h0 << 24) | (h1 << 16) | (h2 << 8) | h3))
  if [ "$w" -ne "$size" ] || [ "$h" -ne "$size" ]; then fault "${size}x${size} icon is ${w}x${h}"; fi
done

if [ "$faults" -eq 0 ]; then
  echo "package check: ok ($(basename "$DEB"): $(grep -c '[^/]$' <<<"$contents") files, desktop entry and metainfo valid)"
else
  echo "package check: FAILED ($faults faults)"
  exit 1
fi
