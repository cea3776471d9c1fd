#!/usr/bin/env bash
# Pages stored per second by one storage cycle on SQLite and on a throw-away PostgreSQL
# server with fsync on, beside the physical limit (the same pages copied with fsync into two
# folders, source deleted) and the view conversion alone. Pages: pvpagegen, 300 dpi.
#   bash bench/store/run_store_cycle_bench.sh [build folder, default build/bench] [pages, default 40]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$here/build/bench}" && pwd)
count=${2:-40}
folder=$build/pgcyclebench
pages=$build/cyclebench-pages
trap 'bash "$here/tests/support/pg_fixture.sh" stop "$folder" >/dev/null' EXIT
rm -rf "$pages"
"$build/bin/pvpagegen" --out "$pages" --pages "$count" --dpi 300 --variants clean >/dev/null
PV_PG_FSYNC=on bash "$here/tests/support/pg_fixture.sh" start "$folder"
cd "$build"
PV_PG_PORT_FILE=$folder/port "$build/bin/store_cycle_bench" --pages "$pages" --count "$count" \
  --scanlib "$build/bin"
