#!/usr/bin/env bash
# Measures the request viewer on one request of 100 stored 300-dpi A4 Group 4 pages:
#   - warm rows (bench_viewer): a Search through the bus daemon to the first paint of the
#     first page, beside a QImage load and paint of the same file at the same scale in a
#     widget of the same size; offscreen and under Xvfb;
#   - a cold row: a gdbus Search to a bus where the viewer is not running yet, until its
#     reply (activation, start, settings, listing, first page loaded and laid out; the
#     paint follows in the same event-loop turn).
# Extra arguments go to bench_viewer (for example --benchmark_repetitions=50).
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset bench >/dev/null
cmake --build --preset bench --target bench_viewer VistrelEX >/dev/null
bin=build/bench/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <servicedir>$(realpath build/bench/dbus-services)</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
export XDG_CONFIG_HOME="$work/config-home" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_CONFIG_HOME" && mkdir -m 700 -p "$XDG_RUNTIME_DIR"

echo "== warm, offscreen"
QT_QPA_PLATFORM=offscreen dbus-run-session --config-file="$work/session.conf" -- "$bin/bench_viewer" "$@" 2> >(grep -v "does not support" >&2)
echo "== warm, Xvfb"
(unset QT_QPA_PLATFORM; xvfb-run -a -s "-screen 0 1400x1000x24" \
  dbus-run-session --config-file="$work/session.conf" -- "$bin/bench_viewer" "$@" 2> >(grep -v "does not support" >&2))

echo "== cold: activation to Search reply (ms), offscreen"
"$bin/bench_viewer" --make-store "$work/store" >/dev/null
export PAGEVANE_CONFIG_DIR="$work/store/config/" QT_QPA_PLATFORM=offscreen
times=()
for i in $(seq 1 ${COLD_RUNS:-5}); do
  t=$(dbus-run-session --config-file="$work/session.conf" -- bash -c '
    start=$(date +%s%N)
    gdbus call --session --dest com.tolvek.VistrelEX --object-path /VistrelViewer \
      --method com.tolvek.VistrelEX.IVistrelViewer.Search "<'"'"'1234567'"'"'>" >/dev/null
    end=$(date +%s%N)
    pid=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.GetConnectionUnixProcessID com.tolvek.VistrelEX | awk '{ print $2 }' | tr -dc 0-9)
    kill "$pid"
    echo $(( (end - start) / 1000 ))' 2>/dev/null)
  times+=("$t")
done
printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END {
  m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
  p = v[int(0.95 * NR) < 1 ? 1 : (int(0.95 * NR) > NR ? NR : int(0.95 * NR) + (0.95 * NR > int(0.95 * NR)))]
  printf "cold runs %d  median %.1f ms  p95 %.1f ms\n", NR, m / 1000, p / 1000 }'
