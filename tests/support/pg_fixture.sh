#!/usr/bin/env bash
# Throw-away PostgreSQL server for the database tests.
#   pg_fixture.sh start <folder>   initdb + pg_ctl start on a free port of 127.0.0.1; the port
#                                  is written to <folder>/port
#   pg_fixture.sh stop <folder>    stops the server, removes its files and <folder>
#   pg_fixture.sh halt <folder>    stops the server and keeps its files (a database that goes away)
#   pg_fixture.sh resume <folder>  starts a halted server again on its port
# PV_PG_FSYNC=on keeps fsync on (benchmarks); tests run with fsync off.
# Only loopback TCP is served (no Unix socket), with trust authentication, for the length of
# one test run.
#
# <folder> (in the build tree) holds only the port and, in <folder>/server_dir, the path of
# the server's own folder: its data, configuration and log live in a private folder (mode
# 0700) under the temporary folder, owned by the user who runs the server. Run as root,
# that is the `postgres` user, since initdb refuses to run as root; `postgres` may not be
# allowed through the folders above the checkout, so nothing of the server lives in the
# build tree and every command run as `postgres` starts in a folder it may enter.
# A server left behind by a killed run is stopped and its folder removed at the next start.
set -euo pipefail

action=${1:?start or stop}
folder=${2:?folder}
record=$folder/server_dir
prefix=pv-pgtest

pg_bin() {
    local dir
    for dir in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
        if [ -x "$dir/initdb" ] && [ -x "$dir/pg_ctl" ]; then echo "$dir"; return 0; fi
    done
    echo "pg_fixture: no PostgreSQL server binaries under /usr/lib/postgresql (run tools/setup.sh)" >&2
    return 1
}

as_root() { [ "$(id -u)" -eq 0 ]; }

# The user who owns and runs the server.
server_user() {
    if as_root; then echo postgres; else id -un; fi
}

# Runs a command as the server's user, from a working folder that user may enter.
as_owner() {
    if as_root; then
        (cd / && runuser -u postgres -- "$@")
    else
        (cd / && "$@")
    fi
}

port_is_free() {
    ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# A new private folder for the server, made by its user: under $TMPDIR when that user may
# use it, else under /tmp.
make_server_dir() {
    local base dir
    for base in "${TMPDIR:-/tmp}" /tmp; do
        if dir=$(as_owner mktemp -d "$base/$prefix.XXXXXXXX" 2>/dev/null); then
            echo "$dir"
            return 0
        fi
    done
    echo "pg_fixture: cannot make a private folder for the server under ${TMPDIR:-/tmp} or /tmp" >&2
    return 1
}

# The server folder recorded by an earlier start, when it is still there and is one of ours:
# a folder (not a link) named $prefix.* owned by the server's user. Anything else recorded
# there is left alone.
recorded_dir() {
    local dir
    [ -f "$record" ] || return 1
    dir=$(head -n 1 "$record")
    if ! [[ "$dir" =~ ^/([^/]+/)*$prefix\.[A-Za-z0-9]+$ ]] || [[ "$dir" == */../* ]]; then
        echo "pg_fixture: $record names no server folder of ours ('$dir'); left alone" >&2
        return 1
    fi
    [ -d "$dir" ] && [ ! -L "$dir" ] || return 1
    if [ "$(stat -c %U "$dir")" != "$(server_user)" ]; then
        echo "pg_fixture: $dir is not owned by $(server_user); left alone" >&2
        return 1
    fi
    echo "$dir"
}

# Stops the server whose data is in $2/data, if it runs, and removes $2.
stop_server() {
    local bin=$1 dir=$2
    if [ -f "$dir/data/postmaster.pid" ]; then
        as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop >/dev/null 2>&1 \
            || as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
}

# Stops the server of an earlier run of this build tree, if any, and removes its files.
clean_previous() {
    local bin=$1 dir
    if dir=$(recorded_dir); then
        stop_server "$bin" "$dir"
    fi
    # Older fixtures kept the server's data in the build tree itself.
    if [ -f "$folder/data/postmaster.pid" ]; then
        as_owner "$bin/pg_ctl" -D "$folder/data" -m immediate stop >/dev/null 2>&1 || true
    fi
    rm -rf "$folder"
}

start() {
    local bin; bin=$(pg_bin)
    if as_root && ! id postgres >/dev/null 2>&1; then
        echo "pg_fixture: running as root but there is no postgres user (run tools/setup.sh)" >&2
        exit 1
    fi
    clean_previous "$bin"
    mkdir -p "$folder"

    local dir; dir=$(make_server_dir)
    # Recorded first, so that a start killed from here on is cleaned by the next stop or start.
    echo "$dir" >"$record"
    fail() {
        echo "pg_fixture: $1; its log follows" >&2
        cat "$2" >&2 || true
        stop_server "$bin" "$dir"
        rm -f "$record"
        exit 1
    }

    as_owner "$bin/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 --no-sync \
        >"$dir/initdb.log" 2>&1 || fail "initdb failed" "$dir/initdb.log"
    # Loopback only, trust only there.
    printf 'host all all 127.0.0.1/32 trust\n' | as_owner tee "$dir/data/pg_hba.conf" >/dev/null

    local attempt port durability="-c fsync=off -c synchronous_commit=off -c full_page_writes=off"
    if [ "${PV_PG_FSYNC:-off}" = "on" ]; then durability="-c fsync=on -c synchronous_commit=on"; fi
    for attempt in $(seq 1 20); do
        port=$(( 20000 + (RANDOM % 20000) ))
        port_is_free "$port" || continue
        if as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
            -o "-p $port -c listen_addresses=127.0.0.1 -c unix_socket_directories= $durability -c max_connections=100" \
            start >/dev/null 2>&1; then
            echo "$port" >"$folder/port.tmp"
            mv "$folder/port.tmp" "$folder/port"
            echo "pg_fixture: PostgreSQL on 127.0.0.1:$port (server files in $dir, run by $(server_user))"
            return 0
        fi
    done
    fail "PostgreSQL did not start" "$dir/server.log"
}

stop() {
    local bin; bin=$(pg_bin)
    clean_previous "$bin"
    echo "pg_fixture: stopped ($folder)"
}

halt() {
    local bin dir; bin=$(pg_bin)
    dir=$(recorded_dir) || { echo "pg_fixture: no server recorded in $folder" >&2; exit 1; }
    as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop >/dev/null
}

resume() {
    local bin dir port; bin=$(pg_bin)
    dir=$(recorded_dir) || { echo "pg_fixture: no server recorded in $folder" >&2; exit 1; }
    port=$(cat "$folder/port")
    local durability="-c fsync=off -c synchronous_commit=off -c full_page_writes=off"
    as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
        -o "-p $port -c listen_addresses=127.0.0.1 -c unix_socket_directories= $durability -c max_connections=100" \
        start >/dev/null
}

case "$action" in
    start) start ;;
    stop) stop ;;
    halt) halt ;;
    resume) resume ;;
    *) echo "usage: pg_fixture.sh start|stop|halt|resume <folder>" >&2; exit 2 ;;
esac
