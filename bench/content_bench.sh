#!/usr/bin/env bash
# Times the content interpreter (pagetool interpret) on two large one-page
# documents, beside poppler's pdftoppm -r 1 and pdftotext on the same page:
#   paths: a content stream of about 26 MB holding 1,000,000 paths;
#   text:  a content stream holding 200,000 text-showing operators;
# and the 72 dpi rendering of the paths page (pagetool render) beside
# pdftoppm -r 72. Prints processor time (user + system, the least of RUNS
# runs), peak resident size (the largest of the runs, GNU time's %M), MB/s of
# decoded content, display nodes per second, and the goals: at most poppler's
# processor time, and at most 150 MB (paths), 60 MB (text) and 200 MB
# (rendering) at the peak.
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

# measure COMMAND...: prints "CPU PEAK_MB" of the run with the least
# processor time of $runs runs; its standard output stays in $work/best.out.
measure() {
  best "$@" | awk '{printf "%.3f %.1f\n", $1, $2 / 1024}'
}

# row LABEL CPU PEAK [MB_OF_CONTENT]: one line of figures.
row() {
  awk -v l="$1" -v t="$2" -v p="$3" -v mb="${4:-0}" 'BEGIN{
    printf "  %-22s %7.3f s CPU  %7.1f MB peak", l, t, p;
    if (mb > 0) printf "  %7.1f MB/s", mb / t;
    printf "\n" }'
}

# goal OURS_CPU OURS_PEAK PEER_CPU PEAK_GOAL_MB: the goals and whether each is met.
goal() {
  awk -v t="$1" -v p="$2" -v q="$3" -v g="$4" 'BEGIN{
    printf "  goal: CPU <= 1.0x poppler: %.2fx %s;  peak <= %d MB: %s\n",
      t / q, (t <= q ? "met" : "NOT met"), g, (p <= g ? "met" : "NOT met") }'
}

echo "load: $(uptime | sed 's/.*load average/load average/')"
for mode in paths text; do
  bytes=$(python3 "$root/bench/make_content.py" "$work/$mode.pdf" "$mode")
  mb=$(awk "BEGIN{printf \"%.1f\", $bytes / 1e6}")
  read -r t m < <(measure "$build/bin/pagetool" interpret "$work/$mode.pdf")
  counts=$(grep '^groups=' "$work/best.out" || true)
  nodes=$(echo "$counts" | tr ' ' '\n' | awk -F= '/^(groups|transforms|paths|textruns|images|shadings)=/{n+=$2} END{print n+0}')
  read -r pt pm < <(measure pdftoppm -r 1 -f 1 -l 1 "$work/$mode.pdf" "$work/ppm")
  read -r xt xm < <(measure pdftotext -f 1 -l 1 "$work/$mode.pdf" "$work/out.txt")
  echo "$mode: ${mb} MB of content; $counts"
  row "pagetool interpret" "$t" "$m" "$mb"
  awk -v n="$nodes" -v t="$t" 'BEGIN{printf "  %-22s %10.0f nodes/s\n", "", n / t}'
  row "pdftoppm -r 1" "$pt" "$pm" "$mb"
  row "pdftotext" "$xt" "$xm" "$mb"
  if [ "$mode" = paths ]; then goal "$t" "$m" "$pt" 150; else goal "$t" "$m" "$pt" 60; fi
done

echo "paths page rendered at 72 dpi:"
read -r t m < <(measure "$build/bin/pagetool" render "$work/paths.pdf" "$work/out.ppm" --dpi 72)
read -r pt pm < <(measure pdftoppm -r 72 -f 1 -l 1 "$work/paths.pdf" "$work/ppm")
row "pagetool render" "$t" "$m"
row "pdftoppm -r 72" "$pt" "$pm"
goal "$t" "$m" "$pt" 200
