#!/usr/bin/env bash
# Makes the Debian package of flvjoin from a build of it (configured with the prefix /usr): what
# `cmake --install` puts there (the program and its manual page), the copyright file
# and the changelog; Depends is worked out from the program's libraries by dpkg-shlibdeps, the
# control file written by dpkg-gencontrol, as a Debian maintainer's tools do.
#   make_deb.sh OUT.deb VERSION BUILD_DIR
set -euo pipefail
if [ $# -ne 3 ]; then
  echo "usage: $0 OUT.deb VERSION BUILD_DIR" >&2
  exit 2
fi
out=$(realpath -m "$1") version=$2 build=$3
here=$(cd "$(dirname "$0")" && pwd)
package=flvjoin

# The changelog names each release; the version it gives the package must be the program's own.
changelog_version=$(dpkg-parsechangelog -l "$here/debian/changelog" -S Version)
if [ "$changelog_version" != "$version" ]; then
  echo "$0: packaging/debian/changelog's latest entry is $changelog_version, the program is $version:" \
       "add an entry for $version" >&2
  exit 1
fi
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(dpkg-parsechangelog -l "$here/debian/changelog" -S Timestamp)}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/$package
umask 022
DESTDIR=$stage cmake --install "$build" --component flvjoin >/dev/null
[ -x "$stage/usr/bin/flvjoin" ] || { echo "$0: $build does not install /usr/bin/flvjoin" >&2; exit 1; }
# As dh_strip does: no symbols, and not the compiler's notes either.
strip --remove-section=.comment --remove-section=.note "$stage/usr/bin/flvjoin"
gzip -9n "$stage/usr/share/man/man1/flvjoin.1"
doc=$stage/usr/share/doc/$package
install -d "$doc"
install -m 0644 "$here/debian/copyright" "$doc/copyright"
gzip -9n <"$here/debian/changelog" >"$doc/changelog.gz"
chmod 0644 "$doc/changelog.gz"

# dpkg-shlibdeps and dpkg-gencontrol read a source tree's debian/ folder.
mkdir -p "$work/debian" "$stage/DEBIAN"
cp "$here/debian/control" "$here/debian/changelog" "$work/debian/"
(
  cd "$work"
  dpkg-shlibdeps -Tdebian/substvars "$package/usr/bin/flvjoin"
  dpkg-gencontrol -p"$package" -P"$package" -Tdebian/substvars -fdebian/files
)
(cd "$stage" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum >DEBIAN/md5sums)
chmod 0644 "$stage/DEBIAN/md5sums"
find "$stage" -depth -newermt "@$SOURCE_DATE_EPOCH" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

mkdir -p "$(dirname "$out")"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$out.part" >/dev/null
mv "$out.part" "$out"
echo "made $out"
