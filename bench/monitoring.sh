#!/usr/bin/env bash
# bench/monitoring.sh BUILD_DIR: what monitoring costs. The program (the real
# window offscreen, bench/soak) watches 4,096 and 65,536 loopback hosts, half
# of them silent, for MONITORING_SECONDS (60 by default), as an ordinary user
# (nobody) on stock limits, in a network namespace of its own that is deleted
# afterwards; its CPU seconds (user and system, start-up included) and peak
# RSS are printed per row. The user's session has a bus with a notification
# server of our own (tests/app/desktop_services.py) and a state folder for the
# event log, as a desktop would give it.
#
# MONITORING_BEFORE=REV also builds revision REV of this repository (Release,
# in BUILD_DIR-before, with today's bench/soak.cpp so that the harness is the
# same) and prints its rows beside: the cost of the work since REV.
# MONITORING_RUNS (default 1) runs of every row, the builds taking turns to
# go first; MONITORING_HOSTS ("4096 65536" by default) the list sizes.
#
# MONITORING_PROFILE=perf records where the CPU goes (perf record, cpu-clock,
# call graphs), MONITORING_PROFILE=heaptrack where the memory goes, for every
# run, into MONITORING_PROFILE_DIR (default /tmp/hw-monitoring-profile):
# <hosts>-<build>-<run>.perf or .heaptrack.zst. The profiler's own cost is in
# the row's figures then.
#
# net.core.rmem_max is global, not per namespace: it is set to the kernel's
# default of 212,992 bytes for the runs and comes back on every exit path.
set -euo pipefail
B="$(cd "$1" && pwd)"
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${MONITORING_SECONDS:-60}"
runs="${MONITORING_RUNS:-1}"
[ "$(id -u)" -eq 0 ] || { echo "monitoring: needs root for the network namespace" >&2; exit 1; }
for tool in nft runuser dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "monitoring: $tool missing" >&2; exit 1; }
done

builds=(after)
declare -A soak=([after]="$B/bench/soak")
if [ -n "${MONITORING_BEFORE:-}" ]; then
  before="$B-before"
  if [ ! -x "$before/bench/soak" ]; then
    echo "monitoring: building $MONITORING_BEFORE in $before" >&2
    src="$before/src"
    rm -rf "$src"; mkdir -p "$src"
    git -C "$ROOT" archive "$MONITORING_BEFORE" | tar -x -C "$src"
    cp "$ROOT/bench/soak.cpp" "$src/bench/soak.cpp"
    cmake -S "$src" -B "$before" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHW_BUILD_TESTS=OFF >/dev/null
    cmake --build "$before" --target soak >&2
  fi
  builds=(before after)
  soak[before]="$before/bench/soak"
fi
for b in "${builds[@]}"; do
  [ -x "${soak[$b]}" ] || { echo "monitoring: ${soak[$b]} is not built" >&2; exit 1; }
done

profile="${MONITORING_PROFILE:-}"
profile_dir="${MONITORING_PROFILE_DIR:-/tmp/hw-monitoring-profile}"
case "$profile" in
  "") ;;
  perf | heaptrack)
    command -v "$profile" >/dev/null || { echo "monitoring: $profile missing" >&2; exit 1; }
    mkdir -p "$profile_dir"; chmod 777 "$profile_dir"
    # nobody's perf may then sample the kernel's side of its own process too.
    [ "$profile" = perf ] && sysctl -qw kernel.perf_event_paranoid=-1 ;;
  *) echo "monitoring: MONITORING_PROFILE is perf or heaptrack" >&2; exit 1 ;;
esac

ns="hw-monitoring-bench-$$"
work="$(mktemp -d)"
chmod 755 "$work"
old_rmem_max="$(sysctl -n net.core.rmem_max)"
old_paranoid="$(sysctl -n kernel.perf_event_paranoid)"
# Every step of its own: one that fails (a process gone meanwhile) must not
# keep the namespace or the sysctl from coming back.
cleanup() {
  sysctl -qw net.core.rmem_max="$old_rmem_max" || true
  sysctl -qw kernel.perf_event_paranoid="$old_paranoid" || true
  ip netns pids "$ns" 2>/dev/null | xargs -r kill -9 2>/dev/null || true
  ip netns delete "$ns" 2>/dev/null || true
  rm -rf "$work" || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM
ip netns add "$ns"
ip -n "$ns" link set lo up
ip netns exec "$ns" sysctl -qw net.ipv4.ping_group_range="0 2147483647"
# Odd addresses in 127.16.0.0/12 never answer.
ip netns exec "$ns" nft -f - <<'NFT'
table ip bench {
  chain input {
    type filter hook input priority 0;
    ip daddr 127.16.0.0/12 ip daddr & 0.0.0.1 == 0.0.0.1 icmp type echo-request drop;
  }
}
NFT
sysctl -qw net.core.rmem_max=212992
cp "$ROOT/tests/app/desktop_services.py" "$work/"
# nobody runs the builds from here: a build folder may lie where only root can reach it.
# A profile keeps its programs beside it, for perf report to find their symbols.
bin="$work"
[ -n "$profile" ] && bin="$profile_dir"
for b in "${!soak[@]}"; do
  cp "${soak[$b]}" "$bin/soak-$b"
  soak[$b]="$bin/soak-$b"
done


# One run as nobody, in a session of its own: prints "<user s> <system s> <peak kB> <ticks> <wrong lists>".
run() { # run SOAK HOSTS SILENT [PROFILE_NAME]
  local wrap=""
  case "$profile" in
    perf) wrap="perf record -q -e cpu-clock -F 999 -g -o $profile_dir/$4.perf --" ;;
    heaptrack) wrap="heaptrack -o $profile_dir/$4" ;;
  esac
  local state="$work/state"
  rm -rf "$state" "$work/record.jsonl"
  touch "$work/record.jsonl"
  chown nobody: "$work/record.jsonl"
  mkdir -m 700 "$state"
  chown nobody: "$state"
  ip netns exec "$ns" runuser -u nobody -- env HOME="$work" XDG_STATE_HOME="$state" HW_NETNS_NAME="$ns" \
    dbus-run-session -- bash -c '
      /usr/bin/python3 "$0/desktop_services.py" "$0/record.jsonl" 2>/dev/null &
      services=$!
      for _ in $(seq 100); do grep -q ready "$0/record.jsonl" 2>/dev/null && break; sleep 0.1; done
      /usr/bin/python3 -c "
