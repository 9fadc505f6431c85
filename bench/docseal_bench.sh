#!/usr/bin/env bash
# Times docseal against its peers and prints each ratio beside them, in
# processor time (user + system: a busy machine still gives comparable
# figures, counted in microseconds by bench/run_timed.py), best of RUNS runs,
# with wall time and peak memory for reference:
#
#   - a document of 200 raw (unfiltered) images of 1 MiB each, about 210 MB,
#     sealed without watermark lines, against one `openssl enc -aes-128-cbc`
#     pass over the same bytes (goal: at most 1.2x). Both read the file from
#     the page cache and write a new file that is forced to the disk (docseal
#     syncs its output before renaming it; openssl's is synced by `sync FILE`);
#   - a one-page document sealed with three watermark lines (a Korean title, a
#     Korean row and a Latin row) against the same seal without lines (goal:
#     at most 5x);
#   - a document of PAGES pages with small images, with and without the lines,
#     against `qpdf --encrypt` (AES-128) of it;
#   - a small document whose sparse table declares 500,000 entries, against
#     qpdf: garbage collection and saving stay linear in the table;
#   - the receptor pipeline against a bare getline read of its terrain drawing
#     (bench/receptor/run_bench.sh; goal: at most 2x), its ratio line printed
#     as it comes.
#
#   bash bench/docseal_bench.sh [BUILD_DIR] [PAGES] [RUNS] [REPEAT]
#
# BUILD_DIR defaults to build/ (built when build/bin/docseal is missing),
# PAGES to 2000, RUNS to 3; each run of a one-page case seals the page REPEAT
# times (default 20) and counts the mean.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
pages=${2:-2000}
runs=${3:-3}
repeat=${4:-20}

for tool in qpdf openssl python3; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is needed" >&2; exit 1; }
done
if [ ! -x "$build/bin/docseal" ]; then
  bash "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOCSEAL_TESTS=OFF
fi

work=$(mktemp -d /tmp/docseal-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
head -c 200000 /dev/urandom > "$work/attachment.bin"
lines=(--title '보안 문서 Confidential' --row1 '홍길동 2024-01-01' --row2 'Reviewed copy 2024')

# measure [-n COUNT] NAME COMMAND...: "cpu wall peak" of $runs runs, each the
# least seen: processor time (user + system, s), wall time (s), peak RSS
# (KiB). A run of COUNT executions (default 1) gives the mean of one, so that
# a run of a few milliseconds is measured finely; the times are the kernel's
# microsecond counts (bench/run_timed.py), not the 10 ms of GNU time. The
# output file out-NAME.pdf is removed before every execution.
measure() {
  local count=1
  if [ "$1" = "-n" ]; then count=$2; shift 2; fi
  local name=$1; shift
  local best_c="" best_t="" best_m=""
  for _ in $(seq "$runs"); do
    python3 "$root/bench/run_timed.py" --count "$count" --remove "$work/out-$name.pdf" -- "$@" \
      >"$work/time-$name" 2>"$work/err-$name" \
      || { echo "bench: $name failed:" >&2; cat "$work/err-$name" >&2; exit 1; }
    read -r c t m < "$work/time-$name"
    if [ -z "$best_c" ] || awk "BEGIN{exit !($c < $best_c)}"; then best_c=$c; fi
    if [ -z "$best_t" ] || awk "BEGIN{exit !($t < $best_t)}"; then best_t=$t; fi
    if [ -z "$best_m" ] || [ "$m" -lt "$best_m" ]; then best_m=$m; fi
  done
  echo "$best_c $best_t $best_m"
}

# row LABEL "cpu wall peak" PEER_LABEL "cpu wall peak" GOAL: one line of the table.
row() {
  set -- "$1" $2 "$3" $4 "$5"
  awk -v l="$1" -v c="$2" -v t="$3" -v m="$4" -v pl="$5" -v pc="$6" -v pt="$7" -v pm="$8" -v g="$9" 'BEGIN {
    printf "%-34s %7.3f %7.3f %7.1f   %-30s %7.3f %7.3f %7.1f   %6.2f  %s\n",
      l, c, t, m / 1024, pl, pc, pt, pm / 1024, (pc > 0 ? c / pc : 0), g
  }'
}

