#!/usr/bin/env bash
# Runs the receptor pipeline on a generated terrain of at least N contour vertices
# (default 5,000,000) and prints the time of each step beside the time to merely
# read the terrain drawing's lines. Every measurement is repeated R times (default
# 3) and the fastest run is shown, which keeps a busy machine from skewing the
# comparison.
#
#   bash bench/receptor/run_bench.sh [BUILD_DIR] [N] [R]
#
# rcpgrid and rcpmerge read on as many threads as there are processors they may
# run on (at most 8): under `taskset -c 0,1` the benchmark shows a machine of two.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath -m "${1:-$root/build}")  # absolute: the runs below change folder
n=${2:-5000000}
repeats=${3:-3}
cmake --build "$build" --target rcpbound rcpgrid rcpmerge >/dev/null
for program in rcpbound rcpgrid rcpmerge; do
  [ -x "$build/bin/$program" ] || { echo "run_bench: $build/bin/$program was not built" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -O2 -std=c++17 -o "$work/make_topo" "$root/bench/receptor/make_topo.cpp"
g++ -O2 -std=c++17 -o "$work/read_lines" "$root/bench/receptor/read_lines.cpp"
mkdir "$work/run"
"$work/make_topo" "$work/run" "$n"
echo "topy.dxf: $(du -h "$work/run/topy.dxf" | cut -f1)"

# timed <command...>: "wall cpu" of one run (cpu = user + system), output
# discarded; a failing command stops the benchmark with its messages.
timed() {
  local t
  t=$( { TIMEFORMAT='%R %U %S'; time "$@" >/dev/null 2>"$work/stderr"; } 2>&1 ) || {
    echo "run_bench: $* failed:" >&2
    cat "$work/stderr" >&2
    exit 1
  }
  set -- $t
  awk -v w="$1" -v u="$2" -v s="$3" 'BEGIN { printf "%.3f %.3f", w, u + s }'
}

# keep_min <var prefix> "wall cpu": the smaller wall and cpu times so far.
keep_min() {
  local w c
  set -- "$1" $2
  eval "w=\${${1}_wall:-}; c=\${${1}_cpu:-}"
  if [ -z "$w" ] || awk -v a="$2" -v b="$w" 'BEGIN { exit !(a < b) }'; then eval "${1}_wall=$2"; fi
  if [ -z "$c" ] || awk -v a="$3" -v b="$c" 'BEGIN { exit !(a < b) }'; then eval "${1}_cpu=$3"; fi
}

cd "$work/run"
cat topy.dxf >/dev/null  # warm the page cache for every reader alike
for ((r = 0; r < repeats; r++)); do
  rm -f mid.txt mid.txt_receptor topy.dxf_height receptor_input.dat ./*error.txt debug-rcpgrid.log
  t=$(timed "$work/read_lines" topy.dxf); keep_min readlines "$t"
  t=$(timed wc -l topy.dxf); keep_min wclines "$t"
  t=$(timed "$build/bin/rcpbound"); keep_min rcpbound "$t"
  t=$(timed "$build/bin/rcpgrid"); keep_min rcpgrid "$t"
  points=$(wc -l < topy.dxf_height)
  receptors=$(wc -l < mid.txt_receptor)
  t=$(timed "$build/bin/rcpmerge"); keep_min rcpmerge "$t"
  records=$(wc -l < receptor_input.dat)
done

printf "terrain points %s, receptors %s, records %s; fastest of %s runs\n" \
  "$points" "$receptors" "$records" "$repeats"
row() { printf "%-40s %8.2f s wall %8.2f s cpu\n" "$1" "$2" "$3"; }
row "read topy.dxf lines (getline)" "$readlines_wall" "$readlines_cpu"
row "count topy.dxf lines (wc -l)" "$wclines_wall" "$wclines_cpu"
row "rcpbound" "$rcpbound_wall" "$rcpbound_cpu"
row "rcpgrid" "$rcpgrid_wall" "$rcpgrid_cpu"
row "rcpmerge" "$rcpmerge_wall" "$rcpmerge_cpu"
total_wall=$(awk -v a="$rcpbound_wall" -v b="$rcpgrid_wall" -v c="$rcpmerge_wall" 'BEGIN { print a + b + c }')
total_cpu=$(awk -v a="$rcpbound_cpu" -v b="$rcpgrid_cpu" -v c="$rcpmerge_cpu" 'BEGIN { print a + b + c }')
row "whole pipeline" "$total_wall" "$total_cpu"
awk -v w="$total_wall" -v c="$total_cpu" -v rw="$readlines_wall" -v rc="$readlines_cpu" \
  'BEGIN { printf "pipeline / bare read: %.1f x (wall), %.1f x (cpu)\n", w / rw, c / rc }'
