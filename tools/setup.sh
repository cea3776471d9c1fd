#!/usr/bin/env bash
# Installs every Debian package PageVane needs to build, test and run.
# Idempotent and non-interactive: packages already present are skipped, and
# `apt-get update` runs once, only when something is missing.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config git clang-14 libclang-rt-14-dev clang-format
  # test and benchmark frameworks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # Qt 6
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-psql
  # imaging
  libtiff-dev libtiff-tools libpng-dev libjpeg-dev
  # archives (libdeflate deflates the entries, libzip writes and reads the archives)
  libzip-dev libdeflate-dev zip unzip
  # crypto, systemd, OS adapters
  libssl-dev openssl libsystemd-dev systemd libacl1-dev acl libblkid-dev tzdata util-linux
  # file system images for the media label tests (mke2fs)
  e2fsprogs
  # accounts and logon (PAM), and the NSS/PAM stand-ins the account tests run under
  libpam0g-dev libpam-wrapper libnss-wrapper
  # barcodes: generator and peer decoders used by tests and benchmarks
  libzint-dev zint libzbar-dev zbar-tools libzxing-dev
  # a second symbol renderer (GNU barcode writes PostScript, ghostscript rasterises it), so
  # that the tests also read symbols whose widths come from someone else's rounding
  barcode ghostscript
  # peers used by imaging benchmarks
  libvips-dev libmagick++-dev
  # scanner, database server, session bus, web
  libsane-dev sane-utils postgresql postgresql-client postgresql-contrib dbus libcpp-httplib-dev
  # a browser for the web converter's page test, and the HTTP load generator of its benchmark
  chromium wrk
  # SQLite and PostgreSQL client headers (the database module reads declared column types
  # and whether a connection is inside a transaction)
  libsqlite3-dev libpq-dev
  # the SQLite shell, the peer of the configuration editor's creation benchmark
  sqlite3
  # desktop checks without a display: a virtual X server, Qt's X11 and offscreen platform
  # plugins, and a font for the windows' texts
  xvfb xauth qt6-qpa-plugins fonts-dejavu-core
  # the scan windows driven by key presses under the virtual X server, and its screen saved
  # as PNG (tools/screenshot.sh scan)
  xdotool x11-apps netpbm
  # the request viewer: Qt's TIFF reader, gdbus for the D-Bus tests and the README's call,
  # pdftoppm to check printed pages
  qt6-image-formats-plugins libglib2.0-bin poppler-utils
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  echo "setup: all ${#PACKAGES[@]} packages present"
  exit 0
fi

echo "setup: installing ${#missing[@]} packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
echo "setup: done"
