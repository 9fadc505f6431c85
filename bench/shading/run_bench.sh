#!/usr/bin/env bash
# Builds and runs the shading benchmark (full-page axial, radial, Coons-patch
# and 100,352-triangle shadings loaded and drawn at 300 dpi), then times
# poppler's pdftoppm -r 300 on the same pages. Processor times, best of RUNS.
#
#   bash bench/shading/run_bench.sh [BUILD_DIR] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath -m "${1:-$root/build}")
runs=${2:-3}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target bench_shading >/dev/null
command -v pdftoppm >/dev/null || { echo "bench: pdftoppm is needed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "bench: GNU time (/usr/bin/time) is needed" >&2; exit 1; }

work=$(mktemp -d /tmp/docseal-shading-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
"$build/bin/bench_shading" "$work" "$runs"

echo
printf '%-10s %16s\n' case "pdftoppm -r 300 ms"
for name in axial radial coons triangles; do
  best=""
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "%U %S" -o "$work/time" pdftoppm -r 300 "$work/$name.pdf" "$work/out" 2>/dev/null
    t=$(awk '{print ($1 + $2) * 1000}' "$work/time")
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  printf '%-10s %16.0f\n' "$name" "$best"
done
