#!/usr/bin/env bash
# A remote scanner and a scan server sharing one PostgreSQL database: starts a throw-away
# PostgreSQL server (tests/support/pg_fixture.sh), creates the database with the creation
# scripts, gives the remote scanner R1 named pages, and runs storage cycles of both stations
# (pvstorecycle) until every image has arrived on the scan server S1, showing each cycle.
# Everything lives in a temporary folder that is removed at the end, server included.
#   bash tools/remotedemo.sh [build folder, default build/default] [pages, default 120]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build/default}" && pwd)
pages=${2:-120}
bin=$build/bin
for program in pvstorecycle pvpagegen; do
    [ -x "$bin/$program" ] || { echo "remotedemo: build $program first (cmake --build --preset default)" >&2; exit 1; }
done
# The imaging library built beside the programs (the build folder also holds test stand-ins).
scanlib=$bin
[ -e "$scanlib/libpvScanLib.so" ] || { echo "remotedemo: build pvScanLib first (cmake --build --preset default)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/pv-remotedemo.XXXXXXXX")
chmod 755 "$work"
cleanup() {
    bash "$here/tests/support/pg_fixture.sh" stop "$work/pg" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

echo "== starting a throw-away PostgreSQL server"
mkdir -p "$work/pg"
bash "$here/tests/support/pg_fixture.sh" start "$work/pg" >/dev/null
port=$(cat "$work/pg/port")
sql() { psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$port" -U postgres "$@"; }
sql -d postgres -c 'create database pvdemo' >/dev/null
for script in "$here"/store/sql/postgres/2015_*.sql; do
    sql -d pvdemo -f "$script" >/dev/null
done
echo "   127.0.0.1:$port, database pvdemo"

# One station: its configuration directory with the data link and the setup.
station() { # folder mode id
    mkdir -p "$1/Decoded" "$1/BKPImages" "$1/Store"
    printf '[PageVane data link]\nDriver=PostgreSQL\nHost=127.0.0.1\nPort=%s\nUser=postgres\nDatabase=pvdemo\nLockTimeout=5000\n' \
        "$port" > "$1/pagevane.udl"
    "$bin/pvstorecycle" --config "$1/" --new-setup "$2:$3"
}
station "$work/R1" REMOTE R1
station "$work/S1" SCANSERVER S1
echo "== remote scanner R1 ($work/R1) and scan server S1 ($work/S1)"

# Named pages (request number ~ document code) as the decoding leaves them.
"$bin/pvpagegen" --out "$work/gen" --pages "$pages" --dpi 200 --variants clean >/dev/null 2>&1
(cd "$work/gen" && tiffsplit ./*.tif page >/dev/null && rm -f a4_*.tif)
n=0
for page in "$work"/gen/page*.tif; do
    mv "$page" "$work/R1/Decoded/$((5000000 + n))~AR1.tif"
    n=$((n + 1))
    [ "$n" -lt "$pages" ] || break
done
echo "   $n pages in R1's Decoded folder"

count() { sql -d pvdemo -At -c "$1"; }
cycle=0
while :; do
    cycle=$((cycle + 1))
    "$bin/pvstorecycle" --config "$work/R1/" --scanlib "$scanlib" --settle 0 >/dev/null
    sent=$(count 'select count(*) from RemoteImage')
    "$bin/pvstorecycle" --config "$work/S1/" --scanlib "$scanlib" --settle 0 >/dev/null
    stored=$(count "select count(*) from ImageData where ScannerID = 'R1'")
    printf 'cycle %d: R1 stored %s, sent %s; S1 received %s, %s still waiting\n' "$cycle" \
        "$stored" "$sent" \
        "$(count 'select count(*) from ImageData where ViewTime is not null')" \
        "$(count 'select count(*) from RemoteImage')"
    # Done once every page is stored and none waits to be received.
    [ "$stored" -eq "$n" ] && [ "$(count 'select count(*) from ImageData where ViewTime is null')" -eq 0 ] && break
    [ "$cycle" -lt 20 ] || { echo "remotedemo: images did not arrive" >&2; exit 1; }
done
same=0
for copy in "$work"/R1/BKPImages/*~AR1.tif; do
    cmp -s "$copy" "$work/S1/BKPImages/$(basename "$copy")" && same=$((same + 1))
done
echo "== S1 holds $(find "$work/S1/Store" -name '*.tif' | wc -l) view copies; $same backup copies are R1's byte for byte"
find "$work/S1/Store" -name '*.tif' | sort | head -n 3 | sed 's/^/   /'
