#!/usr/bin/env bash
# Installs what is needed, builds PageVane and starts its main job on the embedded
# default: SQLite, local folders under the configuration directory, and SANE's
# test scanner when no scanner is attached.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
cmake --preset default >/dev/null
# Only what the run needs (target pv_run), not the tests: `bash tools/test.sh` builds those.
cmake --build --preset default -j "$(nproc 2>/dev/null || echo 2)" --target pv_run

bin=build/default/bin
if [ -x "$bin/PageVaneNG" ]; then
  exec "$bin/PageVaneNG" "$@"
fi

# The scanning station is not built yet. Until it is, run what exists of the main job:
# make a few request-form pages with real barcodes and read them with our barcode engine.
demo="${XDG_DATA_HOME:-$HOME/.local/share}/PageVaneNG/demo"
echo
echo "The scanning station PageVaneNG is not built yet. Running what exists of its main job:"
echo "generating request-form pages in $demo and reading their barcodes with barprobe."
mkdir -p "$demo" && rm -f "$demo"/*.tif
"$bin/pvpagegen" --out "$demo" --seed 7 --pages 2 --dpi 300 --variants clean,skew1,upsidedown >/dev/null
for page in "$demo"/*.tif; do
  echo
  echo "== $(basename "$page")"
  "$bin/barprobe" --cli --symbologies code25,code39,codabar,code128 "$page"
done
echo
echo "Expected texts are in $demo/truth.tsv. Run the tests with: bash tools/test.sh"
