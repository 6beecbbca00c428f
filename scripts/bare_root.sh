#!/usr/bin/env bash
# A bare Debian 12, as `debootstrap --variant=minbase bookworm` makes it, for
# trying the project's commands and its package where nothing is installed yet.
# As root, with access to a Debian mirror.
#
#   bare_root.sh base            makes the pristine root once and keeps it as a
#                                tarball in the cache (prints its path)
#   bare_root.sh copy DIR        a fresh copy of it in DIR (a new folder), set up
#                                as a newly installed machine: apt's sources
#                                name the mirror, the resolver is the host's,
#                                /etc/hosts names localhost and this host
#   bare_root.sh enter DIR CMD...  runs CMD (on this side of the chroot, with
#                                BARE_ROOT=DIR) in a mount and a PID namespace
#                                of its own, with /proc, /sys, /dev, /run and the
#                                cache's apt downloads mounted in DIR, and DIR
#                                bind-mounted on itself, so that inside a chroot
#                                / is a mount point as on a real machine (`ip
#                                netns exec` needs that). When CMD ends, every
#                                process it left ends and every mount vanishes.
#   bare_root.sh remove DIR      removes a copy (never across a mount)
#
# HW_BARE_CACHE (default build/bare-root) holds the tarball, apt's downloads
# shared by every copy, and the copies; HW_MIRROR (default
# http://deb.debian.org/debian) names the mirror.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
CACHE="${HW_BARE_CACHE:-$ROOT/build/bare-root}"
MIRROR="${HW_MIRROR:-http://deb.debian.org/debian}"
BASE="$CACHE/bookworm-minbase.tar"
ARCHIVES="$CACHE/apt-archives"

die() { echo "bare root: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || die "run it as root (debootstrap, chroot, mounts)"

make_base() {
  mkdir -p "$ARCHIVES/partial"
  [ -f "$BASE" ] && return 0
  SETUP=fresh source "$ROOT/scripts/setup.sh"
  echo "bare root: making a minimal Debian 12 root with debootstrap (once; kept in $BASE)" >&2
  local tmp
  tmp="$(mktemp -d "$CACHE/debootstrap.XXXXXX")"
  if ! debootstrap --variant=minbase bookworm "$tmp" "$MIRROR" >"$CACHE/debootstrap.log" 2>&1; then
    tail -20 "$CACHE/debootstrap.log" >&2
    rm -rf --one-file-system "$tmp"
    die "debootstrap failed (log: $CACHE/debootstrap.log)"
  fi
  tar -C "$tmp" -cf "$BASE.part" . && mv "$BASE.part" "$BASE"
  rm -rf --one-file-system "$tmp"
}

copy_root() {
  local dir="$1"
  make_base
  mkdir "$dir"
  tar -C "$dir" -xf "$BASE"
  chmod 755 "$dir"
  cp /etc/resolv.conf "$dir/etc/resolv.conf"
  echo "deb $MIRROR bookworm main" >"$dir/etc/apt/sources.list"
  # As the installer writes it: the machine's own name resolves without a DNS server.
  printf '127.0.0.1\tlocalhost\n127.0.1.1\t%s\n::1\tlocalhost ip6-localhost ip6-loopback\n' "$(hostname)" \
    >"$dir/etc/hosts"
}

# Inside the namespaces: the mounts, then CMD.
inside() {
  local dir="$1"; shift
  mount --bind "$dir" "$dir"
  mount -t proc proc "$dir/proc"
  mount -t sysfs sys "$dir/sys"
  mount --rbind /dev "$dir/dev"
  mount -t tmpfs -o mode=0755,nosuid,nodev tmpfs "$dir/run"
  mkdir -m 1777 "$dir/run/lock"
  mount --bind "$ARCHIVES" "$dir/var/cache/apt/archives"
  BARE_ROOT="$dir" "$@"
}

case "${1:-}" in
  base) make_base; echo "$BASE" ;;
  copy) [ -n "${2:-}" ] || die "usage: bare_root.sh copy DIR"; copy_root "$2" ;;
  enter)
    [ -d "${2:-}" ] && [ -n "${3:-}" ] || die "usage: bare_root.sh enter DIR COMMAND [ARGS...]"
    dir="$(realpath "$2")"; shift 2
    mkdir -p "$ARCHIVES/partial"
    exec unshare --mount --propagation private --pid --fork --kill-child bash "${BASH_SOURCE[0]}" inside "$dir" "$@"
    ;;
  inside) shift; inside "$@" ;;
  remove) [ -n "${2:-}" ] || die "usage: bare_root.sh remove DIR"; rm -rf --one-file-system "$2" ;;
  *) die "usage: bare_root.sh base | copy DIR | enter DIR COMMAND [ARGS...] | remove DIR" ;;
esac
