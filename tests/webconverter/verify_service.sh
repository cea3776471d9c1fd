#!/usr/bin/env bash
# Checks packaging/pngbridge.service: systemd-analyze verify passes (with ExecStart pointed
# at the built program, since the installed one is not there), and the unit keeps the
# settings the converter relies on.
set -euo pipefail
unit="$1"
program="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
sed "s|/usr/lib/pagevane/pngbridge|$program|" "$unit" >"$work/pngbridge.service"
systemd-analyze verify "$work/pngbridge.service"
for line in 'Type=notify' 'ExecReload=/bin/kill -HUP $MAINPID' 'User=pngbridge' 'NoNewPrivileges=yes' \
  'ProtectSystem=strict' 'LogsDirectory=PageVaneNG'; do
  grep -qxF "$line" "$unit" || { echo "missing: $line" >&2; exit 1; }
done
if grep -q '^ReadWritePaths=' "$unit"; then echo "writes more than its log folder" >&2; exit 1; fi
echo "pngbridge.service verified"
