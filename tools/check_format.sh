#!/usr/bin/env bash
# Fails when a tracked C or C++ file is not formatted as .clang-format says.
# Fix with: git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format -i
set -euo pipefail
cd "$(dirname "$0")/.."

CLANG_FORMAT=${CLANG_FORMAT:-clang-format}
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c' '*.hpp' 2>/dev/null || find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print)
if [ "${#files[@]}" -eq 0 ]; then
  echo "format: no source files found" >&2
  exit 1
fi
if ! "$CLANG_FORMAT" --dry-run --Werror "${files[@]}"; then
  echo "format: the files above are not formatted; run: git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format -i" >&2
  exit 1
fi
echo "format: ${#files[@]} files formatted"
