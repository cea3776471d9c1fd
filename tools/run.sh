#!/usr/bin/env bash
# Installs what is needed, builds the scanning station PageVaneNG and starts it on a demo
# station: SQLite, every folder inside the demo, its own storage cycle, and SANE's test
# scanner when no scanner is attached.
#
#   bash tools/run.sh [--reset] [station options]
#
# The demo lives in PageVaneNG/demo/ in the user's data folder; it is made on the first run
# and kept afterwards (--reset starts afresh). With a display (DISPLAY or WAYLAND_DISPLAY)
# the station opens its window; without one it runs once as `PageVaneNG --batch --scan`:
# the files in the intake folder, then one batch from the scanner.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
cmake --preset default >/dev/null
# Only what the run needs (target pv_run), not the tests: `bash tools/test.sh` builds those.
cmake --build --preset default -j "$(nproc 2>/dev/null || echo 2)" --target pv_run

bin=build/default/bin
demo="${XDG_DATA_HOME:-$HOME/.local/share}/PageVaneNG/demo"
reset=()
station_args=()
for a in "$@"; do
  if [ "$a" = --reset ]; then reset=(--reset); else station_args+=("$a"); fi
done

declare -A made=()
while IFS='=' read -r key value; do
  made[$key]=$value
done < <("$bin/pvstationdemo" --dir "$demo" "${reset[@]}")
config=${made[config]} data=${made[data]} sane=${made[sane]} intake=${made[intake]}
if [ "${made[kept]}" = 1 ]; then
  echo "Using the demo station in $demo (bash tools/run.sh --reset starts afresh)."
else
  echo "Created the demo station in $demo."
fi

# Request-form pages with real barcodes for the fax/scan-to intake, once per demo.
if ! compgen -G "$intake*.tif" >/dev/null && [ ! -e "$demo/pages/truth.tsv" ]; then
  "$bin/pvpagegen" --out "$demo/pages" --seed 7 --pages 2 --dpi 300 --variants clean,skew1,upsidedown >/dev/null
  cp "$demo"/pages/*.tif "$intake"
  echo "Dropped $(ls "$demo"/pages/*.tif | wc -l) generated page files into the intake folder $intake."
  # The intake takes a file once it has been left alone for 2 s (its sender has finished).
  sleep 2
fi

export PAGEVANE_CONFIG_DIR="$config" XDG_DATA_HOME="$data"
# SANE's test scanner when no real one answers.
if ! command -v scanimage >/dev/null || ! scanimage -L 2>/dev/null | grep -q '^device'; then
  export SANE_CONFIG_DIR="$sane"
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$bin/PageVaneNG" "${station_args[@]}"
fi
echo "No display: running the station once without a window (PageVaneNG --batch --scan):"
echo "the files waiting in the intake folder, then one batch from the scanner."
status=0
"$bin/PageVaneNG" --batch --scan "${station_args[@]}" || status=$?
mapfile -t left < <(find "$intake" -maxdepth 1 ! -type d -printf '%f\n' | sort)
if [ "${#left[@]}" -gt 0 ]; then
  echo
  echo "Left in the intake folder $intake (each with its reason in a \"kept\" line above):"
  printf '  %s\n' "${left[@]}"
fi
exit "$status"
