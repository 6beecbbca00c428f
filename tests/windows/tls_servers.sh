# Sourced by wine_netns.sh inside the test's own namespace: a test CA and its
# certificates (tests/mail/make_certs.sh), and one aiosmtpd per case
# (tests/mail/smtp_sink.py), each in a folder of its own under
# $work/sinks/NAME. Exports HW_TLS_DIR, the folder as the program sees it:
# certs/ca.pem and sinks/NAME/msg-N.json, what each server took.
src="${HW_SOURCE_DIR:?}"
mkdir -p "$work/certs" "$work/sinks"
bash "$src/tests/mail/make_certs.sh" "$work/certs" || return 1
sink() { # NAME MODE PORT CERT ADDRESS [smtp_sink.py OPTIONS...]
  local dir="$work/sinks/$1" tls=(--tls "$2" "${@:6}")
  mkdir -p "$dir"
  [ -n "$4" ] && tls+=(--cert "$work/certs/$4.pem" --key "$work/certs/$4.key")
  /usr/bin/python3 "$src/tests/mail/smtp_sink.py" "$dir" "$3" me@x.cn s3cret "${tls[@]}" --host "$5" \
    >"$dir/stdout.log" 2>"$dir/stderr.log" &
  at_exit+=("kill $! 2>/dev/null")
}
sink implicit implicit 465 server 127.0.0.1
sink implicit-other-address implicit 465 server 127.0.0.2
sink starttls starttls 2525 server 127.0.0.1
sink untrusted starttls 25 rogue 127.0.0.1
sink expired require-starttls 587 expired 127.0.0.1
sink plain plain 465 "" 127.0.0.3
# Ends a session after 2 s of silence, as servers do after some minutes.
sink idle starttls 2526 server 127.0.0.1 --idle-timeout 2
for _ in $(seq 300); do
  missing=0
  for d in "$work"/sinks/*/; do [ -f "$d/ready" ] || missing=1; done
  [ "$missing" = 0 ] && break
  sleep 0.1
done
if [ "$missing" != 0 ]; then
  echo "tls_servers: an aiosmtpd did not start:" >&2
  cat "$work"/sinks/*/stderr.log >&2
  return 1
fi
export HW_TLS_DIR; HW_TLS_DIR="$(winpath "$work")"
