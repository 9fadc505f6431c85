#!/usr/bin/env bash
# Renders the first page of every PDF in the shared corpora with
# `pagetool render` and with `pdftoppm -f 1 -l 1 -hide-annotations`, one
# process per file and tool, at each resolution, and sums the processor time
# (user + system) each tool spent. Prints the ratio pagetool/pdftoppm per
# resolution, how many files each tool failed (refused, or stopped by the
# per-process processor limit, which then counts as its time for either tool),
# and the files where pagetool spent the most more than pdftoppm.
#
#   bash bench/renderer/corpus_ratio.sh [BUILD_DIR]
#
# Settings from the environment:
#   CORPORA   folders searched recursively for *.pdf
#             (default: the qpdf-qtest and pdfium-testing corpora in ../shared/corpus)
#   DPIS      resolutions (default: "72 150")
#   JOBS      files rendered at the same time (default: 4); processor time is
#             summed, so this changes the wall time, hardly the figures
#   CPU_LIMIT processor seconds each process may take (default: 20)
#   TOP       how many files to list (default: 10)
#   TABLE     when set, the per-file times are written there
#             (dpi, pagetool s, pdftoppm s, pagetool status, pdftoppm status, file)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath -m "${1:-$root/build}")
shared=$(realpath -m "$root/../shared/corpus")
read -r -a corpora <<<"${CORPORA:-$shared/qpdf-qtest $shared/pdfium-testing}"
read -r -a dpis <<<"${DPIS:-72 150}"
jobs=${JOBS:-4}
limit=${CPU_LIMIT:-20}
top=${TOP:-10}
for tool in pdftoppm prlimit; do
  command -v "$tool" >/dev/null || { echo "corpus_ratio: $tool is needed" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "corpus_ratio: GNU time (/usr/bin/time) is needed" >&2; exit 1; }
[ -x "$build/bin/pagetool" ] || { echo "corpus_ratio: build pagetool first ($build/bin/pagetool)" >&2; exit 1; }

work=$(mktemp -d /tmp/docseal-corpus-ratio-XXXXXX)
trap 'rm -rf "$work"' EXIT

find -L "${corpora[@]}" -type f -name '*.pdf' -print0 | sort -z >"$work/files"
count=$(tr -cd '\0' <"$work/files" | wc -c)
[ "$count" -gt 0 ] || { echo "corpus_ratio: no PDF found in ${corpora[*]}" >&2; exit 1; }

# One file: both tools at one resolution, one after the other so that they
# meet the same machine load. Prints
#   dpi <tab> pagetool s <tab> pdftoppm s <tab> status <tab> status <tab> file
# where a status is "ok" or "failed". The output goes to /dev/null for both.
cat >"$work/one.sh" <<'EOF'
#!/usr/bin/env bash
pagetool=$1 limit=$2 dpi=$3 file=$4
tfile=$(mktemp /tmp/docseal-corpus-ratio-time-XXXXXX)
measure() {
  local status=ok
  prlimit --cpu="$limit" -- /usr/bin/time -f "%U %S %x" -o "$tfile" "$@" >/dev/null 2>&1 </dev/null || status=failed
  grep -q "terminated by signal" "$tfile" && status=failed
  local t
  t=$(tail -n 1 "$tfile" | awk '{printf "%.3f", $1 + $2}')
  echo "$t $status"
}
read -r ours ours_status < <(measure "$pagetool" render "$file" /dev/null --dpi "$dpi")
read -r theirs theirs_status < <(measure pdftoppm -r "$dpi" -f 1 -l 1 -hide-annotations "$file")
rm -f "$tfile"
printf "%s\t%s\t%s\t%s\t%s\t%s\n" "$dpi" "$ours" "$theirs" "$ours_status" "$theirs_status" "$file"
EOF
chmod +x "$work/one.sh"

: >"$work/table"
for dpi in "${dpis[@]}"; do
  xargs -0 -P "$jobs" -n 1 "$work/one.sh" "$build/bin/pagetool" "$limit" "$dpi" <"$work/files" >>"$work/table"
done
[ -n "${TABLE:-}" ] && cp "$work/table" "$TABLE"

echo "files: $count; CPU limit per process: ${limit} s; load: $(cut -d' ' -f1-3 /proc/loadavg)"
printf "%5s %12s %12s %7s %15s %15s\n" dpi pagetool_s pdftoppm_s ratio pagetool_failed pdftoppm_failed
for dpi in "${dpis[@]}"; do
  awk -F'\t' -v dpi="$dpi" '$1 == dpi {
      ours += $2; theirs += $3
      if ($4 != "ok") of++
      if ($5 != "ok") tf++
    }
    END { printf "%5s %12.2f %12.2f %7.3f %15d %15d\n", dpi, ours, theirs, ours / (theirs > 0 ? theirs : 0.001), of, tf }' \
    "$work/table"
done
for dpi in "${dpis[@]}"; do
  echo
  echo "largest pagetool - pdftoppm at $dpi dpi (s):"
  awk -F'\t' -v dpi="$dpi" '$1 == dpi { printf "%.3f\t%.3f\t%.3f\t%s\n", $2 - $3, $2, $3, $6 }' "$work/table" |
    sort -t "$(printf '\t')" -k1,1gr |
    awk -F'\t' -v top="$top" 'NR <= top { printf "  %+8.3f  pagetool %7.3f  pdftoppm %7.3f  %s\n", $1, $2, $3, $4 }'
done
