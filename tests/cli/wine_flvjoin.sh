#!/usr/bin/env bash
# flvjoin.exe, the Windows console build, under Wine on a real folder (reached through drive Z:):
# the files it lists, the bytes it joins, its exit codes and its messages.
#   wine_flvjoin.sh FLVJOIN_EXE
set -euo pipefail
exe=$1
build=${QORVELA_BUILD_DIR:?}
session=$(cd "$(dirname "$0")/../wine" && pwd)/session.sh
work=$(mktemp -d "$build/cli-wine.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
windows_path() { local p=${1//\//\\}; echo "Z:$p"; }
unix_path() { local p=${1#Z:}; echo "${p//\\//}"; }
# Runs flvjoin.exe; sets rc, and out/err (stderr decoded from the console's code page 936).
run() {
  rc=0
  "$session" run64 "$exe" "$@" >"$work/out" 2>"$work/err.gbk" || rc=$?
  out=$(tr -d '\r' <"$work/out")
  err=$(iconv -f GBK -t UTF-8 <"$work/err.gbk")
}
expect_rc() { [ "$rc" = "$1" ] || fail "$2: exit code $rc, expected $1; stderr: $err"; }
expect_err() { grep -qF -- "$1" <<<"$err" || fail "$2: stderr lacks '$1': $err"; }

clips=$work/clips
mkdir -p "$clips/d.flv"
head -c 1500 /dev/urandom >"$clips/seg2.flv"
head -c 700 /dev/urandom >"$clips/SEG10.FLV"
head -c 300 /dev/urandom >"$clips/ab.flv"
head -c 300 /dev/urandom >"$clips/a_b.flv"
head -c 500 /dev/urandom >"$clips/.hidden.flv"
head -c 900 /dev/urandom >"$clips/e.txt"
head -c 900 /dev/urandom >"$clips/d.flv/inner.flv"

# The listed files: every *.flv whatever its letter case, the hidden one included, no folder.
run --list "$(windows_path "$clips")"
expect_rc 0 "--list"
listed_names=$(while read -r p; do basename "$(unix_path "$p")"; done <<<"$out" | sort)
[ "$listed_names" = "$(printf '%s\n' .hidden.flv SEG10.FLV a_b.flv ab.flv seg2.flv | sort)" ] \
  || fail "--list gave: $out"
[ ! -e "$clips/all.flv" ] || fail "--list wrote all.flv"

# The join: the listed files by the rules, in the listed order.
listed=$out
run "$(windows_path "$clips")"
expect_rc 0 "join"
[ "$out" = "$(windows_path "$clips")\\all.flv" ] || fail "join printed '$out'"
expect_err "[恭喜！] 合并完成！" "join"
first=1
while read -r p; do
  f=$(unix_path "$p")
  if [ $first = 1 ]; then cat "$f"; first=0; else tail -c +33 "$f"; fi
done <<<"$listed" >"$work/expected"
cmp "$work/expected" "$clips/all.flv" || fail "all.flv differs from the listed files joined by the rules"

# --natural: the Windows build's own order, whatever order Wine lists Z: in.
run --list --natural "$(windows_path "$clips")"
expect_rc 0 "--list --natural"
listed_names=$(while read -r p; do basename "$(unix_path "${p%  \[output: adds nothing\]}")"; done <<<"$out")
[ "$listed_names" = "$(printf '%s\n' .hidden.flv ab.flv all.flv a_b.flv seg2.flv SEG10.FLV)" ] \
  || fail "--list --natural gave: $out"
grep -qxF "$(windows_path "$clips")\\all.flv  [output: adds nothing]" <<<"$out" || fail "--list does not mark all.flv: $out"

# A folder given with a backslash at its end, as PowerShell completes it. Its all.flv of an earlier
# join is the output (--list marks it, it makes no seam, so the clean seam of c.flv gives no hint)
# and the printed path has one backslash before all.flv.
trailing=$work/trailing
mkdir -p "$trailing"
head -c 1500 /dev/urandom >"$trailing/b.flv"
# An FLV file whose first tag ends at byte 32, where the next one starts: the byte join's cut lands
# on a tag.
{ printf 'FLV\x01\x01\x00\x00\x00\x09\x00\x00\x00\x00\x12\x00\x00\x04\x00\x00\x00\x00\x00\x00\x00'
  printf '\x05\x05\x05\x05\x00\x00\x00\x0f\x09\x00\x00\x10\x00\x00\x00\x00\x00\x00\x00'
  head -c 1500 /dev/zero; } >"$trailing/c.flv"
run "$(windows_path "$trailing")"
expect_rc 0 "the first join of $trailing"
run --list --natural "$(windows_path "$trailing")\\"
expect_rc 0 "--list of a folder with a trailing backslash"
[ "$out" = "$(windows_path "$trailing")\\all.flv  [output: adds nothing]
$(windows_path "$trailing")\\b.flv
$(windows_path "$trailing")\\c.flv" ] || fail "--list of a folder with a trailing backslash gave: $out"
run --natural "$(windows_path "$trailing")\\"
expect_rc 0 "a join of a folder with a trailing backslash"
[ "$out" = "$(windows_path "$trailing")\\all.flv" ] || fail "a join of a folder with a trailing backslash printed '$out'"
! grep -qF -- "--timeline" <<<"$err" || fail "a join of a folder with a trailing backslash hints at a seam: $err"
{ cat "$trailing/b.flv"; tail -c +33 "$trailing/c.flv"; } | cmp - "$trailing/all.flv" \
  || fail "a join of a folder with a trailing backslash: all.flv is not b.flv whole and c.flv from byte 32"

# --timeline on segments that ffmpeg cut (each restarting at 0): the same bytes as the native
# build writes, every frame decodes, and ffmpeg finds nothing to warn about.
segments=$work/segments
mkdir -p "$segments"
ffmpeg -v error -f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=sample_rate=44100 -t 3 \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 5 -c:a aac -b:a 32k \
  -f segment -segment_times 1,2.2 -reset_timestamps 1 -segment_format flv "$segments/seg_%d.flv"
frames() {
  ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "$1" | awk '{ s += $1 } END { print s }'
}
expected=0
for f in "$segments"/seg_*.flv; do expected=$((expected + $(frames "$f"))); done
native=$build/flvjoin
if [ -x "$native" ]; then
  cp -r "$segments" "$work/native"
  "$native" --timeline "$work/native" >/dev/null 2>&1 || fail "the native flvjoin --timeline failed"
fi
run --timeline "$(windows_path "$segments")"
expect_rc 0 "--timeline"
[ "$out" = "$(windows_path "$segments")\\all.flv" ] || fail "--timeline printed '$out'"
[ "$(frames "$segments/all.flv")" = "$expected" ] || fail "--timeline: $(frames "$segments/all.flv") frames of $expected decode"
warnings=$(ffmpeg -v warning -i "$segments/all.flv" -f null - 2>&1) || fail "ffmpeg cannot read the --timeline join"
[ -z "$warnings" ] || fail "ffmpeg warns about the --timeline join: $warnings"
if [ -x "$native" ]; then
  cmp "$work/native/all.flv" "$segments/all.flv" || fail "--timeline wrote other bytes than the native build"
fi
# --mp4 on the same segments: the same bytes as the native build, every frame decodes, and the
# all.flv just written adds nothing, in a line of its own.
if [ -x "$native" ]; then
  "$native" --mp4 "$work/native" >/dev/null 2>&1 || fail "the native flvjoin --mp4 failed"
fi
run --mp4 "$(windows_path "$segments")"
expect_rc 0 "--mp4"
[ "$out" = "$(windows_path "$segments")\\all.mp4" ] || fail "--mp4 printed '$out'"
expect_err "all.flv: the all.flv of an earlier join: adds nothing" "--mp4 beside an all.flv"
[ "$(frames "$segments/all.mp4")" = "$expected" ] || fail "--mp4: $(frames "$segments/all.mp4") frames of $expected decode"
warnings=$(ffmpeg -v warning -i "$segments/all.mp4" -f null - 2>&1) || fail "ffmpeg cannot read the --mp4 join"
[ -z "$warnings" ] || fail "ffmpeg warns about the --mp4 join: $warnings"
if [ -x "$native" ]; then
  cmp "$work/native/all.mp4" "$segments/all.mp4" || fail "--mp4 wrote other bytes than the native build"
fi
# A file that is not FLV among them: refused by name, and the all.flv already there is left alone.
cp "$segments/all.flv" "$work/before.flv"
head -c 2000 /dev/urandom >"$segments/seg_9.flv"
run --timeline "$(windows_path "$segments")"
expect_rc 2 "--timeline with a file that is not FLV"
expect_err "seg_9.flv" "--timeline with a file that is not FLV"
cmp "$work/before.flv" "$segments/all.flv" || fail "--timeline changed all.flv though an input is not FLV"

# The ways out.
mkdir -p "$work/empty" "$work/small"
head -c 999 /dev/urandom >"$work/small/a.flv"
run "$(windows_path "$work/empty")"
expect_rc 2 "no *.flv file"
expect_err "请选择正确的文件路径！" "no *.flv file"
run "$(windows_path "$work/missing")"
expect_rc 2 "a missing folder"
run "$(windows_path "$work/small")"
expect_rc 1 "a result of 999 bytes"
expect_err "合并失败！" "a result of 999 bytes"
[ ! -e "$work/small/all.flv" ] || fail "the 999-byte all.flv was left"
run --bogus "$(windows_path "$clips")"
expect_rc 2 "an unknown option"
run --version
expect_rc 0 "--version"
grep -q '^flvjoin 1\.1' <<<"$out" || fail "--version printed '$out'"
echo "flvjoin.exe under Wine: all checks passed"
