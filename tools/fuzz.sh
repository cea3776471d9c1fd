#!/usr/bin/env bash
# Builds the `fuzz` preset (clang-14, libFuzzer, ASan+UBSan) and runs every fuzz target for
# SECONDS each (default 600). Not part of CI.
#
#   tools/fuzz.sh [SECONDS]
#
# Environment:
#   PV_FUZZ_JOBS     targets run at once (default 1)
#   PV_FUZZ_TARGETS  the targets to run, separated by blanks (default: all)
#   PV_FUZZ_OUT      working folder (default build/fuzz/runs): per target the inputs found
#                    (corpus/), the log (<target>.log) and any crash or failed check
#                    (crashes/<target>/)
#
# The seeds in fuzz/corpus/<target>/ (and tests/imaging/fuzz_corpus) are read, never written.
# A target that stops on a finding is reported at the end and the script fails; copy the
# input from crashes/<target>/ into the target's seed folder once the reader is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "usage: tools/fuzz.sh [SECONDS]" >&2
  exit 2
fi
jobs=${PV_FUZZ_JOBS:-1}
out=${PV_FUZZ_OUT:-build/fuzz/runs}

all_targets=(setup_fuzz problem_sidecar_fuzz profile_fuzz data_link_fuzz alias_rows_fuzz alias_file_fuzz document_store_fuzz free_date_fuzz service_log_fuzz
             viewer_settings_fuzz viewer_reference_fuzz web_request_fuzz security_code_fuzz
             bridge_config_fuzz imaging_fuzz barcode_row_fuzz)
read -r -a targets <<< "${PV_FUZZ_TARGETS:-${all_targets[*]}}"

cmake --preset fuzz > /dev/null
cmake --build --preset fuzz --target "${targets[@]}"

seeds_of() {
  case "$1" in
    imaging_fuzz) echo tests/imaging/fuzz_corpus ;;
    *) [ -d "fuzz/corpus/$1" ] && echo "fuzz/corpus/$1" || true ;;
  esac
}

run_one() {
  local target=$1
  local work="$out/corpus/$target" crashes="$out/crashes/$target"
  mkdir -p "$work" "$crashes"
  local seeds
  seeds=$(seeds_of "$target")
  if nice -n 19 "build/fuzz/bin/$target" \
      -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$crashes/" "$work" $seeds > "$out/$target.log" 2>&1; then
    echo "$target: clean after ${seconds}s ($(grep -o 'stat::number_of_executed_units: *[0-9]*' "$out/$target.log" | grep -o '[0-9]*$' || echo '?') runs)"
  else
    echo "$target: FINDING, see $out/$target.log and $crashes/"
    touch "$out/failed/$target"
  fi
}

rm -rf "$out/failed"
mkdir -p "$out/failed"
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  run_one "$target" &
done
wait
if [ -n "$(ls -A "$out/failed")" ]; then
  echo "findings: $(ls "$out/failed" | tr '\n' ' ')" >&2
  exit 1
fi
