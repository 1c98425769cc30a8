#!/usr/bin/env bash
# The shipped i686 program's test, started again and again, each time in a fresh Wine session
# (Xvfb and the wineserver started anew): how often the emulated program passes, and how long a
# start takes. Not part of the test command; run it after a build (ctest -R dist.zip unpacks the
# program it starts).
#   tests/e2e/i686_loop.sh [STARTS]        (default 20; BUILD_DIR chooses the build, default build/)
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${BUILD_DIR:-$root/build}" && pwd)
starts=${1:-20}
session=$root/tests/wine/session.sh
export QORVELA_BUILD_DIR=$build
program=$(ls -d "$build"/dist-unpacked/qorvela-*-win32/qorvela.exe 2>/dev/null | head -1)
driver=$build/win64/e2e_tests.exe
[ -f "$program" ] && [ -f "$driver" ] || { echo "build first: no $program or $driver" >&2; exit 2; }

logs=$build/i686-loop
mkdir -p "$logs"
passed=0 failed=0 times=()
for i in $(seq "$starts"); do
  "$session" stop >/dev/null 2>&1
  "$session" start >/dev/null
  begun=$SECONDS
  if "$root/tests/e2e/i686_start.sh" "$program" "$driver" >"$logs/$i.log" 2>&1; then
    result=passed; passed=$((passed + 1))
  else
    result=FAILED; failed=$((failed + 1))
  fi
  took=$((SECONDS - begun))
  times+=("$took")
  repeats=$(grep -c '^the emulator failed under the program' "$logs/$i.log")
  echo "run $i: $result in $took s ($repeats emulator failures; log $logs/$i.log)"
done
"$session" stop >/dev/null 2>&1
sorted=$(printf '%s\n' "${times[@]}" | sort -n)
echo "$passed passed, $failed failed"
echo "times: min $(echo "$sorted" | head -1) s, median $(echo "$sorted" | sed -n "$(( (starts + 1) / 2 ))p") s, max $(echo "$sorted" | tail -1) s"
[ "$failed" -eq 0 ]
