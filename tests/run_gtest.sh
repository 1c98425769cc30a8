#!/usr/bin/env bash
# Runs a GoogleTest program (the command line given, e.g. through the Wine session) and passes its
# output on. A run that passed but skipped cases ends with exit code 77, which CTest reports as
# skipped (SKIP_RETURN_CODE); a failed run keeps its own exit code, skipped cases or not.
#   run_gtest.sh COMMAND [ARGS...]
set -uo pipefail
output=$(mktemp)
trap 'rm -f "$output"' EXIT
"$@" | tee "$output"
code=${PIPESTATUS[0]}
[ "$code" -eq 0 ] || exit "$code"
# GoogleTest's summary line; under Wine the lines end in CR LF.
if grep -Eq '^\[  SKIPPED \] [0-9]+ tests?, listed below:'$'\r''?$' "$output"; then
  echo "some cases were skipped (listed above): reported as skipped"
  exit 77
fi
exit 0
