#!/usr/bin/env bash
# The converter daemon under load beside the same conversion in-process.
#
# pngbridge (Workers=2) serves a 300-dpi A4 Group 4 page as PNG at 25 % over HTTP on
# 127.0.0.1 to `wrk -c32 -d30s --latency`; then GetImageAsPNG converts the same file
# in-process on 2 threads. Prints requests/s beside conversions/s, the latency
# percentiles, errors, and the daemon's peak RSS at 10 s and at 30 s.
# Goals: at least 90 % of the in-process rate, p99 under 4x the median, zero errors,
# flat memory. DURATION (seconds, 30 unless set) shortens a trial run.
set -euo pipefail
cd "$(dirname "$0")/../.."

duration="${DURATION:-30}"
bash tools/setup.sh >/dev/null
cmake --preset bench >/dev/null
cmake --build --preset bench -j2 --target pngbridge pvpagegen bench_png_inprocess pvScanLib >/dev/null
bin="$PWD/build/bench/bin"

work="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/store" "$work/log"
"$bin/pvpagegen" --out "$work/gen" --pages 1 --dpi 300 --variants clean >/dev/null
page="$work/store/1234567~A01.tif"
cp "$work/gen/a4_300_clean.tif" "$page"
printf 'ImageStore=%s\nlogdir=%s\nHttpPort=0\nWorkers=2\n' "$work/store" "$work/log" >"$work/config.txt"

"$bin/pngbridge" --foreground --config "$work/config.txt" >"$work/out.txt" 2>&1 &
pid=$!
port=""
for _ in $(seq 50); do
  port="$(sed -n 's|^pngbridge: listening on http://127.0.0.1:\([0-9]*\)$|\1|p' "$work/out.txt")"
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { cat "$work/out.txt"; exit 1; }
url="http://127.0.0.1:$port/getimage?filename=$page&scale=25"
curl -sf -o /dev/null "$url"

hwm() { awk '/^VmHWM/ {print $2}' "/proc/$pid/status"; }
rss() { awk '/^VmRSS/ {print $2}' "/proc/$pid/status"; }
rss_start="$(rss)"
wrk -t2 -c32 -d"${duration}s" --latency "$url" >"$work/wrk.txt" &
wrk_pid=$!
sleep $(( duration / 3 ))
hwm10="$(hwm)"; rss10="$(rss)"
wait "$wrk_pid"
hwm30="$(hwm)"; rss30="$(rss)"
kill -TERM "$pid"; wait "$pid" || true; pid=""

"$bin/bench_png_inprocess" "$page" 2 "$duration" 25 >"$work/inprocess.txt"

rps="$(awk '/^Requests\/sec:/ {print $2}' "$work/wrk.txt")"
cps="$(awk '/^conversions\/s/ {print $2}' "$work/inprocess.txt")"
lat() { awk -v p="$1" '$1 == p {print $2}' "$work/wrk.txt"; }
non2xx="$(awk '/Non-2xx or 3xx responses:/ {print $NF}' "$work/wrk.txt")"
sockerr="$(awk '/Socket errors:/ {sub(/.*Socket errors: /, ""); print}' "$work/wrk.txt")"
requests="$(awk '/requests in/ {print $1}' "$work/wrk.txt")"

echo "pngbridge, 300-dpi A4 Group 4 page as PNG at 25 %, Workers=2, wrk -c32 -d${duration}s"
echo
printf '| %-34s | %s |\n' "measure" "value"
printf '|%s|%s|\n' "------------------------------------" "------"
printf '| %-34s | %s |\n' "daemon requests/s" "$rps"
printf '| %-34s | %s |\n' "in-process conversions/s (2 threads)" "$cps"
printf '| %-34s | %s |\n' "ratio" "$(awk -v a="$rps" -v b="$cps" 'BEGIN {printf "%.1f %%", 100 * a / b}')"
printf '| %-34s | %s |\n' "requests" "$requests"
printf '| %-34s | %s |\n' "latency p50 / p90 / p99" "$(lat 50%) / $(lat 90%) / $(lat 99%)"
printf '| %-34s | %s |\n' "non-2xx responses" "${non2xx:-0}"
printf '| %-34s | %s |\n' "socket errors" "${sockerr:-none}"
printf '| %-34s | %s |\n' "RSS at start (KiB)" "$rss_start"
printf '| %-34s | %s |\n' "peak RSS at $(( duration / 3 )) s / ${duration} s (KiB)" "$hwm10 / $hwm30"
printf '| %-34s | %s |\n' "RSS at $(( duration / 3 )) s / ${duration} s (KiB)" "$rss10 / $rss30"
echo
cat "$work/wrk.txt"
