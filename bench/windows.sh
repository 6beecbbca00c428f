#!/usr/bin/env bash
# bench/windows.sh BUILD_DIR: the echo sweep of the Windows build under Wine
# beside the Linux build, on the same loopback hosts, in a network namespace
# of its own that is deleted afterwards. Half of every list is silent: the
# namespace's input hook drops the echo requests to odd addresses, as in
# bench/sweep.sh. Linux: the single check through the real window, offscreen
# (BUILD_DIR/bench/sweep_check). Wine: windows_sweep.exe, the single check's
# echo step (name lookups, then the system's echo service with the sweep's
# timeout) over IcmpSendEcho2; its own clock, without Wine's start-up, which
# the last column shows.
# Every row runs as root and as an ordinary user (nobody) on stock limits:
# ping sockets admitted for every group and net.core.rmem_max at the kernel's
# default of 212,992 bytes (global, not per namespace: the old value comes
# back on every exit path). Wine sends from the namespace its wineserver was
# started in and a prefix must belong to the user who runs Wine: one prefix
# per user, made inside the namespace and deleted at the end.
# The Windows program comes from build-win when that build has the
# benchmarks (HW_BUILD_BENCH=ON), else from build-win-bench, configured as
# scripts/windows.sh configures build-win; only that one target is built.
# SWEEP_RUNS (default 3) runs of every row: the median, (min-max), and the
# false and missed faults summed over the runs.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
B="$(cd "$1" && pwd)"
check="$B/bench/sweep_check"
[ -x "$check" ] || { echo "windows: build sweep_check first (bash bench/run.sh windows)" >&2; exit 1; }
mingw=x86_64-w64-mingw32
[ "$(id -u)" -eq 0 ] || { echo "windows: needs root for the network namespace" >&2; exit 1; }
# Without Wine or Qt for Windows the other benchmarks still run: this one says
# what it needs and stands aside.
for c in wine wineboot wineserver $mingw-g++-posix; do
  command -v "$c" >/dev/null ||
    { echo "windows: skipped: $c missing (HW_WIN_TESTS=1 bash scripts/windows.sh installs it)"; exit 0; }
done
runs="${SWEEP_RUNS:-3}"

# The Windows program, built the way scripts/windows.sh builds.
cache="${HW_WIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/hostwatch-win}"
qt="$cache/qt-$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)-mingw64"
[ -f "$qt/.complete" ] ||
  { echo "windows: skipped: no Qt for Windows in $qt (bash scripts/windows.sh builds it)"; exit 0; }
win_build="${WIN_BUILD_DIR:-$ROOT/build-win}"
if ! grep -qx 'HW_BUILD_BENCH:BOOL=ON' "$win_build/CMakeCache.txt" 2>/dev/null; then
  win_build="$ROOT/build-win-bench"
  cmake -S "$ROOT" -B "$win_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" -DCMAKE_PREFIX_PATH="$qt" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DHW_BUILD_TESTS=OFF -DHW_BUILD_BENCH=ON -DHW_WERROR=ON >/dev/null
fi
if ! log="$(cmake --build "$win_build" --target windows_sweep -j"$(nproc)" 2>&1)"; then
  echo "windows: building windows_sweep in $win_build failed:" >&2; tail -20 <<<"$log" >&2; exit 1
fi

ns="hw-win-bench-$$"
work="$(mktemp -d /tmp/hw-win-bench-XXXXXX)"
chmod 755 "$work"
cd "$work" # Wine starts in the current folder, which nobody must reach
prefixes=()
old_rmem_max="$(sysctl -n net.core.rmem_max)"
cleanup() {
  local p
  sysctl -qw net.core.rmem_max="$old_rmem_max" || true
  for p in "${prefixes[@]}"; do
    runuser -u "$(stat -c %U "$p")" -- env WINEPREFIX="$p" wineserver -k 2>/dev/null || true
  done
  ip netns pids "$ns" 2>/dev/null | xargs -r kill -9 2>/dev/null
  ip netns delete "$ns" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Both programs and the DLLs the Windows one loads, where nobody may read them:
# the build folders may lie where only root can reach them.
bin="$work/bin"
mkdir -p "$bin"
cp "$check" "$bin/sweep_check"
check="$bin/sweep_check"
exe="$bin/windows_sweep.exe"
cp "$win_build/bench/windows_sweep.exe" "$exe"
dll_dirs=("$qt/bin" "$(dirname "$($mingw-g++-posix -print-file-name=libstdc++-6.dll)")" "/usr/$mingw/lib")
copy_imports() {
  local dll dir
  for dll in $($mingw-objdump -p "$1" | awk '/DLL Name:/ { print $3 }'); do
    [ -e "$bin/$dll" ] && continue
    for dir in "${dll_dirs[@]}"; do
      if [ -f "$dir/$dll" ]; then cp "$dir/$dll" "$bin/" && copy_imports "$bin/$dll"; break; fi
    done
  done
}
copy_imports "$exe"
chmod -R a+rX "$bin"

ip netns add "$ns"
ip -n "$ns" link set lo up
nsx() { ip netns exec "$ns" "$@"; }
nsx sysctl -qw net.ipv4.ping_group_range="0 2147483647"
nsx nft add table ip bench
nsx nft add chain ip bench in '{ type filter hook input priority 0; }'
nsx nft add rule ip bench in ip daddr 127.16.0.0/12 ip daddr '&' 0.0.0.1 == 0.0.0.1 icmp type echo-request drop

# One Wine prefix per user, made inside the namespace.
declare -A wine_env
for user in root nobody; do
  p="$work/prefix-$user"
  mkdir -p "$p" && chown "$user" "$p" && prefixes+=("$p")
  wine_env[$user]="HOME=$p WINEPREFIX=$p WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml="
  # shellcheck disable=SC2086 # the variables, one word each
  if ! timeout 300 ip netns exec "$ns" runuser -u "$user" -- env ${wine_env[$user]} wineboot -i \
    >"$work/wineboot.log" 2>&1; then
    echo "windows: wineboot failed for $user:" >&2; tail -5 "$work/wineboot.log" >&2; exit 1
  fi
done

# hosts FILE COUNT BASE_SECOND_OCTET FIRST
hosts() {
  awk -v n="$2" -v b="$3" -v f="$4" 'BEGIN { for (i = f; i < n + f; i++)
    printf "127.%d.%d.%d\n", b + int(i / 65536), int(i / 256) % 256, i % 256 }' >"$1"
}

