# Sourced by the release tests: `version` is the version texts/version.h gives ("1.1"), `major` and
# `minor` its numbers; `bytes_pattern` turns bytes on stdin into a pattern of \xHH escapes, and
# `matches FILE PATTERN` searches a binary file for one (perl: NUL and LF are bytes like others).
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
major=$(sed -n 's/^#define QORVELA_VERSION_MAJOR \([0-9]\+\)$/\1/p' "$root/texts/version.h")
minor=$(sed -n 's/^#define QORVELA_VERSION_MINOR \([0-9]\+\)$/\1/p' "$root/texts/version.h")
[ -n "$major" ] && [ -n "$minor" ] || { echo "no version in $root/texts/version.h" >&2; exit 1; }
version=$major.$minor
bytes_pattern() { od -An -v -tx1 | tr -s ' \n' '  ' | sed 's/ *\([0-9a-f][0-9a-f]\)/\\x\1/g; s/ *$//'; }
# contains FILE ENCODING TEXT: FILE holds TEXT (UTF-8 here) encoded as ENCODING.
matches() { PATTERN=$2 perl -0777 -ne 'BEGIN { $p = $ENV{PATTERN} } exit(/$p/ ? 0 : 1)' "$1"; }
contains() { matches "$1" "$(printf '%s' "$3" | iconv -f UTF-8 -t "$2" | bytes_pattern)"; }
