#!/usr/bin/env bash
# The Debian package passes lintian with no error and no warning (informational tags are shown).
#   lintian.sh DEB
set -euo pipefail
lintian --info --display-info --fail-on error,warning "$1"
echo "lintian: no error and no warning in $(basename "$1")"
