#!/usr/bin/env bash
# Times TrueType subsets of 50 characters of DroidSansFallbackFull and of
# NanumGothic against pyftsubset --text keeping the same ten tables (best of
# RUNS runs each), then CMap parsing, lookups and code splitting.
#
#   bash bench/fonts/run_bench.sh [BUILD_DIR] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath -m "${1:-$root/build}")
runs=${2:-5}
cmake --build "$build" --target fonts_bench >/dev/null
bench=$build/bin/fonts_bench
work=$(mktemp -d /tmp/docseal-fontbench-XXXXXX)
trap 'rm -rf "$work"' EXIT

kept=cmap,cvt,fpgm,glyf,head,hhea,hmtx,loca,maxp,prep
# others FONT: the tables of FONT that the subset writer does not keep.
others() {
  /usr/bin/python3 - "$1" <<'PY'
import sys
from fontTools.ttLib import TTFont
keep = {"cmap", "cvt ", "fpgm", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "prep"}
print(",".join(t.strip() for t in TTFont(sys.argv[1]).keys() if t not in keep and t != "GlyphOrder"))
PY
}

run() {
  local font=$1 text=$2
  "$bench" SUBSET "$font" "$text" "$runs"
  local drop best=""
  drop=$(others "$font")
  for _ in $(seq "$runs"); do
    local t0 t1
    t0=$(date +%s.%N)
    pyftsubset "$font" --text="$text" --drop-tables+="$drop" --layout-features='' --notdef-outline \
      --output-file="$work/ref.ttf" 2>/dev/null
    t1=$(date +%s.%N)
    best=$(awk -v a="$t1" -v b="$t0" -v c="$best" 'BEGIN { d = (a - b) * 1000; if (c == "" || d < c + 0) print d; else print c }')
  done
  printf 'pyftsubset %s: %s bytes, best %.2f ms\n' "$font" "$(stat -c %s "$work/ref.ttf")" "$best"
}

han="的一是不了人我在有他这中大来上个国说们为子和你地出道也时年得就那要下以会家可里后小么心多天而能好都然没日于起还发成事只作当想看文"
hangul="한글대민국서울시청문서인증가나다라마바사아자차카타파하거너더러머버서어저처커터퍼허고노도로모보소오조초코토포호"
run /usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf "${han:0:50}"
run /usr/share/fonts/truetype/nanum/NanumGothic.ttf "${hangul:0:50}"
"$bench" CMAP
