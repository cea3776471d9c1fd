#!/usr/bin/env bash
# Images archived per second: the archiving step (rows on SQLite) signing on and off, beside
# a script that signs each file with `openssl cms -sign -md sha256 -nodetach` and packs the
# messages with `zip -9` into archives of 100, and beside `zip -9` alone. One run each on the
# same backup copies (pvpagegen pages). Wall seconds and processor seconds (user + system, all
# threads and child processes) are both given: on a shared machine the wall time also counts
# the time other work held the processors.
#   bash bench/store/run_archive_bench.sh [build folder, default build/bench] [images, default 1000]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$here/build/bench}" && pwd)
count=${2:-1000}
work=$(mktemp -d "$build/archive-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
pages=$build/archive-bench-pages
# pvpagegen writes one multi-page file; tiffsplit makes the single-page backup copies.
if [ "$(find "$pages" -name 'page*.tif' 2>/dev/null | wc -l)" -lt "$count" ]; then
    rm -rf "$pages"
    "$build/bin/pvpagegen" --out "$pages" --pages "$count" --dpi 200 --variants clean >/dev/null
    (cd "$pages" && tiffsplit ./*.tif page && rm -f a4_*.tif)
fi
mapfile -t files < <(find "$pages" -name 'page*.tif' | sort | head -n "$count")

# A signing certificate from a CA of this run.
ca=$work/ca
mkdir -p "$ca" "$work/store"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$ca/ca.key" \
    -out "$ca/ca.pem" -subj "/CN=Bench CA" -days 30 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$work/store/signer.key" \
    -out "$ca/signer.csr" -subj "/CN=Bench Signer/emailAddress=bench@lab.example.org" 2>/dev/null
printf 'extendedKeyUsage=emailProtection\nkeyUsage=digitalSignature\n' > "$ca/ext"
openssl x509 -req -in "$ca/signer.csr" -CA "$ca/ca.pem" -CAkey "$ca/ca.key" -set_serial 0x5A5A \
    -days 30 -extfile "$ca/ext" -out "$work/store/signer.pem" 2>/dev/null

(cd "$work" && "$build/bin/store_archive_bench" --pages "$pages" --count "$count" --store "$work/store" \
    --serial 5A5A --email bench@lab.example.org)

now() { date +%s.%N; }
# CPU: user and system seconds of this shell's finished children (the peers' processes); `times`
# runs in this shell itself, since a subshell counts only its own children.
cpu() {
    times > "$work/times"
    CPU=$(awk 'NR == 2 { for (i = 1; i <= 2; ++i) { split($i, t, /[ms]/); s += t[1] * 60 + t[2] } print s }' \
        "$work/times")
}
bytes=$(cat "${files[@]}" | wc -c)
report() { # name start end cpu-start cpu-end
    awk -v n="$1" -v a="$2" -v z="$3" -v p="$4" -v q="$5" -v c="$count" -v b="$bytes" \
        'BEGIN { s = z - a; printf "%-34s %10.1f %8.2f %8.2f %8.2f\n", n, c / s, b / 1e6 / s, s, q - p }'
}
# Peer 1: openssl cms -sign per file, zip -9 into archives of 100.
mkdir -p "$work/eml" "$work/zips1"
cpu
start=$(now) cpu0=$CPU
for f in "${files[@]}"; do
    openssl cms -sign -md sha256 -nodetach -signer "$work/store/signer.pem" -inkey "$work/store/signer.key" \
        -in "$f" -binary -out "$work/eml/$(basename "$f" .tif).eml"
done
(cd "$work/eml" && ls | split -l 100 - "$work/list." && for l in "$work"/list.*; do
    zip -9 -q "$work/zips1/$(basename "$l").zip" -@ < "$l"; done)
end=$(now)
cpu
report "openssl cms -sign + zip -9 (script)" "$start" "$end" "$cpu0" "$CPU"
# Peer 2: zip -9 alone, archives of 100.
mkdir -p "$work/zips2"
printf '%s\n' "${files[@]}" | split -l 100 - "$work/plain."
cpu
start=$(now) cpu0=$CPU
for l in "$work"/plain.*; do zip -9 -q -j "$work/zips2/$(basename "$l").zip" -@ < "$l"; done
end=$(now)
cpu
report "zip -9 alone" "$start" "$end" "$cpu0" "$CPU"
