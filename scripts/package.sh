#!/usr/bin/env bash
# The release command: sets up what is missing and makes what a user downloads, in build/dist/:
#   qorvela-<version>-win32.zip     the shipped i686 qorvela.exe, flvjoin.exe and a read-me
#   flvjoin_<version>_<arch>.deb    flvjoin for Debian and Ubuntu
# from the same build folder as the test command (BUILD_DIR, default build/), whose dist.* tests
# check them (scripts/test.sh -R dist).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target dist
ls -l "$build/dist"
