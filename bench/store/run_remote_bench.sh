#!/usr/bin/env bash
# Remote images sent into RemoteImage and received by a scan server, per second and MB/s,
# through SQLite and through a throw-away PostgreSQL server with fsync on, beside a plain
# copy of the same files flushed with fsync. Pages: pvpagegen's Group 4 pages split into
# single-page files (about 100 KB at 300 dpi). The copy and the exchanges are measured in turn,
# round after round, since the disk's rate drifts: each round's rows are set against that
# round's copy, and a last table gives the medians over the rounds.
#   bash bench/store/run_remote_bench.sh [build folder, default build/bench] [images, default 300]
#                                        [receiver's images per transaction, e.g. 1,20; default the cycle's]
#                                        [rounds, default 5]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$here/build/bench}" && pwd)
count=${2:-300}
batch=${3:-}
rounds=${4:-5}
folder=$build/pgremotebench
pages=$build/remote-bench-pages
trap 'bash "$here/tests/support/pg_fixture.sh" stop "$folder" >/dev/null' EXIT
if [ "$(find "$pages" -name 'page*.tif' 2>/dev/null | wc -l)" -lt "$count" ]; then
    rm -rf "$pages"
    "$build/bin/pvpagegen" --out "$pages" --pages "$count" --dpi 300 --variants clean >/dev/null
    (cd "$pages" && tiffsplit ./*.tif page && rm -f a4_*.tif)
fi
PV_PG_FSYNC=on bash "$here/tests/support/pg_fixture.sh" start "$folder"
cd "$build"
PV_PG_PORT_FILE=$folder/port "$build/bin/store_remote_bench" --pages "$pages" --count "$count" ${batch:+--batch "$batch"} \
  --rounds "$rounds" --scanlib "$build/bin"
