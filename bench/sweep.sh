#!/usr/bin/env bash
# bench/sweep.sh BUILD_DIR: the single check through the real window
# (offscreen) against `fping -c1 -t1000 -i0` on the same loopback targets, in
# a network namespace of its own that is deleted afterwards. Half-silent rows
# drop the requests to odd addresses on the namespace's input hook; the
# 500 ms rows silence the kernel and answer from echo_responder.
# Every row runs twice: as root, and as an ordinary user (nobody) on stock
# limits: ping sockets admitted for every group (as on a Debian 12 desktop)
# and net.core.rmem_max at the kernel's default of 212,992 bytes. rmem_max is
# global, not per namespace: the old value comes back on every exit path.
# Both programs run as the same user in each row.
# The IPv6 rows repeat ::1, the one IPv6 address of loopback, all answering
# or all silent (dropped on input).
# SWEEP_RUNS (default 3) runs of every row; SWEEP_ROWS, a regular expression,
# picks rows by name; SWEEP_AS ("root user" by default) the users.
set -euo pipefail
B="$(cd "$1" && pwd)"
check="$B/bench/sweep_check"
responder="$(find "$B" -name echo_responder -type f -perm -u+x | head -1)"
[ -x "$check" ] && [ -n "$responder" ] || { echo "sweep: build sweep_check and echo_responder first" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "sweep: needs root for the network namespace" >&2; exit 1; }
command -v fping >/dev/null || { echo "sweep: fping missing" >&2; exit 1; }
runs="${SWEEP_RUNS:-3}"

ns="hw-sweep-bench-$$"
work="$(mktemp -d)"
chmod 755 "$work"
# nobody runs it from here: the build folder may lie where only root can reach it.
cp "$check" "$work/sweep_check"
check="$work/sweep_check"
rpid=""
stock_rmem_max=212992
old_rmem_max="$(sysctl -n net.core.rmem_max)"
cleanup() {
  sysctl -qw net.core.rmem_max="$old_rmem_max" || true
  [ -n "$rpid" ] && kill "$rpid" 2>/dev/null
  ip netns pids "$ns" 2>/dev/null | xargs -r kill -9 2>/dev/null
  ip netns delete "$ns" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
ip netns add "$ns"
ip -n "$ns" link set lo up
nsx() { ip netns exec "$ns" "$@"; }
nsx sysctl -qw net.ipv4.ping_group_range="0 2147483647"
as=root
# "${asx[@]}" CMD...: CMD in the namespace as the row's user
asx=()
nsx nft add table ip bench
nsx nft add chain ip bench in '{ type filter hook input priority 0; }'
nsx nft add rule ip bench in ip daddr 127.16.0.0/12 ip daddr '&' 0.0.0.1 == 0.0.0.1 icmp type echo-request drop
nsx nft add table ip6 bench
nsx nft add chain ip6 bench in '{ type filter hook input priority 0; }'

# timed CMD...: runs CMD, prints "<wall seconds> <child peak RSS kB>" to fd 3
timed() {
  /usr/bin/python3 -c '
import resource, subprocess, sys, time
t = time.monotonic()
subprocess.run(sys.argv[1:], stdout=sys.stdout, stderr=sys.stderr)
w = time.monotonic() - t
print("%.3f %d" % (w, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss), file=sys.stderr)
' "$@"
}

# hosts FILE COUNT BASE_SECOND_OCTET FIRST
hosts() {
  awk -v n="$2" -v b="$3" -v f="$4" 'BEGIN { for (i = f; i < n + f; i++)
    printf "127.%d.%d.%d\n", b + int(i / 65536), int(i / 256) % 256, i % 256 }' >"$1"
}

# silent(host) is the namespace's truth: odd addresses in 127.16/12 are dropped.
# count_wrong HOSTS FAULTS -> "<false> <missed>"
count_wrong() {
  # FILENAME, not NR == FNR: an empty fault list must still count every silent host as missed.
  awk 'FILENAME == ARGV[1] { listed[$0]++; next }
       { split($0, o, "."); silent = (o[2] >= 16 && o[2] < 32 && o[4] % 2 == 1)
         if (silent && !($0 in listed)) missed++
         if (!silent && ($0 in listed)) wrong++ }
       END { printf "%d %d\n", wrong + 0, missed + 0 }' "$2" "$1"
}

# count_v6 HOSTS FAULTS answer|silent|half -> "<false> <missed>" for a list of ::1 alone.
# Every entry names ::1, so a half row can only be judged by count: the faults
# listed against the requests that the namespace dropped (its nft counter).
v6_drops() { nsx nft list chain ip6 bench in | sed -n 's/.*counter packets \([0-9]*\).*/\1/p' | head -1; }
v6_base=0 # the counter before the run being judged
count_v6() {
  local dropped=0
  [ "$3" = half ] && dropped=$(($(v6_drops) - v6_base))
  awk -v mode="$3" -v dropped="$dropped" 'NR == FNR { n++; next } $0 == "::1" { listed++ }
       END { if (mode == "answer") printf "%d 0\n", listed + 0
             else if (mode == "half") printf "%d %d\n", (listed > dropped ? listed - dropped : 0), (dropped > listed ? dropped - listed : 0)
             else printf "0 %d\n", n - listed }' "$1" "$2"
}

printf '%-24s %-5s %7s %7s %8s %6s %6s %6s %8s   %s\n' row as hosts "ours s" "fping s" ratio false missed "peak MB" \
  "(ours: whole process s; fping: false/missed, peak MB)"
