#!/usr/bin/env bash
# The run command: sets up what is missing, builds the program and starts its window under Wine.
# With a display ($DISPLAY) the window opens there. Without one it opens under Xvfb; a screenshot
# of the window is saved as a PNG, its path printed, and the window closed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}

if [ -z "${QORVELA_SET_UP:-}" ]; then
  "$root/scripts/setup.sh"
  # A locale that setup has just made is unknown to a shell started before it (bash warns when
  # LC_ALL names it): the rest runs in a new one.
  QORVELA_SET_UP=1 exec "$0" "$@"
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target win64 >/dev/null
exe=$build/win64/qorvela.exe
session=$root/tests/wine/session.sh
export QORVELA_BUILD_DIR=$build

if [ -n "${DISPLAY:-}" ]; then
  export WINEPREFIX=$build/wineprefix WINEDEBUG=-all LC_ALL=zh_CN.UTF-8
  [ -f "$WINEPREFIX/system.reg" ] || /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
  exec /usr/lib/wine/wine64 "$exe"
fi

"$session" start >/dev/null
eval "$("$session" env)"
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES LC_ALL DISPLAY
"$WINE64" "$exe" &
program=$!
geometry=
for _ in $(seq 100); do
  geometry=$(xwininfo -root -tree 2>/dev/null | grep 'Qorvela' | grep -o '[0-9]*x[0-9]*+[0-9]*+[0-9]*' | head -1) || true
  [ -n "$geometry" ] && break
  sleep 0.2
done
[ -n "$geometry" ] || { echo "the window did not appear" >&2; kill "$program"; exit 1; }
sleep 1  # let it paint
shot=$build/qorvela-window.png
import -window root -crop "$geometry" +repage "$shot"
"$WINE64" taskkill /im qorvela.exe >/dev/null 2>&1 || true
wait "$program" && code=0 || code=$?
"$session" stop
echo "$shot"
echo "window closed, exit code $code"
