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
wait_for_closing_desktop() {
  for _ in $(seq 100); do
    pgrep -f 'explorer.exe /desktop' >/dev/null || break
    sleep 0.1
  done
}

# One start of the program with the driver attached to it; sets driver (the driver's exit code,
# or "stuck"), code (the program's exit code, 255 when it had to be ended) and leaves the
# driver's output in $log.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
marker="the program stopped answering"
# A start normally takes two minutes or less; one that takes this long is stuck.
attempt_seconds=${I686_ATTEMPT_SECONDS:-420}
run_once() {
  wait_for_closing_desktop
  # The Linux process that Wine runs the program in: it ends with the program's exit code (its
  # low eight bits, so -1 reads 255).
  "$session" run32 "$program_exe" &
  program=$!

  QORVELA_ATTACH=1 "$session" run64 "$tests_exe" --gtest_filter='ShippedProgram.*' >"$log" 2>&1 &
  local watched=$! started=$SECONDS marked=
  # When the emulated program stops, a question the driver then asks Wine about it has been
  # seen to wait for good as well, its timeout never coming: the driver is ended from here.
  while kill -0 "$watched" 2>/dev/null; do
    if [ -z "$marked" ] && grep -q "$marker" "$log"; then marked=$SECONDS; fi
    if { [ -n "$marked" ] && [ $((SECONDS - marked)) -ge 30 ]; } || [ $((SECONDS - started)) -ge "$attempt_seconds" ]; then
      echo "the driver is stuck; ending it" >&2
      kill -9 "$watched" 2>/dev/null
      break
    fi
    sleep 1
  done
  if wait "$watched"; then driver=0; else driver=$?; fi
  [ "$driver" -eq 137 ] && driver=stuck
  cat "$log"

  # After Esc the emulated program still has its closing steps to run.
  for _ in $(seq 600); do
    kill -0 "$program" 2>/dev/null || break
    [ "$driver" != 0 ] && break
    sleep 0.2
  done
  if kill -0 "$program" 2>/dev/null; then
    echo "the i686 program is still running; ending it" >&2
    kill "$program" 2>/dev/null
    wait "$program" 2>/dev/null
    code=255
    return
  fi
  wait "$program"
  code=$?
  echo "the i686 program ended with exit code $code"
}

run_once
# Under qemu the emulated program has now and then stopped at a random point, 0 CPU, its window
# never waking again (a click unanswered, a question that took no answer, a join that never
# began); the same steps pass on the x86_64 build every time. The driver says so when it sees it,
# or is stuck itself, and that start alone is repeated.
if [ "$driver" = stuck ] || { [ "$driver" != 0 ] && grep -q "$marker" "$log"; }; then
  echo "the emulated program stopped answering; starting it once more" >&2
  run_once
fi
[ "$driver" = 0 ] && [ "$code" -eq 0 ]