row() { # row NAME COUNT BASE FIRST RESPONDER_RULE [answer|silent: COUNT times ::1]
  local name="$1" n="$2" base="$3" first="$4" rule="$5" v6="${6:-}"
  [[ "$name" =~ ${SWEEP_ROWS:-.} ]] || return 0
  local h="$work/hosts" f="$work/faults" fp="$work/fping.out" six=()
  if [ -n "$v6" ]; then
    awk -v n="$n" 'BEGIN { for (i = 0; i < n; i++) print "::1" }' >"$h"; six=(-6)
    [ "$v6" = silent ] && nsx nft add rule ip6 bench in icmpv6 type echo-request drop
    # Half: the requests with an odd sequence number vanish, counted.
    [ "$v6" = half ] && nsx nft add rule ip6 bench in icmpv6 type echo-request icmpv6 sequence '&' 1 == 1 counter drop
  else
    hosts "$h" "$n" "$base" "$first"
  fi
  wrongs() { if [ -n "$v6" ]; then count_v6 "$1" "$2" "$v6"; else count_wrong "$1" "$2"; fi; }
  rm -f "$f"; touch "$f"; chmod 666 "$f"
  if [ -n "$rule" ]; then
    nsx sysctl -qw net.ipv4.icmp_echo_ignore_all=1
    ip netns exec "$ns" "$responder" 600 "$rule" >"$work/responder.out" &
    rpid=$!
    for _ in $(seq 50); do grep -q ready "$work/responder.out" 2>/dev/null && break; sleep 0.1; done
  fi
  local out ours proc peak fw fpeak
  v6_base=0
  out="$(QT_QPA_PLATFORM=offscreen timed "${asx[@]}" "$check" "$h" "$f" 2>"$work/ours.t")"
  ours="$(sed -n 's/.*click_s=\([0-9.]*\).*/\1/p' <<<"$out")"
  read -r proc peak < <(tail -1 "$work/ours.t")
  read -r wrong missed < <(wrongs "$h" "$f")
  local fstate="" fwrong="-" fmissed="-" fh="$h" fn="$n"
  fping_run() { timed "${asx[@]}" timeout 60 fping "${six[@]}" -q -c1 -t1000 -i0 -f "$fh" 2>"$fp" >/dev/null || true; }
  [ "$v6" = half ] && v6_base="$(v6_drops)"
  fping_run
  if grep -q 'not enough sequence numbers' "$fp" && [ "$n" -le 65536 ]; then
    # fping cannot tell more than 65,534 requests apart: give it the first 65,534.
    fh="$work/hosts.fping"; fn=65534; head -n "$fn" "$h" >"$fh"; fstate="fping on the first 65534"
    [ "$v6" = half ] && v6_base="$(v6_drops)"
    fping_run
  fi
  read -r fw fpeak < <(tail -1 "$fp")
  if grep -q 'xmt/rcv' "$fp" && [ "$(grep -c 'xmt/rcv' "$fp")" -eq "$fn" ]; then
    awk '/xmt\/rcv/ && / = 1\/0\// { print $1 }' "$fp" >"$work/fping.faults"
    read -r fwrong fmissed < <(wrongs "$fh" "$work/fping.faults")
  else
    fstate="aborted: $(grep -v 'xmt/rcv' "$fp" | head -1 | cut -c1-60)"; fw="-"
  fi
  local ratio="-"
  [ "$fw" != "-" ] && ratio="$(awk -v a="$ours" -v b="$fw" 'BEGIN { printf "%.3f", a / b }')"
  printf '%-24s %-5s %7d %7s %8s %6s %6d %6d %8.1f   (%s; %s/%s, %.1f) %s\n' "$name" "$as" "$n" "$ours" "$fw" "$ratio" \
    "$wrong" "$missed" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" "$proc" "$fwrong" "$fmissed" \
    "$(awk -v k="$fpeak" 'BEGIN { print k / 1024 }')" "$fstate"
  if [ -n "$rule" ]; then
    kill "$rpid" 2>/dev/null; wait "$rpid" 2>/dev/null || true; rpid=""
    nsx sysctl -qw net.ipv4.icmp_echo_ignore_all=0
  fi
  [ -n "$v6" ] && nsx nft flush chain ip6 bench in
  return 0
}

for r in $(seq "$runs"); do
  echo "-- run $r"
  for as in ${SWEEP_AS:-root user}; do
    if [ "$as" = user ]; then
      sysctl -qw net.core.rmem_max="$stock_rmem_max"
      asx=(ip netns exec "$ns" runuser -u nobody --)
    else
      sysctl -qw net.core.rmem_max="$old_rmem_max"
      asx=(ip netns exec "$ns")
    fi
    row "254 half silent" 254 16 1 ""
    row "4096 half silent" 4096 17 0 ""
    row "65536 half silent" 65536 18 0 ""
    row "4096 answer at 500 ms" 4096 64 0 "127.64.0.0/16=500"
    row "65536 answer at 500 ms" 65536 65 0 "127.65.0.0/16=500"
    row "131072 half silent" 131072 20 0 ""
    row "4096 ::1 answering" 4096 0 0 "" answer
    row "65536 ::1 answering" 65536 0 0 "" answer
    row "4096 ::1 silent" 4096 0 0 "" silent
    row "65536 ::1 silent" 65536 0 0 "" silent
    row "4096 ::1 half silent" 4096 0 0 "" half
    row "65536 ::1 half silent" 65536 0 0 "" half
  done
  sysctl -qw net.core.rmem_max="$old_rmem_max"
done