cd "$work"
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"

# 200 raw images of 1 MiB.
python3 "$root/bench/make_pdf.py" --raw raw.pdf 200 1024
cat raw.pdf >/dev/null  # in the page cache for both
raw_seal=$(measure raw "$build/bin/docseal" raw.pdf out-raw.pdf attachment.bin bench-data)
raw_peer=$(measure openssl sh -c 'openssl enc -aes-128-cbc -K 000102030405060708090a0b0c0d0e0f \
  -iv 0f0e0d0c0b0a09080706050403020100 -in raw.pdf -out out-openssl.pdf && sync out-openssl.pdf')
qpdf --check --password= out-raw.pdf >/dev/null || echo "bench: warning: qpdf --check fails on the raw-image seal" >&2
raw_size=$(stat -c %s raw.pdf | awk '{ printf "%.0f", $1 / 1e6 }')
rm -f raw.pdf out-raw.pdf out-openssl.pdf

# One page, with and without the three lines.
python3 "$root/bench/make_pdf.py" small.pdf 1 64
small_plain=$(measure -n "$repeat" small "$build/bin/docseal" small.pdf out-small.pdf attachment.bin bench-data)
small_lines=$(measure -n "$repeat" small-lines "$build/bin/docseal" "${lines[@]}" small.pdf out-small-lines.pdf \
  attachment.bin bench-data)

# PAGES pages, against qpdf.
python3 "$root/bench/make_pdf.py" big.pdf "$pages" 64
big_plain=$(measure big "$build/bin/docseal" big.pdf out-big.pdf attachment.bin bench-data)
big_lines=$(measure big-lines "$build/bin/docseal" "${lines[@]}" big.pdf out-big-lines.pdf attachment.bin bench-data)
big_qpdf=$(measure qpdf qpdf --encrypt "" OWNER 128 --use-aes=y -- big.pdf out-qpdf.pdf)
qpdf --check --password= out-big.pdf >/dev/null || echo "bench: warning: qpdf --check fails on docseal's output" >&2

# A sparse table of 500,000 entries (300 pages, about 900 objects).
python3 "$root/bench/make_pdf.py" sparse.pdf 300 8 500000
sparse_seal=$(measure sparse "$build/bin/docseal" sparse.pdf out-sparse.pdf attachment.bin bench-data)
sparse_qpdf=$(measure qpdf-sparse qpdf --encrypt "" OWNER 128 --use-aes=y -- sparse.pdf out-qpdf-sparse.pdf)
qpdf --check --password= out-sparse.pdf >/dev/null || echo "bench: warning: qpdf --check fails on docseal's sparse output" >&2

echo "best of $runs runs (one-page cases: mean of $repeat seals per run); cpu = user + system (s), wall (s), peak (MiB)"
printf "%-34s %7s %7s %7s   %-30s %7s %7s %7s   %6s  %s\n" \
  "docseal" "cpu" "wall" "peak" "peer" "cpu" "wall" "peak" "ratio" "goal"
row "raw images, 200 x 1 MiB (${raw_size} MB)" "$raw_seal" "openssl enc -aes-128-cbc" "$raw_peer" "<= 1.2"
row "1 page, 3 lines" "$small_lines" "1 page, no lines" "$small_plain" "<= 5"
row "$pages pages" "$big_plain" "qpdf --encrypt AES-128" "$big_qpdf" ""
row "$pages pages, 3 lines" "$big_lines" "qpdf --encrypt AES-128" "$big_qpdf" ""
row "sparse table, 500,000 entries" "$sparse_seal" "qpdf --encrypt AES-128" "$sparse_qpdf" ""

# The receptor pipeline: its own benchmark, whose ratio line is the last.
echo "receptor pipeline (bench/receptor/run_bench.sh, goal <= 2):"
bash "$root/bench/receptor/run_bench.sh" "$build" | tail -n 1
