#!/usr/bin/env bash
# Checks a built program file: PE32 (i686) or PE32+ (x86_64), GUI subsystem (console for flvjoin),
# terminal-server aware, imports only DLLs that ship with Windows (the C++ runtime is linked in),
# and carries its manifest, version and icon.
#   check_pe.sh EXE i686|x86_64 [gui|console]
set -euo pipefail
exe=$1 arch=$2 subsystem=${3:-gui}
case "$arch" in
  i686) objdump=i686-w64-mingw32-objdump format=pei-i386 ;;
  x86_64) objdump=x86_64-w64-mingw32-objdump format=pei-x86-64 ;;
  *) echo "unknown architecture $arch" >&2; exit 2 ;;
esac
fail() { echo "FAIL: $*" >&2; exit 1; }

headers=$("$objdump" -p "$exe")
grep -q "file format $format" <<<"$headers" || fail "not $format"
case "$subsystem" in
  gui) grep -Eq '^Subsystem[[:space:]]+00000002' <<<"$headers" || fail "not the Windows GUI subsystem" ;;
  console) grep -Eq '^Subsystem[[:space:]]+00000003' <<<"$headers" || fail "not the Windows console subsystem" ;;
  *) echo "unknown subsystem $subsystem" >&2; exit 2 ;;
esac
# Terminal-server aware: on a terminal server a program without the mark gets a Windows folder of
# its own user's, where no explorer.exe lies, and the reveal would find no file manager.
characteristics=$(sed -n 's/^DllCharacteristics[[:space:]]*//p' <<<"$headers")
[ -n "$characteristics" ] && (( 0x$characteristics & 0x8000 )) || fail "not marked terminal-server aware"

system_dlls='^(kernel32|user32|gdi32|comctl32|ole32|oleaut32|shell32|advapi32|msvcrt|comdlg32|shlwapi)\.dll$'
dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr 'A-Z' 'a-z' | sort -u)
[ -n "$dlls" ] || fail "no imports found"
while read -r dll; do
  grep -Eq "$system_dlls" <<<"$dll" || fail "imports $dll, which does not ship with Windows"
done <<<"$dlls"

grep -aq 'level="asInvoker"' "$exe" || fail "no asInvoker manifest"
# Resource strings are UTF-16: match "FileVersion" with a NUL after each letter.
grep -aqP 'F\x00i\x00l\x00e\x00V\x00e\x00r\x00s\x00i\x00o\x00n\x00' "$exe" || fail "no version resource"
"$objdump" -h "$exe" | grep -q '\.rsrc' || fail "no resource section"

echo "$exe: $format, $subsystem, imports: $(tr '\n' ' ' <<<"$dlls")"
