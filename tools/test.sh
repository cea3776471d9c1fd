#!/usr/bin/env bash
# Installs what is needed, builds the normal and the sanitizer build, and runs every
# test of both with CTest. Exit status is non-zero when any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)
status=0
# Unformatted code fails the run (the tests still run, so both verdicts are seen).
if ! bash tools/check_format.sh; then
  status=1
fi
for preset in default asan; do
  echo "=== build: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== test: $preset"
  # Each build runs with its own servers and scratch folders; see tests/support.
  if ! ctest --preset "$preset" -j "$jobs" "$@"; then
    status=1
  fi
done
exit $status
