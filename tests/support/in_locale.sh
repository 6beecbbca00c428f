#!/usr/bin/env bash
# in_locale.sh LOCALE COMMAND [ARGS...]
# Runs COMMAND with LC_ALL=LOCALE (e.g. zh_CN.UTF-8), so that the system's own
# texts (strerror) come in that language. A locale the system lacks is made for
# the run in a temporary folder (localedef) and removed afterwards. Exits 77
# (skip) where it cannot be made, unless CI is set, where that is a failure.
set -uo pipefail
locale="$1"; shift

cannot() {
  if [ -n "${CI:-}" ]; then
    echo "in_locale: cannot make the locale $locale ($1); CI must run this test" >&2
    exit 1
  fi
  echo "SKIP: cannot make the locale $locale ($1); install the locales package" >&2
  exit 77
}

normalised() { tr 'A-Z' 'a-z' | tr -d -- '-_.'; }
want="$(printf %s "$locale" | normalised)"
if ! locale -a 2>/dev/null | normalised | grep -qx "$want"; then
  command -v localedef >/dev/null || cannot "no localedef"
  dir="$(mktemp -d)"
  trap 'rm -rf "$dir"' EXIT
  localedef -i "${locale%%.*}" -f "${locale#*.}" "$dir/$locale" >/dev/null 2>&1 || cannot "localedef failed"
  export LOCPATH="$dir"
fi
env LC_ALL="$locale" LANG="$locale" "$@"
