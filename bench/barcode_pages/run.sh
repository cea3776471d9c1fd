#!/usr/bin/env bash
# Builds the bench preset, generates the page corpus (deterministic, seed 1) and runs the
# barcode page benchmark on it. Extra arguments go to the benchmark program.
# PV_CORPUS_SEED=N uses another corpus of the same recipes (seed 2 is kept apart as the
# held-out corpus: it is only ever read to report, never to tune on).
set -euo pipefail
cd "$(dirname "$0")/../.."
bash tools/setup.sh
cmake --preset bench >/dev/null
cmake --build --preset bench -j2 --target pvpagegen bench_barcode_pages
seed="${PV_CORPUS_SEED:-1}"
case "$seed" in
  ''|*[!0-9]*) echo "run.sh: PV_CORPUS_SEED must be a number" >&2; exit 2 ;;
esac
corpus=build/bench/corpus
[ "$seed" = 1 ] || corpus="build/bench/corpus-seed$seed"
if [ ! -f "$corpus/truth.tsv" ]; then
  build/bench/bin/pvpagegen --out "$corpus" --seed "$seed" --pages 12
fi
build/bench/bin/bench_barcode_pages --corpus "$corpus" "$@"
