#!/usr/bin/env bash
# One Wine session for the tests: a prefix inside the build tree, an Xvfb display and a persistent
# wineserver, in the code page 936 locale.
#   session.sh start            create the prefix if needed, start Xvfb and the wineserver
#   session.sh stop             stop the wineserver and Xvfb
#   session.sh run64 EXE ARGS   run a 64-bit Windows program in the session
#   session.sh run32 EXE ARGS   run a 32-bit Windows program (through qemu's i386 emulation)
#   session.sh env              print the session's environment as shell assignments
# The state lives in $QORVELA_BUILD_DIR (default: the current folder)/wine-session.
set -euo pipefail

build=${QORVELA_BUILD_DIR:-$PWD}
state=$build/wine-session
export WINEPREFIX=$build/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export LC_ALL=zh_CN.UTF-8
export WINE64=/usr/lib/wine/wine64
export WINE32=/usr/lib/wine/wine
export WINESERVER=/usr/lib/wine/wineserver
# qemu must leave the 32-bit address space to Wine.
export QEMU_RESERVED_VA=0xffff0000

display_file=$state/display
[ -f "$display_file" ] && export DISPLAY=":$(cat "$display_file")"

start() {
  mkdir -p "$state"
  if [ -f "$state/xvfb.pid" ] && kill -0 "$(cat "$state/xvfb.pid")" 2>/dev/null; then
    echo "session already running on $DISPLAY"
    return 0
  fi
  local n=90
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$state/xvfb.log" 2>&1 &
  echo $! >"$state/xvfb.pid"
  echo "$n" >"$display_file"
  export DISPLAY=":$n"
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "creating the Wine prefix $WINEPREFIX"
    "$WINE64" wineboot --init >/dev/null 2>&1 || true
    # Wine draws the window frames itself, as Windows does: there is no window manager on the
    # test display, and window rectangles then match Windows'.
    "$WINE64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true
  fi
  "$WINESERVER" -p 2>/dev/null || true
  "$WINE64" wineboot >/dev/null 2>&1 || true
  echo "session on $DISPLAY"
}

stop() {
  "$WINESERVER" -k 2>/dev/null || true
  "$WINESERVER" -w 2>/dev/null || true
  if [ -f "$state/xvfb.pid" ]; then
    kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true
    rm -f "$state/xvfb.pid" "$display_file"
  fi
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  run64) shift; exec "$WINE64" "$@" ;;
  run32) shift; exec "$WINE32" "$@" ;;
  env) for v in WINEPREFIX WINEDEBUG WINEDLLOVERRIDES LC_ALL DISPLAY WINE64 WINE32 WINESERVER QEMU_RESERVED_VA; do
         printf '%s=%q\n' "$v" "${!v:-}"; done ;;
  *) echo "usage: $0 start|stop|run64 EXE...|run32 EXE...|env" >&2; exit 2 ;;
esac
