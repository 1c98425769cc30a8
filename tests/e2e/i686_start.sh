#!/usr/bin/env bash
# The shipped i686 program under 32-bit Wine (through qemu's i386 emulation). The x86_64 driver
# attaches to its window, checks the caption, lists a typed folder, merges it, joins segments past
# 4 GiB along their timeline and presses Esc; the program must then end with exit code 0.
#   i686_start.sh QORVELA_I686_EXE E2E_TESTS_EXE
# Runs inside the Wine session of tests/wine/session.sh (QORVELA_BUILD_DIR names it).
#
# A start is repeated only when the emulator itself failed under the program: qemu's own
# "uncaught target signal" line, or the program's Linux process killed by a signal instead of
# ending with the program's exit code. At most three starts, each logged. Any other failure (an
# assertion of the driver, a wrong exit code, a start that runs out of time) fails at once.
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
# for its messages, so a desktop that is closing is left to close first.
wait_for_closing_desktop() {
  for _ in $(seq 100); do
    pgrep -f 'explorer.exe /desktop' >/dev/null || break
    sleep 0.1
  done
}

log=$(mktemp)
program_log=$(mktemp)
trap 'rm -f "$log" "$program_log"' EXIT
# A start takes well under a minute; one still running after this long has hung, and fails.
start_seconds=${I686_START_SECONDS:-240}

# One start of the program with the driver attached; sets driver (the driver's exit code),
# code (the program's exit code as its Linux process ended: the low eight bits, so -1 reads 255;
# 128 + N when a signal ended the process) and emulator_failed.
run_once() {
  wait_for_closing_desktop
  "$session" run32 "$program_exe" 2>"$program_log" &
  local program=$!
  QORVELA_ATTACH=1 timeout -k 10 "$start_seconds" "$session" run64 "$tests_exe" \
    --gtest_filter='ShippedProgram.*' >"$log" 2>&1 &
  local watched=$! gone=
  # A driver whose program is gone would wait out its steps' timeouts for nothing.
  while kill -0 "$watched" 2>/dev/null; do
    if ! kill -0 "$program" 2>/dev/null; then
      gone=${gone:-$SECONDS}
      if [ $((SECONDS - gone)) -ge 15 ]; then
        echo "the program is gone; ending the driver" >&2
        kill "$watched" 2>/dev/null
      fi
    fi
    sleep 1
  done
  wait "$watched"
  driver=$?
  cat "$log"
  [ "$driver" -eq 124 ] && echo "the driver ran out of its $start_seconds s" >&2

  # After Esc the emulated program still has its closing steps to run.
  for _ in $(seq 300); do
    kill -0 "$program" 2>/dev/null || break
    [ "$driver" != 0 ] && break
    sleep 0.2
  done
  local ended_here=
  if kill -0 "$program" 2>/dev/null; then
    echo "the i686 program is still running; ending it" >&2
    kill "$program" 2>/dev/null
    ended_here=1
  fi
  wait "$program"
  code=$?
  grep -v '^$' "$program_log" >&2 || true
  emulator_failed=
  if grep -q 'uncaught target signal' "$program_log"; then
    emulator_failed="qemu: $(grep -m1 'uncaught target signal' "$program_log")"
  elif [ -z "$ended_here" ] && [ "$code" -gt 128 ] && [ "$code" -ne 255 ]; then
    emulator_failed="the program's process ended by signal $((code - 128))"
  fi
  echo "the i686 program ended with exit code $code"
}

for start in 1 2 3; do
  echo "start $start of the i686 program"
  begun=$SECONDS
  run_once
  echo "start $start took $((SECONDS - begun)) s"
  [ -z "$emulator_failed" ] && break
  echo "the emulator failed under the program ($emulator_failed)" >&2
done
[ -z "$emulator_failed" ] && [ "$driver" = 0 ] && [ "$code" -eq 0 ]
