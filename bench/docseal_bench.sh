#!/usr/bin/env bash
# Times docseal against qpdf's AES-128 encryption of the same large document
# and prints both wall-clock times, both peak memories and their ratios.
#
#   bash bench/docseal_bench.sh [BUILD_DIR] [PAGES] [RUNS]
#
# BUILD_DIR defaults to build/ (built when build/bin/docseal is missing),
# PAGES to 2000 (each page with text and its own 64x64 image), RUNS to 3
# (the best time and the lowest peak of the runs are reported).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
pages=${2:-2000}
runs=${3:-3}

for tool in qpdf python3; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is needed" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "bench: GNU time (/usr/bin/time) is needed" >&2; exit 1; }
if [ ! -x "$build/bin/docseal" ]; then
  bash "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOCSEAL_TESTS=OFF
fi

work=$(mktemp -d /tmp/docseal-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
python3 "$root/bench/make_pdf.py" "$work/big.pdf" "$pages" 64
head -c 200000 /dev/urandom > "$work/attachment.bin"
echo "document: $pages pages, $(du -h "$work/big.pdf" | cut -f1)"

# measure NAME COMMAND...: best wall time (s) and lowest peak RSS (KiB) of $runs runs.
measure() {
  local name=$1; shift
  local best_t="" best_m=""
  for _ in $(seq "$runs"); do
    rm -f "$work/out-$name.pdf"
    /usr/bin/time -f "%e %M" -o "$work/time-$name" "$@" >/dev/null 2>"$work/err-$name" \
      || { echo "bench: $name failed:" >&2; cat "$work/err-$name" >&2; exit 1; }
    read -r t m < "$work/time-$name"
    if [ -z "$best_t" ] || awk "BEGIN{exit !($t < $best_t)}"; then best_t=$t; fi
    if [ -z "$best_m" ] || [ "$m" -lt "$best_m" ]; then best_m=$m; fi
  done
  echo "$best_t $best_m"
}

read -r ds_t ds_m < <(cd "$work" && measure docseal "$build/bin/docseal" big.pdf out-docseal.pdf attachment.bin bench-data)
# The same with three Korean watermark lines: fonts found, read, subset and
# embedded once per line, a fixed cost per call.
read -r dk_t dk_m < <(cd "$work" && measure docseal-lines "$build/bin/docseal" \
  --title '보안 문서 Confidential' --row1 '홍길동 2024-01-01' --row2 '검토 사본 Reviewed' \
  big.pdf out-docseal-lines.pdf attachment.bin bench-data)
# ... and on a one-page document, where the font work is nearly all there is.
python3 "$root/bench/make_pdf.py" "$work/small.pdf" 1 64
read -r ds1_t ds1_m < <(cd "$work" && measure docseal-small "$build/bin/docseal" small.pdf out-docseal-small.pdf attachment.bin bench-data)
read -r dk1_t dk1_m < <(cd "$work" && measure docseal-small-lines "$build/bin/docseal" \
  --title '보안 문서 Confidential' --row1 '홍길동 2024-01-01' --row2 '검토 사본 Reviewed' \
  small.pdf out-docseal-small-lines.pdf attachment.bin bench-data)
read -r q_t q_m < <(measure qpdf qpdf --encrypt "" OWNER 128 --use-aes=y -- "$work/big.pdf" "$work/out-qpdf.pdf")

qpdf --check --password= "$work/out-docseal.pdf" >/dev/null || echo "bench: warning: qpdf --check fails on docseal's output" >&2

awk -v dt="$ds_t" -v dm="$ds_m" -v qt="$q_t" -v qm="$q_m" -v runs="$runs" \
    -v pages="$pages" -v kt="$dk_t" -v km="$dk_m" -v st="$ds1_t" -v sm="$ds1_m" -v s2t="$dk1_t" -v s2m="$dk1_m" 'BEGIN {
  printf "best of %d runs\n", runs
  printf "%-22s %10s %14s\n", "", "time (s)", "peak (MiB)"
  printf "%-22s %10.2f %14.1f\n", "docseal", dt, dm / 1024
  printf "%-22s %10.2f %14.1f\n", "docseal, 3 lines", kt, km / 1024
  printf "%-22s %10.2f %14.1f\n", "docseal 1 page", st, sm / 1024
  printf "%-22s %10.2f %14.1f\n", "docseal 1 page, 3 lines", s2t, s2m / 1024
  printf "%-22s %10.2f %14.1f\n", "qpdf", qt, qm / 1024
  printf "font work per call (3 lines): %.2f s on %d pages, %.2f s on 1 page\n", kt - dt, pages, s2t - st
  printf "ratio docseal/qpdf: time %.2f, peak memory %.2f\n", (qt > 0 ? dt / qt : 0), (qm > 0 ? dm / qm : 0)
}'

# A small document (300 pages, about 900 objects) whose sparse table declares
# 500,000 entries: garbage collection and saving stay linear in the table.
python3 "$root/bench/make_pdf.py" "$work/sparse.pdf" 300 8 500000
read -r sp_t sp_m < <(cd "$work" && measure docseal-sparse "$build/bin/docseal" sparse.pdf out-docseal-sparse.pdf attachment.bin bench-data)
read -r spq_t spq_m < <(measure qpdf-sparse qpdf --encrypt "" OWNER 128 --use-aes=y -- "$work/sparse.pdf" "$work/out-qpdf-sparse.pdf")
qpdf --check --password= "$work/out-docseal-sparse.pdf" >/dev/null || echo "bench: warning: qpdf --check fails on docseal's sparse output" >&2
awk -v dt="$sp_t" -v dm="$sp_m" -v qt="$spq_t" -v qm="$spq_m" 'BEGIN {
  printf "sparse table of 500,000 entries: docseal %.2f s, %.1f MiB; qpdf %.2f s, %.1f MiB\n", dt, dm / 1024, qt, qm / 1024
}'
