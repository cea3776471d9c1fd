#!/usr/bin/env bash
# Throw-away PostgreSQL server for the database tests.
#   pg_fixture.sh start <folder>   initdb + pg_ctl start on a free port of 127.0.0.1; the port
#                                  is written to <folder>/port
#   pg_fixture.sh stop <folder>    stops the server and removes the folder
# PV_PG_FSYNC=on keeps fsync on (benchmarks); tests run with fsync off.
# Only loopback TCP is served (no Unix socket), with trust authentication: the server lives
# in the build tree for the length of one test run. Run as root, the server runs as the
# `postgres` user, since initdb refuses to run as root.
set -euo pipefail

action=${1:?start or stop}
folder=${2:?folder}

pg_bin() {
    local dir
    for dir in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
        if [ -x "$dir/initdb" ] && [ -x "$dir/pg_ctl" ]; then echo "$dir"; return 0; fi
    done
    echo "pg_fixture: no PostgreSQL server binaries under /usr/lib/postgresql (run tools/setup.sh)" >&2
    return 1
}

as_owner() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

port_is_free() {
    ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

start() {
    local bin; bin=$(pg_bin)
    if [ -f "$folder/data/postmaster.pid" ]; then
        as_owner "$bin/pg_ctl" -D "$folder/data" -m immediate stop >/dev/null 2>&1 || true
    fi
    rm -rf "$folder"
    mkdir -p "$folder"
    if [ "$(id -u)" -eq 0 ]; then
        if ! id postgres >/dev/null 2>&1; then
            echo "pg_fixture: running as root but there is no postgres user (run tools/setup.sh)" >&2
            exit 1
        fi
        chown postgres:postgres "$folder"
    fi
    as_owner "$bin/initdb" -D "$folder/data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 --no-sync \
        >"$folder/initdb.log" 2>&1 || { cat "$folder/initdb.log" >&2; exit 1; }
    # Loopback only, trust only there.
    printf 'host all all 127.0.0.1/32 trust\n' | as_owner tee "$folder/data/pg_hba.conf" >/dev/null

    local attempt port durability="-c fsync=off -c synchronous_commit=off -c full_page_writes=off"
    if [ "${PV_PG_FSYNC:-off}" = "on" ]; then durability="-c fsync=on -c synchronous_commit=on"; fi
    for attempt in $(seq 1 20); do
        port=$(( 20000 + (RANDOM % 20000) ))
        port_is_free "$port" || continue
        if as_owner "$bin/pg_ctl" -D "$folder/data" -l "$folder/server.log" -w -t 60 \
            -o "-p $port -c listen_addresses=127.0.0.1 -c unix_socket_directories= $durability -c max_connections=100" \
            start >/dev/null 2>&1; then
            echo "$port" >"$folder/port.tmp"
            mv "$folder/port.tmp" "$folder/port"
            echo "pg_fixture: PostgreSQL on 127.0.0.1:$port ($folder)"
            return 0
        fi
    done
    echo "pg_fixture: PostgreSQL did not start; its log follows" >&2
    cat "$folder/server.log" >&2 || true
    exit 1
}

stop() {
    local bin; bin=$(pg_bin)
    if [ -f "$folder/data/postmaster.pid" ]; then
        as_owner "$bin/pg_ctl" -D "$folder/data" -m fast -w -t 60 stop >/dev/null 2>&1 \
            || as_owner "$bin/pg_ctl" -D "$folder/data" -m immediate stop >/dev/null 2>&1 || true
    fi
    rm -rf "$folder"
    echo "pg_fixture: stopped ($folder)"
}

case "$action" in
    start) start ;;
    stop) stop ;;
    *) echo "usage: pg_fixture.sh start|stop <folder>" >&2; exit 2 ;;
esac
