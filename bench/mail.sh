#!/usr/bin/env bash
# bench/mail.sh BUILD_DIR: one mail through a real SMTP server (aiosmtpd), the
# time a mail takes to fail when the server falls silent at each step (beside
# the window, which goes on), and mails over plain SMTP, STARTTLS and implicit
# TLS (port 465) side by side.
# Runs inside a network namespace of its own, on 127.0.0.1 only.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(cd "${1:?usage: bench/mail.sh BUILD_DIR}" && pwd)"
BIN="$BUILD/bench/mail_bench"
[ -x "$BIN" ] || { echo "mail: $BIN not built" >&2; exit 1; }

if [ -z "${HW_MAIL_BENCH_INSIDE:-}" ]; then
  [ "$(id -u)" -eq 0 ] || { echo "mail: SKIP, needs root for a network namespace" >&2; exit 0; }
  ns="hw-mail-bench-$$"
  ip netns add "$ns"
  trap 'ip netns pids "$ns" 2>/dev/null | xargs -r kill 2>/dev/null; ip netns delete "$ns" 2>/dev/null; rm -rf "/etc/netns/$ns"' EXIT
  ip -n "$ns" link set lo up
  # The server's name resolves inside the namespace only, from its own hosts file.
  mkdir -p "/etc/netns/$ns"
  printf '127.0.0.1 localhost mx.hostwatch.test\n' >"/etc/netns/$ns/hosts"
  printf 'nameserver 127.0.0.1\n' >"/etc/netns/$ns/resolv.conf"
  HW_MAIL_BENCH_INSIDE=1 ip netns exec "$ns" bash "$0" "$BUILD"
  exit $?
fi

dir="$(mktemp -d)"
/usr/bin/python3 "$ROOT/tests/mail/smtp_sink.py" "$dir" 25 me@x.cn s3cret 2>/dev/null &
sink=$!
for _ in $(seq 100); do [ -e "$dir/ready" ] && break; sleep 0.05; done
[ -e "$dir/ready" ] || { echo "mail: aiosmtpd did not start" >&2; kill "$sink"; exit 1; }
echo "One mail through aiosmtpd (AUTH LOGIN, two recipients, 20-line body):"
"$BIN" send 20
kill "$sink"; wait "$sink" 2>/dev/null || true
rm -rf "$dir"
echo
echo "A server that falls silent (reply timeout 3000 ms; the mail runs beside the window and the sweeps):"
"$BIN" silent

# TLS: a CA made here, trusted through SSL_CERT_FILE; aiosmtpd offering STARTTLS
# on 25 (AUTH only inside TLS), implicit TLS on 465, plain on 2525.
certs="$(mktemp -d)"
bash "$ROOT/tests/mail/make_certs.sh" "$certs"
sinks=()
start_sink() { # PORT MODE
  local d; d="$(mktemp -d)"
  /usr/bin/python3 "$ROOT/tests/mail/smtp_sink.py" "$d" "$1" me@x.cn s3cret --tls "$2" \
    --cert "$certs/server.pem" --key "$certs/server.key" 2>/dev/null &
  sinks+=($!)
  for _ in $(seq 100); do [ -e "$d/ready" ] && return 0; sleep 0.05; done
  echo "mail: aiosmtpd ($2 on $1) did not start" >&2; return 1
}
start_sink 25 starttls && start_sink 465 implicit && start_sink 2525 plain
echo
echo "One monitoring mail per session, 20 in series, by route:"
SSL_CERT_FILE="$certs/ca.pem" "$BIN" routes 20 mx.hostwatch.test:2525 mx.hostwatch.test mx.hostwatch.test:465
kill "${sinks[@]}"; wait "${sinks[@]}" 2>/dev/null || true
rm -rf "$certs"
