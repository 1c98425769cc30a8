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
