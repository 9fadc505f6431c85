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

# measure <name> <command...>: runs the command once (output discarded) and prints
# its wall time and its CPU time (user + system), which a busy machine disturbs less.
measure() {
  local name=$1 t
  shift
  t=$( { TIMEFORMAT='%R %U %S'; time "$@" >/dev/null 2>&1; } 2>&1 )
  set -- $t
  wall=$1
  cpu=$(awk -v u="$2" -v s="$3" 'BEGIN { printf "%.2f", u + s }')
  printf "%-34s %8s s wall %8s s cpu\n" "$name" "$wall" "$cpu" >>"$work/report"
  eval "${name//[^a-z]/}_wall=$wall; ${name//[^a-z]/}_cpu=$cpu"
}

cd "$work/run"
cat topy.dxf >/dev/null  # warm the page cache for every reader alike
: >"$work/report"
measure "read lines" "$work/read_lines" topy.dxf
measure "wc lines" wc -l topy.dxf
measure "rcpbound" "$build/bin/rcpbound"
measure "rcpgrid" "$build/bin/rcpgrid"
points=$(wc -l < topy.dxf_height)
receptors=$(wc -l < mid.txt_receptor)
measure "rcpmerge" "$build/bin/rcpmerge"
records=$(wc -l < receptor_input.dat)

printf "terrain points %s, receptors %s, records %s\n" "$points" "$receptors" "$records"
printf "(read lines: getline over topy.dxf; wc lines: wc -l over it)\n"
cat "$work/report"
awk -v a="$rcpbound_wall" -v b="$rcpgrid_wall" -v c="$rcpmerge_wall" -v r="$readlines_wall" \
    -v ca="$rcpbound_cpu" -v cb="$rcpgrid_cpu" -v cc="$rcpmerge_cpu" -v cr="$readlines_cpu" \
    'BEGIN { printf "%-34s %8.2f s wall %8.2f s cpu\n", "whole pipeline", a + b + c, ca + cb + cc;
             printf "pipeline / bare read: %.1f x (wall), %.1f x (cpu)\n", (a + b + c) / r, (ca + cb + cc) / cr }'
