#!/usr/bin/env bash
# Starts pngbridge in the foreground on a demo store: builds it, writes one generated
# 300-dpi A4 page into the store, and listens on http://127.0.0.1:8080 (PORT to change).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh >/dev/null
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc 2>/dev/null || echo 2)" --target pngbridge pvpagegen >/dev/null

demo="${XDG_DATA_HOME:-$HOME/.local/share}/PageVaneNG/pngbridge-demo"
mkdir -p "$demo/store" "$demo/log"
if [ ! -f "$demo/store/1234567~A01.tif" ]; then
  build/default/bin/pvpagegen --out "$demo/gen" --pages 1 --dpi 300 --variants clean >/dev/null
  cp "$demo/gen/a4_300_clean.tif" "$demo/store/1234567~A01.tif"
fi
cat >"$demo/config.txt" <<CONFIG
ImageStore=$demo/store
logdir=$demo/log
Address=127.0.0.1
HttpPort=${PORT:-8080}
Workers=2
CONFIG
echo "demo store: $demo/store   settings: $demo/config.txt   log: $demo/log"
echo "try: curl -o page.png 'http://127.0.0.1:${PORT:-8080}/getimage?filename=$demo/store/1234567~A01.tif&scale=25'"
exec build/default/bin/pngbridge --foreground --config "$demo/config.txt"
