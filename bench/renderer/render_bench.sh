#!/usr/bin/env bash
# Times the renderer (pagetool render --time) beside pdftoppm on the renderer
# pages (bench/renderer/make_pages.py: vector, strokes, image, groups) at 150
# and 300 dpi, and on the 1,000,000-path page of bench/make_content.py at 72
# dpi. For each page prints pagetool's interpretation and rendering times
# (processor seconds, as pagetool --time measures them), its processor time
# (user + system, start-up included) and peak resident size, pdftoppm's
# processor time and peak resident size, and the ratio of the processor times.
# Each figure comes from the run with the least processor time of RUNS runs.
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

# measure COMMAND...: prints "CPU_S PEAK_MB" of the run with the least
# processor time of $runs runs and keeps its standard output in $work/best.out.
measure() {
  best "$@" | awk '{printf "%s %.1f\n", $1, $2 / 1024}'
}

# row PAGE DPI: one line of the table.
row() {
  local kind=$1 dpi=$2 ours ours_mb theirs theirs_mb split interp rend ratio
  read -r ours ours_mb < <(measure "$build/bin/pagetool" render "$work/$kind.pdf" "$work/out.ppm" --dpi "$dpi" --time)
  split=$(cat "$work/best.out")
  interp=$(echo "$split" | sed -n 's/.*interpret=\([0-9.]*\).*/\1/p')
  rend=$(echo "$split" | sed -n 's/.*render=\([0-9.]*\).*/\1/p')
  read -r theirs theirs_mb < <(measure pdftoppm -r "$dpi" -f 1 -l 1 -hide-annotations "$work/$kind.pdf" "$work/ref")
  ratio=$(awk "BEGIN{printf \"%.2f\", $ours / ($theirs > 0 ? $theirs : 0.001)}")
  printf "%-8s %4s %10s %10s %10s %10s %10s %10s %7s\n" \
    "$kind" "$dpi" "$interp" "$rend" "$ours" "$ours_mb" "$theirs" "$theirs_mb" "$ratio"
}

echo "load: $(cut -d' ' -f1-3 /proc/loadavg); best of $runs runs; times in s, sizes in MB"
printf "%-8s %4s %10s %10s %10s %10s %10s %10s %7s\n" \
  page dpi interpret render pagetool peak pdftoppm peak ratio
for kind in vector strokes image groups; do
  python3 "$root/bench/renderer/make_pages.py" "$work/$kind.pdf" "$kind"
  for dpi in 150 300; do
    row "$kind" "$dpi"
  done
done
python3 "$root/bench/make_content.py" "$work/paths.pdf" paths >/dev/null
row paths 72
