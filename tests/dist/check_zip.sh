#!/usr/bin/env bash
# The Windows release as a user gets it: the zip's name and files, each program's format (PE32,
# GUI or console subsystem, only Windows' own DLLs, manifest and version resource), one version
# everywhere (the zip's name, both version resources, the caption and About text of the window
# program, flvjoin's --version text and the read-me) and the licence.
#   check_zip.sh ZIP UNPACKED_FOLDER
set -euo pipefail
zip=$1 folder=$2
. "$(dirname "$0")/release_version.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }

name=qorvela-$version-win32
[ "$(basename "$zip")" = "$name.zip" ] || fail "the zip is named $(basename "$zip"), expected $name.zip"
expected=$(printf '%s\n' "$name/" "$name/LICENSE.txt" "$name/README.txt" "$name/flvjoin.exe" "$name/qorvela.exe" | LC_ALL=C sort)
listed=$(unzip -Z1 "$zip" | LC_ALL=C sort)
[ "$listed" = "$expected" ] || fail "the zip holds: $listed"
[ "$(basename "$folder")" = "$name" ] || fail "unpacked into $folder"

"$root/tests/pe/check_pe.sh" "$folder/qorvela.exe" i686 gui
"$root/tests/pe/check_pe.sh" "$folder/flvjoin.exe" i686 console

# The version resource: the numbers (VS_FIXEDFILEINFO after its signature: structure version,
# then file and product version, major and minor in one little-endian word) and the strings.
numbers=$(printf '\xbd\x04\xef\xfe\x00\x00\x01\x00'"\\x$(printf %02x "$minor")\\x00\\x$(printf %02x "$major")\\x00"'\x00\x00\x00\x00' | bytes_pattern)
for exe in qorvela flvjoin; do
  matches "$folder/$exe.exe" "$numbers" || fail "$exe.exe: the version resource does not give $version.0.0"
  for value in "FileVersion:$version.0.0" "ProductVersion:$version" "OriginalFilename:$exe.exe"; do
    key=${value%%:*} text=${value#*:}
    # The key, its padding to a 4-byte boundary, the value.
    pattern="$(printf '%s\0' "$key" | iconv -t UTF-16LE | bytes_pattern)(\\x00\\x00)?$(printf '%s\0' "$text" | iconv -t UTF-16LE | bytes_pattern)"
    matches "$folder/$exe.exe" "$pattern" || fail "$exe.exe: the version resource lacks $key $text"
  done
done

# The program's own texts, in code page 936.
contains "$folder/qorvela.exe" GBK "Qorvela视频合并器 V$version by Tulmo" || fail "qorvela.exe: no caption for V$version"
contains "$folder/qorvela.exe" GBK "Qorvela视频合并器 V$version by Tulmo"$'\r\n'"QQ:10000" \
  || fail "qorvela.exe: no About text for V$version"
contains "$folder/flvjoin.exe" GBK "flvjoin $version (Qorvela视频合并器 V$version)"$'\n' \
  || fail "flvjoin.exe: --version does not say $version"

# The read-me: Notepad's UTF-8 (a byte order mark) and Windows lines.
readme=$folder/README.txt
[ "$(head -c 3 "$readme" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "README.txt has no UTF-8 byte order mark"
[ "$(grep -c $'\r$' "$readme")" = "$(wc -l <"$readme")" ] || fail "README.txt has lines without CR LF"
grep -qF "Qorvela视频合并器 $version" "$readme" || fail "README.txt does not name version $version"
grep -qF "flvjoin --help" "$readme" || fail "README.txt does not point to flvjoin --help"
! grep -q '@[A-Z]*@' "$readme" || fail "README.txt has a placeholder left"
# The licence: the tree's own, in Windows lines.
licence=$folder/LICENSE.txt
[ "$(grep -c $'\r$' "$licence")" = "$(wc -l <"$licence")" ] || fail "LICENSE.txt has lines without CR LF"
tr -d '\r' <"$licence" | cmp -s - "$root/LICENSE" || fail "LICENSE.txt is not the tree's LICENSE"
echo "$zip: $name with qorvela.exe, flvjoin.exe, README.txt and LICENSE.txt, version $version throughout"
