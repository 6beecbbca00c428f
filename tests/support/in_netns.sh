#!/usr/bin/env bash
# in_netns.sh LABEL COMMAND [ARGS...]
# Runs COMMAND inside a new network namespace with only loopback up, then
# deletes the namespace by name. With HW_NETNS_HOSTS set ("ADDR NAME..." lines,
# separated by ";"), the namespace gets its own /etc/hosts holding localhost and
# those lines, and a resolv.conf that points at its own loopback, so that no
# name is ever asked of the machine's resolver. Exits 77 (skip) where no namespace can be
# made, unless CI is set, where that is a failure.
set -uo pipefail
label="$1"; shift
ns="hw-${label:0:20}-$$"

cannot() {
  if [ -n "${CI:-}" ]; then
    echo "in_netns: cannot create a network namespace ($1); CI must run this test" >&2
    exit 1
  fi
  echo "SKIP: cannot create a network namespace ($1); run as root with iproute2" >&2
  exit 77
}

[ "$(id -u)" -eq 0 ] || cannot "not root"
command -v ip >/dev/null || cannot "no ip command"
ip netns add "$ns" 2>/dev/null || cannot "ip netns add failed"
# A test may leave files for its namespace in /etc/netns/NAME (resolv.conf).
trap 'ip netns pids "$ns" 2>/dev/null | xargs -r kill -9 2>/dev/null; ip netns delete "$ns" 2>/dev/null; rm -rf "/etc/netns/$ns"' EXIT
ip -n "$ns" link set lo up
if [ -n "${HW_NETNS_HOSTS:-}" ]; then
  mkdir -p "/etc/netns/$ns"
  { printf '127.0.0.1 localhost\n::1 localhost\n'; tr ';' '\n' <<<"$HW_NETNS_HOSTS"; echo; } >"/etc/netns/$ns/hosts"
  printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' >"/etc/netns/$ns/resolv.conf"
fi
export HW_NETNS_NAME="$ns"
ip netns exec "$ns" "$@"
