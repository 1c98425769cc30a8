#!/usr/bin/env bash
# The zip's flvjoin.exe, the i686 console program a user runs, under 32-bit Wine (through qemu's
# i386 emulation, so started once): it joins a folder reached through drive Z: and prints the
# result's path; all.flv holds the first file whole and the later ones from byte 33, in the
# folder's NTFS order.
#   wine_zip_flvjoin.sh FLVJOIN_EXE
set -euo pipefail
exe=$1
build=${QORVELA_BUILD_DIR:?}
session=$(cd "$(dirname "$0")/../wine" && pwd)/session.sh
work=$(mktemp -d "$build/zip-flvjoin.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

clips=$work/片段
mkdir -p "$clips"
head -c 1500 /dev/urandom >"$clips/seg2.flv"
head -c 700 /dev/urandom >"$clips/SEG10.FLV"
head -c 300 /dev/urandom >"$clips/notes.txt"
windows=Z:${clips//\//\\}

rc=0
"$session" run32 "$exe" "$windows" >"$work/out.gbk" 2>"$work/err.gbk" || rc=$?
# The console's code page is 936: both streams are GBK.
out=$(iconv -f GBK -t UTF-8 <"$work/out.gbk" | tr -d '\r' || true)
err=$(iconv -f GBK -t UTF-8 <"$work/err.gbk" || true)
[ "$rc" = 0 ] || fail "exit code $rc; stderr: $err"
[ "$out" = "$windows\\all.flv" ] || fail "printed '$out'"
grep -qF "合并完成！" <<<"$err" || fail "stderr lacks the success text: $err"
{ cat "$clips/SEG10.FLV"; tail -c +33 "$clips/seg2.flv"; } | cmp - "$clips/all.flv" \
  || fail "all.flv is not SEG10.FLV whole followed by seg2.flv from byte 33"
echo "the zip's flvjoin.exe joined $windows under 32-bit Wine"