# silent(host) is the namespace's truth: odd addresses in 127.16/12 are dropped.
# count_wrong HOSTS FAULTS -> "<false> <missed>" (FAULTS may be empty)
count_wrong() {
  awk 'FILENAME == ARGV[1] { listed[$0]++; next }
       { split($0, o, "."); silent = (o[2] >= 16 && o[2] < 32 && o[4] % 2 == 1)
         if (silent && !($0 in listed)) missed++
         if (!silent && ($0 in listed)) wrong++ }
       END { printf "%d %d\n", wrong + 0, missed + 0 }' "$2" "$1"
}

# One line per run and side in $work/results: ROW AS SIDE SECONDS FALSE MISSED PROCESS_SECONDS
results="$work/results"
: >"$results"
since() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }'; }
row() { # row COUNT BASE FIRST
  local n="$1" h="$work/hosts" f="$work/faults" out t0 s wrong missed
  hosts "$h" "$n" "$2" "$3"
  rm -f "$f"; touch "$f"; chmod 666 "$f"
  t0=$EPOCHREALTIME
  out="$(QT_QPA_PLATFORM=offscreen timeout 300 "${asx[@]}" "$check" "$h" "$f" 2>/dev/null || true)"
  s="$(sed -n 's/.*click_s=\([0-9.]*\).*/\1/p' <<<"$out")"
  read -r wrong missed < <(count_wrong "$h" "$f")
  echo "$n $as linux ${s:--} $wrong $missed $(since "$t0")" >>"$results"

  rm -f "$f"; touch "$f"; chmod 666 "$f"
  t0=$EPOCHREALTIME
  # shellcheck disable=SC2086 # the variables, one word each
  out="$(timeout 300 ip netns exec "$ns" runuser -u "$user" -- env ${wine_env[$user]} \
    wine "$exe" "Z:$h" "Z:$f" 2>/dev/null || true)"
  s="$(sed -n 's/.*echo_s=\([0-9.]*\).*/\1/p' <<<"$out")"
  read -r wrong missed < <(count_wrong "$h" "$f")
  echo "$n $as wine ${s:--} $wrong $missed $(since "$t0")" >>"$results"
  grep -q 'service=none' <<<"$out" && echo "windows: Wine had no echo service ($as, $n hosts)" >&2
  return 0
}

for r in $(seq "$runs"); do
  echo "-- run $r of $runs" >&2
  for as in root user; do
    if [ "$as" = user ]; then
      user=nobody
      sysctl -qw net.core.rmem_max=212992
      asx=(ip netns exec "$ns" runuser -u nobody --)
    else
      user=root
      sysctl -qw net.core.rmem_max="$old_rmem_max"
      asx=(ip netns exec "$ns")
    fi
    row 254 16 1
    row 4096 17 0
  done
  sysctl -qw net.core.rmem_max="$old_rmem_max"
done

# summary ROW AS SIDE: "<median> (<min>-<max>) <false>/<missed> <median process s> <runs without a result>"
summary() {
  awk -v n="$1" -v a="$2" -v side="$3" '$1 == n && $2 == a && $3 == side {
      if ($4 == "-") lost++; else s[++k] = $4
      p[++m] = $7; w += $5; x += $6 }
    function sort(v, c,   i, j, t) {
      for (i = 2; i <= c; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t } }
    function median(v, c) { return c % 2 ? v[(c + 1) / 2] : (v[c / 2] + v[c / 2 + 1]) / 2 }
    END { sort(s, k); sort(p, m)
      if (k) printf "%.3f (%.3f-%.3f)", median(s, k), s[1], s[k]; else printf "- (-)"
      printf " %d/%d %.2f %d\n", w, x, median(p, m), lost }' "$results"
}
printf '%6s %-5s %-22s %-22s %-13s %-13s %s\n' hosts as "Linux s" "Wine s" "Linux f/m" "Wine f/m" "Wine process s"
for n in 254 4096; do
  for as in root user; do
    read -r lm lr lfm _ llost < <(summary "$n" "$as" linux)
    read -r wm wr wfm wp wlost < <(summary "$n" "$as" wine)
    note=""
    [ "$llost$wlost" != 00 ] && note="  (runs without a result: Linux $llost, Wine $wlost)"
    printf '%6d %-5s %-22s %-22s %-13s %-13s %s%s\n' "$n" "$as" "$lm $lr" "$wm $wr" "$lfm" "$wfm" "$wp" "$note"
  done
done
echo "(median (min-max) of $runs runs; f/m: false and missed faults summed over the runs; Linux: the single" \
  "check through the window; Wine: its echo step, its own clock, and the whole wine process)"
