#!/usr/bin/env bash
# Runs platform_tests.exe in the Wine session with drive Q: mapped to an empty test folder.
set -euo pipefail
build=${QORVELA_BUILD_DIR:?}
drive=$build/drive-q
rm -rf "$drive" && mkdir -p "$drive"
ln -sfn "$drive" "$build/wineprefix/dosdevices/q:"
exec "$(dirname "$0")/../wine/session.sh" run64 "$@"
