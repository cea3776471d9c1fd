#!/usr/bin/env bash
# Measures storing images (ImageData row + ImageEvents row, one transaction each) on SQLite
# and on a throw-away PostgreSQL server with fsync on, so both commit durably.
#   bash bench/store/run_store_insert_bench.sh [build folder, default build/bench]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build/bench}
folder=$build/pgbench
trap 'bash "$here/tests/support/pg_fixture.sh" stop "$folder" >/dev/null' EXIT
PV_PG_FSYNC=on bash "$here/tests/support/pg_fixture.sh" start "$folder"
PV_PG_PORT_FILE=$folder/port "$build/bin/store_insert_bench" --benchmark_min_time=3
