#!/usr/bin/env bash
# Times "PageVaneCfg --create-database" on a fresh SQLite file and a fresh PostgreSQL database
# (the test server, fsync on) beside the same creation scripts run by the databases' own
# shells: sqlite3, and psql -X -v ON_ERROR_STOP=1 --single-transaction. The editor's run ends
# with its table, column and index check; "--check-database" is timed apart. Median of the
# passes, in milliseconds; every pass starts from a new database.
#   bash bench/configeditor/run_create_database_bench.sh [build folder, default build/default] [passes, default 7]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build/default}
passes=${2:-7}
cfg=$build/bin/PageVaneCfg
[ -x "$cfg" ] || cmake --build "$build" --target PageVaneCfg >/dev/null
work=$(mktemp -d)
folder=$work/pg
trap 'bash "$here/tests/support/pg_fixture.sh" stop "$folder" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
PV_PG_FSYNC=on bash "$here/tests/support/pg_fixture.sh" start "$folder" >/dev/null
port=$(cat "$folder/port")
export QT_QPA_PLATFORM=offscreen

now() { date +%s%N; }
ms() { echo $(( ($2 - $1) / 1000000 )); }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
psql_admin() { psql -X -q -h 127.0.0.1 -p "$port" -U postgres -d postgres -v ON_ERROR_STOP=1 -c "$1" >/dev/null; }

declare -A times
record() { times[$1]+="$2 "; }

for pass in $(seq 1 "$passes"); do
  # SQLite: the editor, then its check alone, then the sqlite3 shell on the same files.
  dir=$work/sqlite$pass/
  mkdir -p "$dir"
  printf '[PageVane data link]\r\nDriver=SQLite\r\nDatabase=pagevane.db\r\n' >"$dir/pagevane.udl"
  t0=$(now); PAGEVANE_CONFIG_DIR=$dir "$cfg" --create-database >/dev/null 2>&1; t1=$(now)
  record sqlite_editor "$(ms "$t0" "$t1")"
  t0=$(now); PAGEVANE_CONFIG_DIR=$dir "$cfg" --check-database >/dev/null 2>&1; t1=$(now)
  record sqlite_check "$(ms "$t0" "$t1")"
  t0=$(now)
  sqlite3 "$dir/peer.db" ".bail on" ".read $here/store/sql/sqlite/2015_01_tables.sql" \
    ".read $here/store/sql/sqlite/2015_02_indexes.sql" ".read $here/store/sql/sqlite/2015_03_codes.sql"
  t1=$(now)
  record sqlite_peer "$(ms "$t0" "$t1")"

  # PostgreSQL: a new database for each of the two runs.
  psql_admin "create database bench_cfg_$pass"
  psql_admin "create database bench_peer_$pass"
  dir=$work/pg$pass/
  mkdir -p "$dir"
  printf '[PageVane data link]\r\nDriver=PostgreSQL\r\nHost=127.0.0.1\r\nPort=%s\r\nDatabase=bench_cfg_%s\r\nUser=postgres\r\n' \
    "$port" "$pass" >"$dir/pagevane.udl"
  t0=$(now); PAGEVANE_CONFIG_DIR=$dir "$cfg" --create-database >/dev/null 2>&1; t1=$(now)
  record pg_editor "$(ms "$t0" "$t1")"
  t0=$(now); PAGEVANE_CONFIG_DIR=$dir "$cfg" --check-database >/dev/null 2>&1; t1=$(now)
  record pg_check "$(ms "$t0" "$t1")"
  t0=$(now)
  psql -X -q -h 127.0.0.1 -p "$port" -U postgres -d "bench_peer_$pass" -v ON_ERROR_STOP=1 --single-transaction \
    -f "$here/store/sql/postgres/2015_01_tables.sql" -f "$here/store/sql/postgres/2015_02_indexes.sql" \
    -f "$here/store/sql/postgres/2015_03_codes.sql" >/dev/null
  t1=$(now)
  record pg_peer "$(ms "$t0" "$t1")"
done

# The editor's exit status on the last databases, so that a failed run is never timed as a fast one.
PAGEVANE_CONFIG_DIR=$work/sqlite$passes/ "$cfg" --check-database >/dev/null
PAGEVANE_CONFIG_DIR=$work/pg$passes/ "$cfg" --check-database >/dev/null

printf '%-34s %10s\n' "median of $passes passes" "ms"
for key in sqlite_editor sqlite_check sqlite_peer pg_editor pg_check pg_peer; do
  printf '%-34s %10s\n' "$key" "$(tr ' ' '\n' <<<"${times[$key]}" | grep . | median)"
done
echo "sqlite_editor and pg_editor include the check (timed alone as *_check); goal: editor within 1.5x of the peer."
