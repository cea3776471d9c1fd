#!/usr/bin/env bash
# Builds the bench preset, generates the page corpus (deterministic, seed 1) and runs the
# barcode page benchmark on it. Extra arguments go to the benchmark program.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash tools/setup.sh
cmake --preset bench >/dev/null
cmake --build --preset bench -j2 --target pvpagegen bench_barcode_pages
corpus=build/bench/corpus
if [ ! -f "$corpus/truth.tsv" ]; then
  build/bench/bin/pvpagegen --out "$corpus" --seed 1 --pages 12
fi
build/bench/bin/bench_barcode_pages --corpus "$corpus" "$@"
