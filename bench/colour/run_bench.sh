#!/usr/bin/env bash
# Builds and runs the colour benchmark: calculator and sampled-function
# evaluations per second, and a one-colorant Separation image converted to
# DeviceRGB.
#
#   bash bench/colour/run_bench.sh [BUILD_DIR] [MILLION_EVALUATIONS] [WIDTH HEIGHT]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath -m "${1:-$root/build}")
shift || true
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target bench_colour >/dev/null
"$build/bin/bench_colour" "$@"
