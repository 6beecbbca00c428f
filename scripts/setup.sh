#!/usr/bin/env bash
# shellcheck disable=SC2034 # BUILD and the PACKAGES_<group> lists are read by name or by the sourcing script
# Installs what is missing (Debian 12) for the groups named in $SETUP, and
# offers configure_and_build. Sourced by start.sh (SETUP=program), test.sh and
# bench/run.sh (the default, program and tests) and package.sh (program and
# package); safe to run again.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}"
SETUP="${SETUP:-program tests}"

# What the program needs to build and run (the trust store checks the mail
# server's certificate); the virtual display and the screenshot for start.sh
# where there is no display.
PACKAGES_program=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev libssl-dev ca-certificates librsvg2-bin
  fonts-wqy-microhei
  xvfb x11-utils imagemagick
)

# What the tests, the benchmarks and the fuzz targets add.
PACKAGES_tests=(
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format
  at-spi2-core xdotool openbox dbus-daemon python3-pyatspi gir1.2-atspi-2.0 python3-xlib python3-gi gir1.2-glib-2.0
  qt6-gtk-platformtheme
  iproute2 nftables fping procps util-linux libcap2-bin
  python3 python3-aiosmtpd locales
  openssl
)

# What building and checking the Debian package adds.
PACKAGES_package=(
  dpkg-dev file librsvg2-bin desktop-file-utils appstream
)

# What scripts/windows.sh needs: the mingw-w64 cross compiler (posix
# threads), Debian's Qt tools and source, the icon's pictures, zip and NSIS.
PACKAGES_windows=(
  build-essential cmake ninja-build pkg-config dpkg-dev xz-utils ca-certificates
  qt6-base-dev qt6-base-dev-tools
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
  librsvg2-bin icoutils zip nsis
)

# What the Windows tests add: Wine on a virtual display, a Chinese font.
PACKAGES_wintests=(
  wine wine64 xvfb openbox x11-utils imagemagick fonts-noto-cjk fonts-wqy-microhei
  iproute2 python3 python3-aiosmtpd openssl procps
)

# What packaging/fresh_install_check.sh adds: a fresh Debian 12 root.
PACKAGES_fresh=(
  debootstrap libcap2-bin
)

missing_packages() {
  local group list p
  for group in $SETUP; do
    list="PACKAGES_${group}[@]"
    for p in "${!list}"; do
      dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || echo "$p"
    done
  done
}

# apt-get install waits for the dpkg lock of another apt (unattended upgrades
# on a fresh machine) through DPkg::Lock::Timeout; apt-get update does not wait
# for its lists lock, so it is tried again while that is held.
APT_WAIT=600
apt_update() {
  local log waited=0
  log="$(mktemp)"
  until $sudo apt-get -o DPkg::Lock::Timeout="$APT_WAIT" update 2>&1 | tee "$log"; do
    if ! grep -q 'Could not get lock' "$log" || [ "$waited" -ge "$APT_WAIT" ]; then
      rm -f "$log"
      return 1
    fi
    echo "setup: another apt holds its lock (unattended upgrades?); waiting for it ($waited s so far)"
    sleep 10
    waited=$((waited + 10))
  done
  rm -f "$log"
}

install_packages() {
  local missing
  missing="$(missing_packages | sort -u | tr '\n' ' ')"
  [ -z "${missing// /}" ] && return 0
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "setup: need root or sudo to install: $missing" >&2; exit 1; }
    sudo="sudo"
  fi
  echo "setup: installing these Debian packages: $missing"
  apt_update
  # shellcheck disable=SC2086
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$APT_WAIT" install -y \
    --no-install-recommends $missing
}

# configure_and_build DIR [CMAKE_ARGS...]: every target, or those in $TARGETS.
configure_and_build() {
  local dir="$1"; shift
  echo "setup: configuring the build in $dir"
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
  echo "setup: building${TARGETS:+ $TARGETS}"
  # shellcheck disable=SC2086
  cmake --build "$dir" -j"$(nproc)" ${TARGETS:+--target $TARGETS}
}

install_packages
