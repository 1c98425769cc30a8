#!/usr/bin/env bash
# Builds the fuzz targets with clang-14 and runs each for FUZZ_SECONDS (default 18: seven targets in
# the two minutes CI gave six at 21) from its seed corpus in tests/fuzz/corpus/<target>/. What a run finds new goes to the build folder's own
# corpus, never to the committed seeds; a failing input is saved there as crash-* / leak-* etc.
#   FUZZ_BUILD_DIR  build folder (default /tmp/qorvela-fuzz)
#   FUZZ_TARGETS    space-separated subset, e.g. "merge_model"
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${FUZZ_BUILD_DIR:-/tmp/qorvela-fuzz}
seconds=${FUZZ_SECONDS:-18}
targets=(${FUZZ_TARGETS:-folder_prefix collapse_backslash drop_rules merge_model flv_reader periodic_content mp4_writer})

cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build "$build" -j2 >/dev/null

status=0
for target in "${targets[@]}"; do
  found="$build/corpus/$target"
  mkdir -p "$found" "$build/artifacts"
  log="$build/$target.log"
  if "$build/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$target-" "$found" "$here/corpus/$target" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz $target: ${seconds}s, ${runs:-?} executions, nothing found"
  else
    echo "fuzz $target: FAILED, see $log and $build/artifacts/" >&2
    tail -n 40 "$log" >&2
    status=1
  fi
done
exit $status
