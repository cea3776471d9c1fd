#!/usr/bin/env bash
# systemd-analyze verify on a copy of the storage service's unit whose ExecStart names the
# built daemon. Exit 77 (skipped) where systemd-analyze is missing.
set -euo pipefail
unit=${1:?unit file}
daemon=${2:?built pagevaneNGSvc}
if ! command -v systemd-analyze >/dev/null 2>&1; then
    echo "systemd-analyze is not installed (tools/setup.sh installs systemd): skipped"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed "s|^ExecStart=.*|ExecStart=$daemon|" "$unit" >"$work/PageVaneNGMediaSvc.service"
grep -q "^ExecStart=$daemon\$" "$work/PageVaneNGMediaSvc.service"
# verify reports problems on stderr; a unit it accepts gives none of ours.
out=$(cd "$work" && SYSTEMD_LOG_LEVEL=warning systemd-analyze verify --man=no "$work/PageVaneNGMediaSvc.service" 2>&1) || {
    echo "$out"
    exit 1
}
if echo "$out" | grep -F "PageVaneNGMediaSvc.service" >/dev/null; then
    echo "$out"
    exit 1
fi
echo "verified: $work/PageVaneNGMediaSvc.service"
