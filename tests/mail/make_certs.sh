#!/usr/bin/env bash
# make_certs.sh DIR: a test CA and server certificates, made afresh with the
# openssl CLI for the TLS mail tests.
#   ca.pem              the CA the tests trust (SSL_CERT_FILE)
#   server.pem/.key     for mx.hostwatch.test and 127.0.0.1, signed by the CA
#   rogue.pem/.key      the same names, signed by a CA nobody trusts
#   expired.pem/.key    the same names, signed by the CA, no longer valid
set -euo pipefail
d="${1:?usage: make_certs.sh DIR}"
cd "$d"
q() { "$@" >/dev/null 2>&1 || { echo "make_certs: failed: $*" >&2; exit 1; }; }
ext="subjectAltName=DNS:mx.hostwatch.test,IP:127.0.0.1"

ca() { # NAME: a self-signed CA
  q openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 2 -subj "/CN=hostwatch test $1" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
}
leaf() { # NAME CA [openssl x509 validity options...]
  local name="$1" signer="$2"; shift 2
  q openssl req -newkey rsa:2048 -nodes -keyout "$name.key" -out "$name.csr" -subj "/CN=mx.hostwatch.test"
  printf '%s\nextendedKeyUsage=serverAuth\n' "$ext" >"$name.ext"
  q openssl x509 -req -in "$name.csr" -CA "$signer.pem" -CAkey "$signer.key" -CAcreateserial -out "$name.pem" \
    -extfile "$name.ext" "$@"
}

ca ca
ca rogue-ca
leaf server ca -days 2
leaf rogue rogue-ca -days 2
# Valid for no time at all: expired from the moment it is made.
leaf expired ca -days 0 2>/dev/null || true
