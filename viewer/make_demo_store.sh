#!/usr/bin/env bash
# Makes a demo image store for the request viewer until the station fills a real one:
# generated Group 4 pages (pvpagegen) stored under the names and subfolders the storage
# cycle gives them (pattern "****....", like setup record 5's default), and the viewer's
# settings file vistrel.inf naming that store.
#
#   bash viewer/make_demo_store.sh DIR [PVPAGEGEN]
#
# DIR gets store/ (the image store) and config/ (the configuration directory holding
# vistrel.inf: start the viewer with PAGEVANE_CONFIG_DIR=DIR/config/). Requests:
#   1234567  three pages (A, B and C documents of scanner 0123)
#   12345678 one page (a neighbour whose number starts with 1234567)
#   7654321  one page, also shown under 1234567 through an alias file
set -euo pipefail
dir=${1:?usage: bash viewer/make_demo_store.sh DIR [PVPAGEGEN]}
pagegen=${2:-$(dirname "$0")/../build/default/bin/pvpagegen}
mkdir -p "$dir"
dir=$(realpath "$dir")
store="$dir/store" config="$dir/config"
mkdir -p "$store" "$config"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$pagegen" --out "$work" --seed 11 --pages 5 --dpi 300 --variants clean >/dev/null 2>&1 ||
    { echo "demo store: $pagegen failed" >&2; exit 1; }
pages="$work/a4_300_clean.tif"

# The 10-digit stamp of a stored name: days since 1 January 2010 (bit 15 after noon), the
# seconds of the (half) day and a counter, in upper-case hexadecimal.
stamp() { # DAY HH:MM COUNTER
    local days secs
    days=$(( ( $(date -u -d "$1" +%s) - $(date -u -d 2010-01-01 +%s) ) / 86400 ))
    secs=$(( $(date -u -d "1970-01-01 $2" +%s) ))
    if [ "$secs" -ge 43200 ]; then days=$(( days | 0x8000 )); secs=$(( secs - 43200 )); fi
    printf '%04X%04X%02X' "$days" "$secs" "$3"
}

put() { # PAGE REQUEST DOCUMENT-LETTER DAY HH:MM COUNTER
    local name="$2~$3"0123"$(stamp "$4" "$5" "$6").tif"
    mkdir -p "$store/${2:0:4}"
    tiffcp -c g4 "$pages,$1" "$store/${2:0:4}/$name"
    touch -d "$4 $5" "$store/${2:0:4}/$name"
    echo "$name"
}

put 0 1234567 A 2026-12-01 09:15 1 >/dev/null
put 1 1234567 B 2026-12-01 14:30 2 >/dev/null
put 2 1234567 C 2026-12-02 08:05 3 >/dev/null
put 3 12345678 A 2026-12-02 10:00 4 >/dev/null
target=$(put 4 7654321 A 2026-12-03 11:45 5)
alias="$store/1234/1234567~Z0123$(stamp 2026-12-03 11:50 6).asa"
printf '%s\r\n' "$target" > "$alias"
touch -d "2026-12-03 11:50" "$alias"
# The picture shown for a request without stored files.
tiffcp -c g4 "$pages,0" "$store/noimage.tif"

printf 'Source Directory=%s/\r\nSubDirectory=****....\r\n' "$store" > "$config/vistrel.inf"
echo "demo store: $store"
echo "settings:   $config/vistrel.inf"
