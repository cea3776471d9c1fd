#!/usr/bin/env bash
# Takes a screenshot of one of the desktop programs under a virtual X display (xvfb-run) and
# saves it as a PNG file, so the window can be looked at on a machine without a screen.
#
#   bash tools/screenshot.sh PROGRAM [OUT.png]
#
# PROGRAM is the program's name in build/default/bin:
#   barprobe   the barcode test window on a generated two-page TIFF (a Code 39 page and a
#              Codabar page), Code 39 and Codabar marked, document detection and the
#              comparison with the previous page on; saved once the check has ended.
#   VistrelEX  the request viewer's main window beside its image window showing request
#              1234567 of a demo store (viewer/make_demo_store.sh), on a private session bus.
#   PageVaneNG the scanning station's main window on a scratch demo station (pvstationdemo)
#              with a generated two-page batch as its last scan batch, one problem page and
#              two decoded pages; saved by the window itself after its first tick (20 s).
#   problems   the same station opened on its problem view ("--open-problems"): a problem
#              page with a sidecar listing two barcodes; saved after the first tick.
#   scan       the station's scan actions tried by key presses as an operator would, on a
#              scratch demo station with SANE's test scanner (two devices; the batch at
#              1200 dpi so that the progress can be seen): Set Interface, Set Size and
#              Scan, the progress, Cancel (the pages so far kept and decoded), the window
#              afterwards (scan-1-set-interface.png ... scan-5-after.png in the folder of
#              OUT.png; the dialogs also on their own as scan-N-window.png).
#   PageVaneCfg the configuration editor on a scratch demo station (pvstationdemo): its five
#              pages, one picture each (PageVaneCfg-1-scanning.png ... -5-database.png, the
#              Database page after its check) in the folder of OUT.png.
# The programs run with a scratch settings folder, so the user's own settings are untouched.
set -euo pipefail
cd "$(dirname "$0")/.."

program=${1:?usage: bash tools/screenshot.sh PROGRAM [OUT.png]}
out=${2:-build/screenshots/$program.png}
bin=build/default/bin
mkdir -p "$(dirname "$out")"
out=$(realpath "$out")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_CONFIG_HOME" && mkdir -m 700 -p "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
screen="-screen 0 1400x950x24"

case "$program" in
  barprobe)
    cmake --build --preset default --target barprobe pvpagegen >/dev/null
    "$bin/pvpagegen" --out "$work/pages" --seed 3 --pages 6 --dpi 200 --variants clean >/dev/null 2>&1
    # The first page whose first symbol is Code 39 and the first whose first is Codabar
    # (TIFF directories count from 0).
    pick() { awk -F'\t' -v s="$1" '!/^#/ && $7 == s { print $2 - 1; exit }' "$work/pages/truth.tsv"; }
    code39=$(pick Code39) codabar=$(pick Codabar)
    if [ -z "$code39" ] || [ -z "$codabar" ]; then
      echo "screenshot: the generated pages lack a Code 39 or a Codabar page" >&2
      exit 1
    fi
    tiffcp "$work/pages/a4_200_clean.tif,$code39,$codabar" "$work/two-pages.tif"
    xvfb-run -a -s "$screen" "$bin/barprobe" --symbologies code39,codabar --document-detection \
      --compare-previous --screenshot "$out" "$work/two-pages.tif"
    ;;
  VistrelEX)
    cmake --build --preset default --target VistrelEX pvpagegen >/dev/null
    bash viewer/make_demo_store.sh "$work/demo" "$bin/pvpagegen" >/dev/null
    export PAGEVANE_CONFIG_DIR="$work/demo/config/"
    xvfb-run -a -s "$screen" dbus-run-session -- "$bin/VistrelEX" --search 1234567 --screenshot "$out"
    ;;
  PageVaneNG|station)
    cmake --build --preset default --target pv_run >/dev/null
    out=${2:-$(dirname "$out")/station.png}
    out=$(realpath -m "$out")
    "$bin/pvstationdemo" --dir "$work/demo" >/dev/null
    config="$work/demo/config/"
    "$bin/pvpagegen" --out "$work/pages" --seed 7 --pages 2 --dpi 200 --variants clean >/dev/null 2>&1
    cp "$work/pages/a4_200_clean.tif" "$config/Scan/tkimageset.tif"
    tiffcp "$work/pages/a4_200_clean.tif,0" "$config/Problems/problem1.tif"
    for n in 1 2; do cp "$config/Problems/problem1.tif" "$config/Decoded/R$n~ADEMO.tif"; done
    PAGEVANE_CONFIG_DIR="$config" XDG_DATA_HOME="$work/demo/data" \
      xvfb-run -a -s "$screen" "$bin/PageVaneNG" --screenshot "$out"
    ;;
  problems)
    cmake --build --preset default --target pv_run >/dev/null
    "$bin/pvstationdemo" --dir "$work/demo" >/dev/null
    config="$work/demo/config/"
    "$bin/pvpagegen" --out "$work/pages" --seed 7 --pages 2 --dpi 200 --variants clean >/dev/null 2>&1
    cp "$work/pages/a4_200_clean.tif" "$config/Scan/tkimageset.tif"
    tiffcp "$work/pages/a4_200_clean.tif,0" "$config/Problems/20261214010203004.tif"
    printf '\r\n\r\n1234567:7654321:\r\n\r\n\r\n\r\n2 barcodes found\r\n\r\n' \
      >"$config/Problems/20261214010203004.scn"
    PAGEVANE_CONFIG_DIR="$config" XDG_DATA_HOME="$work/demo/data" \
      xvfb-run -a -s "$screen" "$bin/PageVaneNG" --open-problems --screenshot "$out"
    ;;
  scan)
    cmake --build --preset default --target pv_run >/dev/null
    folder=$(dirname "$out")
    "$bin/pvstationdemo" --dir "$work/demo" >/dev/null
    mkdir -p "$work/sane"
    echo test >"$work/sane/dll.conf"
    printf 'number_of_devices 2\ntest-picture Grid\n' >"$work/sane/test.conf"
    PAGEVANE_CONFIG_DIR="$work/demo/config/" XDG_DATA_HOME="$work/demo/data" SANE_CONFIG_DIR="$work/sane" \
      xvfb-run -a -s "$screen" bash tools/screenshot_scan.sh "$bin/PageVaneNG" "$folder"
    out="$folder/scan-*.png"
    ;;
  PageVaneCfg|configeditor)
    cmake --build --preset default --target PageVaneCfg pvstationdemo >/dev/null
    folder=$(dirname "$out")
    "$bin/pvstationdemo" --dir "$work/demo" >/dev/null
    PAGEVANE_CONFIG_DIR="$work/demo/config/" XDG_DATA_HOME="$work/demo/data" \
      xvfb-run -a -s "$screen" "$bin/PageVaneCfg" --screenshot "$folder"
    out="$folder/PageVaneCfg-*.png"
    ;;
  *)
    echo "screenshot: no case for program \"$program\" (known: barprobe, VistrelEX, PageVaneNG, problems, scan, PageVaneCfg)" >&2
    exit 2
    ;;
esac
echo "screenshot: $out"
