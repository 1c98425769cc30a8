#!/usr/bin/env bash
# Regenerates res/qorvela.ico: a film-strip picture in 16, 24, 32, 48 and 256 pixels.
set -euo pipefail
cd "$(dirname "$0")"
/usr/bin/convert -size 256x256 xc:none \
  -fill '#3a2a8c' -draw 'roundrectangle 8,8 247,247 40,40' \
  -fill '#9000ff' -draw 'rectangle 40,64 215,191' \
  -fill white -draw 'polygon 104,88 104,168 172,128' \
  -fill '#ffffff' -draw 'rectangle 24,40 36,52 rectangle 24,204 36,216 rectangle 219,40 231,52 rectangle 219,204 231,216' \
  -define icon:auto-resize=256,48,32,24,16 qorvela.ico
