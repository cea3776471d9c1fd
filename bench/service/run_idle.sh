#!/usr/bin/env bash
# The storage service idle on the demo configuration: CPU seconds and resident memory of
# pagevaneNGSvc over a stretch with nothing to store, beside the ideal of zero. The goal is
# under 0.1 % of one core and no growth of the resident memory.
#   bash bench/service/run_idle.sh [build folder, default build/default] [seconds, default 600]
# The daemon runs in the foreground on its normal schedule (a cycle every 10 s, a check
# every 100 ms) on a scratch demo station made by pvstationdemo (SQLite).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$here/build/default}" && pwd)
seconds=${2:-600}
bin=$build/bin
for program in pagevaneNGSvc pvstationdemo libpvScanLib.so; do
    [ -e "$bin/$program" ] || { echo "missing $bin/$program: cmake --build --preset default --target pagevaneNGSvc pvstationdemo" >&2; exit 1; }
done
work=$(mktemp -d)
pid=
cleanup() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -TERM "$pid"; wait "$pid" || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

config=$("$bin/pvstationdemo" --dir "$work/demo" | sed -n 's/^config=//p')
[ -n "$config" ] || { echo "pvstationdemo gave no configuration folder" >&2; exit 1; }

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }

env -u NOTIFY_SOCKET PAGEVANE_CONFIG_DIR="$config" "$bin/pagevaneNGSvc" --foreground 2>"$work/stderr" &
pid=$!
# Past start-up and the first cycles (5 s, 15 s) before measuring.
sleep 20
kill -0 "$pid" 2>/dev/null || { echo "the daemon ended:" >&2; cat "$work/stderr" >&2; exit 1; }
cpu0=$(cpu_ticks "$pid")
rss0=$(rss_kib "$pid")
printf 'minute\trss_kib\n'
elapsed=0
while [ "$elapsed" -lt "$seconds" ]; do
    step=$(( seconds - elapsed < 60 ? seconds - elapsed : 60 ))
    sleep "$step"
    elapsed=$(( elapsed + step ))
    printf '%d\t%s\n' "$(( (elapsed + 59) / 60 ))" "$(rss_kib "$pid")"
done
cpu1=$(cpu_ticks "$pid")
rss1=$(rss_kib "$pid")
cycles=$(grep -c . "$config/svcevent.log" 2>/dev/null || echo 0)
awk -v c0="$cpu0" -v c1="$cpu1" -v hz="$ticks" -v s="$seconds" -v r0="$rss0" -v r1="$rss1" 'BEGIN {
    cpu = (c1 - c0) / hz
    printf "idle seconds\t%d\n", s
    printf "cpu seconds\t%.2f\t(ideal 0)\n", cpu
    printf "share of one core\t%.4f %%\t(goal < 0.1 %%)\n", 100 * cpu / s
    printf "resident KiB\t%d -> %d\t(growth %d KiB; ideal 0)\n", r0, r1, r1 - r0
}'
echo "service log lines: $cycles"