import resource, subprocess, sys
out = subprocess.run(sys.argv[1:], capture_output=True, text=True)
ticks = [l.split()[-1] for l in out.stdout.splitlines() if l.startswith(\"ticks run\")]
wrong = [l.split()[-1] for l in out.stdout.splitlines() if l.startswith(\"sweeps with a wrong\")]
r = resource.getrusage(resource.RUSAGE_CHILDREN)
print(\"%.2f %.2f %d %s %s\" % (r.ru_utime, r.ru_stime, r.ru_maxrss, ticks[0] if ticks else \"-\", wrong[0] if wrong else \"-\"))
" $5 "$1" "$2" "$3" "$4"
      kill "$services" 2>/dev/null' "$work" "$1" "$seconds" "$2" "$3" "$wrap" 2>/dev/null
}

# fping in loop mode on the same hosts, in the same namespace, as the same
# user, for the same time: "fping -l -p 4000" as it stands (its default
# -i 10 ms spaces its requests: a round of 4,096 hosts takes 41 s), and with
# -i 1 -t 1000, which sends every host one request every 4 s, each waited for
# 1000 ms, as monitoring does. fping cannot loop over more than 65,534 hosts.
# Prints "<user s> <system s> <peak kB>".
run_fping() { # run_fping HOSTS OPTIONS...
  local hosts="$1"; shift
  ip netns exec "$ns" runuser -u nobody -- /usr/bin/python3 -c "
import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
r = resource.getrusage(resource.RUSAGE_CHILDREN)
print('%.2f %.2f %d' % (r.ru_utime, r.ru_stime, r.ru_maxrss))
" timeout -s INT "$seconds" fping -l -p 4000 "$@" -q -f "$hosts"
}

# System time includes the loopback's own work on the echo requests, which the
# kernel charges to whichever process runs at the moment: on a busy machine it
# varies from run to run more than user time does.
printf '%-20s %-18s %6s %6s %8s %8s %8s %10s %8s\n' row build ticks wrong "user s" "system s" "CPU s" "% of core" \
  "peak MB"
for n in ${MONITORING_HOSTS:-4096 65536}; do
  awk -v n="$n" 'BEGIN { for (i = 0; i < n; i++) printf "127.%d.%d.%d\n", 17 + int(i / 65536), int(i / 256) % 256, i % 256 }' \
    >"$work/hosts"
  chmod 644 "$work/hosts"
  for r in $(seq "$runs"); do
    order=("${builds[@]}")
    [ $((r % 2)) = 0 ] && [ ${#builds[@]} = 2 ] && order=("${builds[1]}" "${builds[0]}")
    for b in "${order[@]}"; do
      read -r user system peak ticks wrong < <(run "${soak[$b]}" "$work/hosts" $((n / 2)) "$n-$b-$r")
      cpu="$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')"
      printf '%-20s %-18s %6s %6s %8s %8s %8s %10s %8.1f\n' "$n half silent" "$b" "$ticks" "$wrong" "$user" "$system" "$cpu" \
        "$(awk -v c="$cpu" -v s="$seconds" 'BEGIN { printf "%.1f", 100 * c / s }')" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')"
    done
    if [ "$n" -le 65534 ] && command -v fping >/dev/null; then
      for opts in "" "-i 1 -t 1000"; do
        # shellcheck disable=SC2086 # the options are words
        read -r user system peak < <(run_fping "$work/hosts" $opts)
        cpu="$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')"
        printf '%-20s %-18s %6s %6s %8s %8s %8s %10s %8.1f\n' "$n half silent" "fping${opts:+ $opts}" - - "$user" "$system" \
          "$cpu" "$(awk -v c="$cpu" -v s="$seconds" 'BEGIN { printf "%.1f", 100 * c / s }')" \
          "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')"
      done
    fi
  done
done
