#!/usr/bin/env bash
# Makes, once per build folder, a folder of 100 000 empty entries of which a tenth match *.flv
# (part000000.flv, part000001.txt, ...), on the Linux side: Wine creates files in a folder that
# large far too slowly (each new name is looked up in the whole folder), minutes against a second.
set -euo pipefail
dir=${QORVELA_BUILD_DIR:?}/wide-folder
[ -e "$dir.complete" ] && exit 0
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
seq -f '%06g' 0 99999 | awk '{ print "part" $0 (NR % 10 == 1 ? ".flv" : ".txt") }' | xargs touch
touch "$dir.complete"
