#!/usr/bin/env bash
# Makes the Windows release: a zip holding one folder named like the zip, with the shipped i686
# qorvela.exe, flvjoin.exe, README.txt (CR LF lines, UTF-8 with a byte order mark, so Notepad
# shows the Chinese part on every Windows) and the licence, the tree's LICENSE as LICENSE.txt with
# CR LF lines (a name and lines Notepad opens). Files are dated the release day of the changelog,
# so the same programs give the same zip.
#   make_zip.sh OUT.zip VERSION QORVELA_EXE FLVJOIN_EXE
set -euo pipefail
if [ $# -ne 4 ]; then
  echo "usage: $0 OUT.zip VERSION QORVELA_EXE FLVJOIN_EXE" >&2
  exit 2
fi
out=$(realpath -m "$1") version=$2 qorvela=$3 flvjoin=$4
here=$(cd "$(dirname "$0")" && pwd)
name=$(basename "$out" .zip)
epoch=${SOURCE_DATE_EPOCH:-$(dpkg-parsechangelog -l "$here/debian/changelog" -S Timestamp)}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
folder=$work/$name
mkdir -p "$folder"
cp "$qorvela" "$folder/qorvela.exe"
cp "$flvjoin" "$folder/flvjoin.exe"
{ printf '\xef\xbb\xbf'; sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' "$here/README.txt"; } >"$folder/README.txt"
sed -e 's/$/\r/' "$here/../LICENSE" >"$folder/LICENSE.txt"
chmod 0755 "$folder"
chmod 0644 "$folder"/*
touch -d "@$epoch" "$folder" "$folder"/*

mkdir -p "$(dirname "$out")"
rm -f "$out.part"
# -X: no Unix owners or extra times, only what Windows reads; names in a fixed order.
(cd "$work" && TZ=UTC zip -X -9 -q "$out.part" "$name/" "$name/qorvela.exe" "$name/flvjoin.exe" "$name/README.txt" "$name/LICENSE.txt")
mv "$out.part" "$out"
echo "made $out"
