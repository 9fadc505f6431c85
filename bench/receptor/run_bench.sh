#!/usr/bin/env bash
# Runs the receptor pipeline on a generated terrain of at least N contour vertices
# (default 5,000,000) and prints the time of each step beside the time to merely
# read the terrain drawing's lines.
#
#   bash bench/receptor/run_bench.sh [BUILD_DIR] [N]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
n=${2:-5000000}
cmake --build "$build" --target rcpbound rcpgrid rcpmerge >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -O2 -std=c++17 -o "$work/make_topo" "$root/bench/receptor/make_topo.cpp"
g++ -O2 -std=c++17 -o "$work/read_lines" "$root/bench/receptor/read_lines.cpp"
mkdir "$work/run"
"$work/make_topo" "$work/run" "$n"
echo "topy.dxf: $(du -h "$work/run/topy.dxf" | cut -f1)"

seconds() {  # seconds() <command...>: wall time of one run, output discarded
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >/dev/null
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }'
}

cd "$work/run"
cat topy.dxf >/dev/null  # warm the page cache for every reader alike
read_t=$(seconds "$work/read_lines" topy.dxf)
wc_t=$(seconds wc -l topy.dxf)
bound_t=$(seconds "$build/bin/rcpbound")
grid_t=$(seconds "$build/bin/rcpgrid")
points=$(wc -l < topy.dxf_height)
receptors=$(wc -l < mid.txt_receptor)
merge_t=$(seconds "$build/bin/rcpmerge")
records=$(wc -l < receptor_input.dat)
total=$(awk -v a="$bound_t" -v b="$grid_t" -v c="$merge_t" 'BEGIN { printf "%.2f", a + b + c }')
ratio=$(awk -v t="$total" -v r="$read_t" 'BEGIN { printf "%.1f", (r > 0 ? t / r : 0) }')

printf "terrain points %s, receptors %s, records %s\n" "$points" "$receptors" "$records"
printf "%-34s %8s s\n" "read topy.dxf lines (getline)" "$read_t"
printf "%-34s %8s s\n" "count topy.dxf lines (wc -l)" "$wc_t"
printf "%-34s %8s s\n" "rcpbound" "$bound_t"
printf "%-34s %8s s\n" "rcpgrid" "$grid_t"
printf "%-34s %8s s\n" "rcpmerge" "$merge_t"
printf "%-34s %8s s  (%s x the bare read)\n" "whole pipeline" "$total" "$ratio"
