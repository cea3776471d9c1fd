#!/usr/bin/env bash
# Installs what is needed, builds PageVane and starts its main job on the embedded
# default: SQLite, local folders under the configuration directory, and SANE's
# test scanner when no scanner is attached.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc 2>/dev/null || echo 2)"

bin=build/default/bin
if [ -x "$bin/PageVaneNG" ]; then
  exec "$bin/PageVaneNG" "$@"
fi

echo
echo "PageVane is being built in stages. The scanning station PageVaneNG does not exist yet;"
echo "what exists so far is built into build/default:"
ls -1 "$bin" 2>/dev/null | sed 's/^/  /' || true
find build/default -maxdepth 2 -name 'libpv_*.a' -printf '  %f\n' | sort
echo "Run the tests with: bash tools/test.sh"
