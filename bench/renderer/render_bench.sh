#!/usr/bin/env bash
# Times the renderer (pagetool render --time) beside pdftoppm on four pages
# (bench/renderer/make_pages.py: vector, strokes, image, groups) at 150 and
# 300 dpi. Prints pagetool's interpretation and rendering times, its total
# processor time and pdftoppm's, and their ratio (best of RUNS runs).
#
#   bash bench/renderer/render_bench.sh [BUILD_DIR] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath -m "${1:-$root/build}")
runs=${2:-3}
for tool in python3 pdftoppm; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is needed" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "bench: GNU time (/usr/bin/time) is needed" >&2; exit 1; }
[ -x "$build/bin/pagetool" ] || { echo "bench: build pagetool first ($build/bin/pagetool)" >&2; exit 1; }

work=$(mktemp -d /tmp/docseal-render-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

# shellcheck source=bench/best_time.sh
source "$root/bench/best_time.sh"

printf "%-8s %4s %10s %10s %10s %10s %7s\n" page dpi interpret render pagetool pdftoppm ratio
for kind in vector strokes image groups; do
  python3 "$root/bench/renderer/make_pages.py" "$work/$kind.pdf" "$kind"
  for dpi in 150 300; do
    ours=$(best "$build/bin/pagetool" render "$work/$kind.pdf" "$work/out.ppm" --dpi "$dpi" --time)
    split=$(cat "$work/best.out")
    interp=$(echo "$split" | sed -n 's/.*interpret=\([0-9.]*\).*/\1/p')
    rend=$(echo "$split" | sed -n 's/.*render=\([0-9.]*\).*/\1/p')
    theirs=$(best pdftoppm -r "$dpi" -f 1 -l 1 -hide-annotations "$work/$kind.pdf" "$work/ref")
    ratio=$(awk "BEGIN{printf \"%.2f\", $ours / ($theirs > 0 ? $theirs : 0.001)}")
    printf "%-8s %4s %10s %10s %10s %10s %7s\n" "$kind" "$dpi" "$interp" "$rend" "$ours" "$theirs" "$ratio"
  done
done
