#!/usr/bin/env bash
# The Debian package as a user gets it: its fields and files, then installed with dpkg into a
# scratch root that holds only the packages its Depends names (and theirs, taken from this
# system), and run there, in a chroot, on a real folder; finally purged.
#   deb_install.sh DEB
set -euo pipefail
deb=$(realpath "$1")
. "$(dirname "$0")/release_version.sh"
build=${QORVELA_BUILD_DIR:?}
work=$(mktemp -d "$build/deb-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
arch=$(dpkg --print-architecture)

# The package's name, fields and files.
[ "$(basename "$deb")" = "flvjoin_${version}_$arch.deb" ] || fail "the package is named $(basename "$deb")"
for field in Package:flvjoin "Version:$version" "Architecture:$arch" Section:video; do
  [ "$(dpkg-deb -f "$deb" "${field%%:*}")" = "${field#*:}" ] || fail "${field%%:*} is $(dpkg-deb -f "$deb" "${field%%:*}")"
done
depends=$(dpkg-deb -f "$deb" Depends)
grep -q 'libc6 (>= ' <<<"$depends" || fail "Depends lacks a versioned libc6: $depends"
grep -q 'libstdc++6 (>= ' <<<"$depends" || fail "Depends lacks a versioned libstdc++6: $depends"
files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | LC_ALL=C sort)
expected=$(printf '%s\n' ./usr/bin/flvjoin ./usr/share/doc/flvjoin/changelog.gz ./usr/share/doc/flvjoin/copyright \
  ./usr/share/man/man1/flvjoin.1.gz | LC_ALL=C sort)
[ "$files" = "$expected" ] || fail "the package holds: $files"

# The manual page, as man shows it: the synopsis, both joins and the other options, the exit
# codes and examples.
page=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/man/man1/flvjoin.1.gz | gzip -d \
  | MANWIDTH=100 man --warnings -l - 2>"$work/man-warnings" | col -b)
[ ! -s "$work/man-warnings" ] || fail "man warns: $(cat "$work/man-warnings")"
for text in SYNOPSIS "flvjoin [--timeline [--report=json] [--keep-repeats]] [--natural] folder" "flvjoin --mp4 [--report=json] [--keep-repeats] [--natural] folder" \
    "flvjoin --list [--natural] folder" "The byte join" \
    "The timeline join" MP4 "--keep-repeats" "--natural" "EXIT STATUS" EXAMPLES "flvjoin $version"; do
  grep -qF -- "$text" <<<"$page" || fail "the manual page lacks '$text'"
done

# The scratch root: merged /usr like this system's, the packages Depends needs and what they
# depend on in turn (their files and their entries in dpkg's database), and nothing else.
root=$work/root
admin=$root/var/lib/dpkg
mkdir -p "$root/usr/bin" "$root/usr/lib" "$root/usr/lib64" "$root/usr/sbin" "$root/srv" "$root/tmp" \
  "$admin/info" "$admin/updates" "$admin/triggers"
for d in bin lib lib64 sbin; do ln -s "usr/$d" "$root/$d"; done
touch "$admin/status" "$admin/available"
names() { sed 's/([^)]*)//g; s/|[^,]*//g; s/:any//g' | tr ',' '\n' | tr -d ' ' | grep -v '^$' || true; }
queue=$(names <<<"$depends")
seen=" "
while [ -n "$queue" ]; do
  pkg=$(head -1 <<<"$queue") queue=$(tail -n +2 <<<"$queue")
  case "$seen" in *" $pkg "*) continue ;; esac
  seen="$seen$pkg "
  # This system may hold the package for other architectures too (i386 for Wine): take ours.
  installed=$pkg:$arch
  dpkg-query -W "$installed" >/dev/null 2>&1 || installed=$pkg
  dpkg-query -s "$installed" >>"$admin/status" 2>/dev/null || fail "$pkg (needed by Depends) is not installed here"
  echo >>"$admin/status"
  for list in /var/lib/dpkg/info/"$pkg".list /var/lib/dpkg/info/"$pkg:$arch".list; do
    if [ -f "$list" ]; then cp "$list" "$admin/info/"; fi
  done
  # From / and with relative names: cp 9.1's --parents can fail on absolute ones.
  dpkg-query -L "$installed" | while read -r f; do
    if [ ! -d "$f" ] && { [ -f "$f" ] || [ -L "$f" ]; }; then printf '%s\0' "${f#/}"; fi
  done | (cd / && xargs -0 -r cp -a --parents -t "$root")
  queue=$(printf '%s\n%s\n' "$queue" "$(dpkg-query -W -f='${Depends},${Pre-Depends}\n' "$installed" | names)" | grep -v '^$' || true)
done
echo "scratch root with:$seen"

not_root=()
[ "$(id -u)" = 0 ] || not_root=(--force-not-root)
dpkg --root="$root" "${not_root[@]}" -i "$deb" || fail "dpkg could not install the package"
[ -x "$root/usr/bin/flvjoin" ] || fail "no /usr/bin/flvjoin after the install"
[ -f "$root/usr/share/man/man1/flvjoin.1.gz" ] || fail "no manual page after the install"
in_root() { if [ "$(id -u)" = 0 ]; then chroot "$root" "$@"; else unshare --map-root-user chroot "$root" "$@"; fi; }

# Run there, on a real folder.
mkdir -p "$root/srv/clips"
head -c 1500 /dev/urandom >"$root/srv/clips/seg2.flv"
head -c 700 /dev/urandom >"$root/srv/clips/SEG10.FLV"
head -c 300 /dev/urandom >"$root/srv/clips/notes.txt"
[ "$(in_root /usr/bin/flvjoin --version)" = "flvjoin $version (Qorvela视频合并器 V$version)" ] \
  || fail "--version printed '$(in_root /usr/bin/flvjoin --version)'"
[ "$(in_root /usr/bin/flvjoin --list /srv/clips)" = "$(printf '%s\n' /srv/clips/SEG10.FLV /srv/clips/seg2.flv)" ] \
  || fail "--list printed '$(in_root /usr/bin/flvjoin --list /srv/clips)'"
out=$(in_root /usr/bin/flvjoin /srv/clips 2>"$work/err") || fail "the join ended with $?: $(cat "$work/err")"
[ "$out" = /srv/clips/all.flv ] || fail "the join printed '$out'"
grep -qF "合并完成！" "$work/err" || fail "the join's messages lack the success text: $(cat "$work/err")"
{ cat "$root/srv/clips/SEG10.FLV"; tail -c +33 "$root/srv/clips/seg2.flv"; } | cmp - "$root/srv/clips/all.flv" \
  || fail "all.flv is not SEG10.FLV whole followed by seg2.flv from byte 33"
rc=0
in_root /usr/bin/flvjoin /srv/none 2>/dev/null || rc=$?
[ "$rc" = 2 ] || fail "a missing folder ended with $rc, expected 2"

# Purged: nothing of the package is left.
dpkg --root="$root" "${not_root[@]}" --purge flvjoin >/dev/null || fail "dpkg could not purge the package"
left=$(find "$root/usr" -path '*flvjoin*')
[ -z "$left" ] || fail "left after the purge: $left"
echo "$(basename "$deb"): installed into a scratch root, joined a folder there, purged cleanly"
