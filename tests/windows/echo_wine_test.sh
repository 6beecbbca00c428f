#!/usr/bin/env bash
# echo_wine_test.sh QT_PREFIX PROGRAM.exe
# Runs echo_wine_test.exe under Wine inside the network namespace that
# tests/support/in_netns.sh made for it, whose firewall drops the echo
# requests to every address with an even last byte and rejects three: as
# root (with the 4,096 hosts and the rejected ones too), as nobody where ping sockets admit every group, and as nobody
# where they admit none, which leaves Wine without an echo service. Wine
# sends from the namespace its wineserver was started in, and a prefix must
# belong to the user who runs Wine: each run makes a prefix of its own here,
# and everything is deleted at the end.
set -uo pipefail
qt="$1"; program="$2"
mingw=x86_64-w64-mingw32
work="$(mktemp -d /tmp/hw-echo-wine-XXXXXX)"
chmod 755 "$work"
prefixes=()
finish() {
  local p
  for p in "${prefixes[@]}"; do
    runuser -u "$(stat -c %U "$p")" -- env WINEPREFIX="$p" wineserver -k 2>/dev/null
  done
  rm -rf "$work"
}
trap finish EXIT
[ -n "${HW_NETNS_NAME:-}" ] || { echo "echo_wine_test: runs only inside a namespace of its own" >&2; exit 1; }
command -v runuser >/dev/null || { echo "SKIP: runuser is missing"; exit 77; }

nft -f - <<'RULES' || { echo "echo_wine_test: nft did not take the rules" >&2; exit 1; }
table ip hw {
  chain in {
    type filter hook input priority 0;
    ip daddr 127.0.3.1 icmp type echo-request reject with icmp type host-unreachable
    ip daddr 127.0.3.2 icmp type echo-request reject with icmp type port-unreachable
    ip daddr 127.0.3.3 icmp type echo-request reject with icmp type admin-prohibited
    icmp type echo-request ip daddr & 0.0.0.1 == 0.0.0.0 drop
  }
}
RULES

# The program and the DLLs it loads, where every user may read them.
bin="$work/bin"
mkdir -p "$bin"
dirs=("$qt/bin" "$(dirname "$($mingw-g++-posix -print-file-name=libstdc++-6.dll)")" "/usr/$mingw/lib")
copy_imports() {
  local dll dir
  for dll in $($mingw-objdump -p "$1" | awk '/DLL Name:/ { print $3 }'); do
    [ -e "$bin/$dll" ] && continue
    for dir in "${dirs[@]}"; do
      if [ -f "$dir/$dll" ]; then cp "$dir/$dll" "$bin/" && copy_imports "$bin/$dll"; break; fi
    done
  done
}
exe="$bin/$(basename "$program")"
cp "$program" "$exe"
copy_imports "$exe"
chmod -R a+rX "$bin"

# run USER PING_GROUPS SERVICE MORE (the 4,096 hosts and the rejected ones)
run() {
  local user="$1" prefix="$work/prefix-$1-$2"
  prefix="${prefix// /-}"
  sysctl -qw net.ipv4.ping_group_range="$2" || return 1
  mkdir -p "$prefix" && chown "$user" "$prefix" && prefixes+=("$prefix")
  local wine_env=(HOME="$prefix" WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=")
  if ! runuser -u "$user" -- env "${wine_env[@]}" wineboot -i >"$work/wineboot.log" 2>&1; then
    echo "echo_wine_test: wineboot failed for $user:" >&2; tail -5 "$work/wineboot.log" >&2; return 1
  fi
  echo "== as $user, net.ipv4.ping_group_range=\"$2\""
  runuser -u "$user" -- env "${wine_env[@]}" HW_ECHO_SERVICE="$3" HW_ECHO_LARGE="$4" HW_ECHO_ERRORS="$4" \
    wine "$exe"
}

failed=0
run root "1 0" 1 1 || failed=1
run nobody "0 2147483647" 1 0 || failed=1
run nobody "1 0" 0 0 || failed=1
exit $failed
