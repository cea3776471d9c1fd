#!/usr/bin/env bash
# Builds the bench preset, generates the page corpus (deterministic, seed 1) and runs the
# barcode page benchmark on it. Extra arguments go to the benchmark program.
# PV_CORPUS_SEED=N uses another corpus of the same recipes (seed 2 is kept apart as the
# held-out corpus: it is only ever read to report, never to tune on). The "gnubarcode" pages
# are drawn by GNU barcode and ghostscript, which tools/setup.sh installs.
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
# A corpus written before a variant was added lacks its group: it is written again (the
# pages of the older variants come out the same).
complete=yes
if [ -f "$corpus/truth.tsv" ]; then
  for variant in $(build/bench/bin/pvpagegen --list-variants); do
    if ! cut -f4 "$corpus/truth.tsv" | grep -qx "$variant"; then complete=no; fi
  done
else
  complete=no
fi
if [ "$complete" = no ]; then
  build/bench/bin/pvpagegen --out "$corpus" --seed "$seed" --pages 12
fi
build/bench/bin/bench_barcode_pages --corpus "$corpus" "$@"
