#!/usr/bin/env bash
# Builds the differential fuzz targets of tests/fuzz/ with clang's libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer in build-fuzz/, then runs all of them side by side, one
# process each, for SECONDS each (default 6), from the seed corpus in tests/fuzz/corpus/.
# Inputs that reach new code go to build-fuzz/corpus/<target>/, kept from run to run; a failing
# input is left as build-fuzz/findings/<target>/crash-*; each run's output is in
# build-fuzz/logs/<target>.log. Fails when any target finds a fault.
#
# Usage: tools/run-fuzz.sh [SECONDS]      a long run: tools/run-fuzz.sh 3600
# LITEDUMP_FUZZ_BUILD=DIR builds and runs in DIR instead (a long run beside the short ones).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-6}
out=${LITEDUMP_FUZZ_BUILD:-"$root/build-fuzz"}
targets=(utf8_check utf16_to_utf8 text_literal literal_room real_literal identifier)

cmake -S "$root" -B "$out" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLITEDUMP_FUZZ=ON >/dev/null
cmake --build "$out" -j "$(nproc 2>/dev/null || echo 2)" --target litedump_fuzz_targets

pids=()
for target in "${targets[@]}"; do
  mkdir -p "$out/corpus/$target" "$out/findings/$target" "$out/logs"
  # New inputs go to the first corpus folder, so the seeds in the repository stay as they are.
  "$out/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
    -artifact_prefix="$out/findings/$target/" "$out/corpus/$target" "$root/tests/fuzz/corpus/$target" \
    >"$out/logs/$target.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$out/logs/$target.log" | grep -o '[0-9]*$' || echo "?")
    echo "fuzz $target: passed, $runs runs in ${seconds} s"
  else
    echo "fuzz $target: FAILED ($out/logs/$target.log):" >&2
    grep -v '^INFO:\|^#' "$out/logs/$target.log" | head -n 30 >&2
    failed=1
  fi
done
exit "$failed"
