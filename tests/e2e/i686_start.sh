#!/usr/bin/env bash
# The shipped i686 program, started once under 32-bit Wine (through qemu's i386 emulation, about a
# minute per start). The x86_64 driver attaches to its window, checks the caption, lists a typed
# folder, merges it, joins segments past 4 GiB along their timeline and presses Esc; the program
# must then end with exit code 0.
#   i686_start.sh QORVELA_I686_EXE E2E_TESTS_EXE
# Runs inside the Wine session of tests/wine/session.sh (QORVELA_BUILD_DIR names it).
set -uo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 QORVELA_I686_EXE E2E_TESTS_EXE" >&2
  exit 2
fi
program_exe=$1
tests_exe=$2
session=$(cd "$(dirname "$0")/../wine" && pwd)/session.sh

# Wine's desktop (explorer.exe /desktop) closes a moment after the last program that used it
# ends. A program that starts while it closes can be left with a window that no longer wakes up
# for its messages: under qemu the program takes long enough to start to land in that moment when
# it follows another test at once. So a desktop that is closing is left to close first.
for _ in $(seq 100); do
  pgrep -f 'explorer.exe /desktop' >/dev/null || break
  sleep 0.1
done

# The Linux process that Wine runs the program in: it ends with the program's exit code (its low
# eight bits, so -1 reads 255).
"$session" run32 "$program_exe" &
program=$!

QORVELA_ATTACH=1 "$session" run64 "$tests_exe" --gtest_filter='ShippedProgram.*'
driver=$?

# After Esc the emulated program still has its closing steps to run.
for _ in $(seq 600); do
  kill -0 "$program" 2>/dev/null || break
  [ "$driver" -ne 0 ] && break
  sleep 0.2
done
if kill -0 "$program" 2>/dev/null; then
  echo "the i686 program is still running; ending it" >&2
  kill "$program" 2>/dev/null
  wait "$program" 2>/dev/null
  exit 1
fi
wait "$program"
code=$?
echo "the i686 program ended with exit code $code"
[ "$driver" -eq 0 ] && [ "$code" -eq 0 ]
