#!/usr/bin/env bash
# Glyph rendering and glyph-cache timings over one face of each kind:
#   bench/fontengine/run_bench.sh BUILD_DIR
set -euo pipefail
build=${1:-build}
cmake --build "$build" --target glyph_bench -j 3 >/dev/null
for face in /usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1 \
            /usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf \
            /usr/share/fonts/truetype/nanum/NanumGothic.ttf; do
  echo "== $face"
  "$build/bin/glyph_bench" "$face" 20000
done
