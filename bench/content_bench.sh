#!/usr/bin/env bash
# Times the content interpreter (pagetool interpret) on two large one-page
# documents, beside poppler's pdftoppm -r 1 and pdftotext on the same page:
#   paths: a content stream of about 20 MB holding 1,000,000 paths;
#   text:  a content stream holding 200,000 text-showing operators.
# Prints processor time, MB/s of decoded content and display nodes per second.
#
#   bash bench/content_bench.sh [BUILD_DIR] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
runs=${2:-3}

for tool in python3 pdftoppm pdftotext; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is needed" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "bench: GNU time (/usr/bin/time) is needed" >&2; exit 1; }
if [ ! -x "$build/bin/pagetool" ]; then
  bash "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi

work=$(mktemp -d /tmp/docseal-content-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

# shellcheck source=bench/best_time.sh
source "$root/bench/best_time.sh"

for mode in paths text; do
  bytes=$(python3 "$root/bench/make_content.py" "$work/$mode.pdf" "$mode")
  mb=$(awk "BEGIN{printf \"%.1f\", $bytes / 1e6}")
  t=$(best "$build/bin/pagetool" interpret "$work/$mode.pdf")
  counts=$("$build/bin/pagetool" interpret "$work/$mode.pdf" | grep '^groups=' || true)
  nodes=$(echo "$counts" | tr ' ' '\n' | awk -F= '/^(groups|transforms|paths|textruns|images|shadings)=/{n+=$2} END{print n+0}')
  ppm=$(best pdftoppm -r 1 -f 1 -l 1 "$work/$mode.pdf" "$work/ppm")
  txt=$(best pdftotext -f 1 -l 1 "$work/$mode.pdf" "$work/out.txt")
  echo "$mode: ${mb} MB of content; $counts"
  awk -v t="$t" -v mb="$mb" -v n="$nodes" -v p="$ppm" -v x="$txt" 'BEGIN{
    printf "  pagetool interpret  %7.3f s  %7.1f MB/s  %10.0f nodes/s\n", t, mb / t, n / t;
    printf "  pdftoppm -r 1       %7.3f s  %7.1f MB/s\n", p, mb / p;
    printf "  pdftotext           %7.3f s  %7.1f MB/s\n", x, mb / x }'
done
