#!/usr/bin/env bash
# Installs and enables the PageVaneNG storage service (run as root):
#   bash tools/install-service.sh [--prefix DIR] [--no-start]
#
# - builds pagevaneNGSvc and libpvScanLib.so (preset default) and installs both into
#   PREFIX/lib/pagevane/ (PREFIX /usr/local unless given), the one folder the service
#   loads the imaging library from;
# - creates the system user and group pagevane (systemd-sysusers, from
#   packaging/pagevane-sysusers.conf);
# - installs the unit /etc/systemd/system/PageVaneNGMediaSvc.service with ExecStart in that
#   folder, and, where systemd runs, enables and starts it and shows its status.
# The configuration directory is /var/lib/PageVaneNG/ (created by systemd, owned by
# pagevane, mode 0775): put pagevane.inf and pagevane.udl there. Station users who share it
# join the group: usermod -aG pagevane USER.
set -euo pipefail

prefix=/usr/local
start=1
while [ $# -gt 0 ]; do
    case "$1" in
        --prefix) prefix=${2:?--prefix needs a folder}; shift 2 ;;
        --no-start) start=0; shift ;;
        -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
        *) echo "install-service.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done
if [ "$(id -u)" -ne 0 ]; then
    echo "install-service.sh: run as root (sudo bash tools/install-service.sh)" >&2
    exit 1
fi
case "$prefix" in
    /*) ;;
    *) echo "install-service.sh: --prefix needs an absolute folder" >&2; exit 2 ;;
esac

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash tools/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target pagevaneNGSvc pvScanLib

libdir=$prefix/lib/pagevane
install -d -m 0755 "$libdir"
install -m 0755 build/default/bin/pagevaneNGSvc "$libdir/pagevaneNGSvc"
install -m 0755 build/default/bin/libpvScanLib.so "$libdir/libpvScanLib.so"

install -D -m 0644 packaging/pagevane-sysusers.conf /usr/lib/sysusers.d/pagevane.conf
systemd-sysusers /usr/lib/sysusers.d/pagevane.conf

unit=/etc/systemd/system/PageVaneNGMediaSvc.service
sed "s|^ExecStart=.*|ExecStart=$libdir/pagevaneNGSvc|" packaging/PageVaneNGMediaSvc.service >"$unit.tmp"
chmod 0644 "$unit.tmp"
mv "$unit.tmp" "$unit"
echo "installed: $libdir/pagevaneNGSvc, $libdir/libpvScanLib.so, $unit"

if [ ! -d /run/systemd/system ]; then
    echo "systemd is not running on this machine: the unit is installed, start it where systemd runs."
    exit 0
fi
systemctl daemon-reload
if [ "$start" -eq 1 ]; then
    systemctl enable --now PageVaneNGMediaSvc.service
    if [ ! -f /var/lib/PageVaneNG/pagevane.inf ]; then
        echo "No /var/lib/PageVaneNG/pagevane.inf yet: the service stops with status 78 until it is there;"
        echo "then: systemctl restart PageVaneNGMediaSvc"
    fi
    systemctl --no-pager status PageVaneNGMediaSvc.service || true
else
    systemctl enable PageVaneNGMediaSvc.service
fi
