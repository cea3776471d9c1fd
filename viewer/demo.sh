#!/usr/bin/env bash
# Starts the request viewer on a demo store: builds VistrelEX and the page generator, makes
# the store (viewer/make_demo_store.sh) in DIR (default /tmp/vistrel-demo) and runs the
# viewer with that store's settings until its window is closed. Show a request from
# another terminal of the same desktop session:
#
#   gdbus call --session --dest com.tolvek.VistrelEX --object-path /VistrelViewer \
#     --method com.tolvek.VistrelEX.IVistrelViewer.Search "<'1234567'>"
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-/tmp/vistrel-demo}
if [ ! -f build/default/build.ninja ]; then cmake --preset default >/dev/null; fi
cmake --build --preset default --target VistrelEX pvpagegen >/dev/null
bash viewer/make_demo_store.sh "$dir" build/default/bin/pvpagegen
export PAGEVANE_CONFIG_DIR="$(realpath "$dir")/config/"
exec build/default/bin/VistrelEX
