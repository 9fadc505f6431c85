#!/usr/bin/env bash
# Image pixmaps: 6000 x 4000 DCT and Flate RGB images at reduction 1 and
# drawn at a quarter of their size (a 600 dpi scan at 150 dpi), beside
# pdfimages -png and djpeg on the same data; a 20000 x 20000 Flate gray image
# through the spill path. Time and peak resident size of each run.
#
# Prints the least processor time (user + system) of RUNS runs of each case
# and the peak resident size of that run, then the ratios to the peers (the
# issue's goal: the full-size DCT pixmap in at most 3x djpeg's time for the
# same full-size decode, written as PPM to /dev/null). At 150 dpi the
# reduction factor is 3, which the JPEG decoder cannot apply (it scales by
# 1/2, 1/4 and 1/8): the image is decoded at full size and smooth-scaled row
# by row, so djpeg -scale 1/4 there is a bound rather than a like decode.
#
#   bash bench/images/run_bench.sh [BUILD_DIR] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath -m "${1:-$root/build}")
runs=${2:-3}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target bench_image >/dev/null
work=$(mktemp -d /tmp/docseal-image-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
only=${ONLY:-}

python3 - "$work" "$root" <<'PY'
import math, os, subprocess, sys, zlib
work = sys.argv[1]
sys.path.insert(0, os.path.join(sys.argv[2], "tests", "support"))
from minipdf import pdf_bytes

def pdf(path, image_dict, data):
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>",
            b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 720 480] /Resources << /XObject << /Im 4 0 R >> >> /Contents 5 0 R >>",
            b"<< " + image_dict + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream",
            b"<< /Length 29 >>\nstream\nq 720 0 0 480 0 0 cm /Im Do Q\nendstream"]
    open(path, "wb").write(pdf_bytes(objs))

# A 6000 x 4000 photo-like RGB image.
W, H = 6000, 4000
row = bytearray()
rows = []
for y in range(H):
    if y % 8 == 0:
        row = bytearray()
        cy = math.cos(y * 0.0023)
        for x in range(W):
            for c in range(3):
                row.append(int(128 + 90 * math.sin(x * 0.0031 * (c + 1)) * cy + 30 * math.sin(x * 0.07 + c)) & 255)
    rows.append(bytes(row))
raw = b"".join(rows)
open(os.path.join(work, "big.ppm"), "wb").write(b"P6\n%d %d\n255\n" % (W, H) + raw)
subprocess.check_call(["cjpeg", "-quality", "85", "-outfile", os.path.join(work, "big.jpg"), os.path.join(work, "big.ppm")])
jpeg = open(os.path.join(work, "big.jpg"), "rb").read()
rgb = b"/Type /XObject /Subtype /Image /Width 6000 /Height 4000 /ColorSpace /DeviceRGB /BitsPerComponent 8"
pdf(os.path.join(work, "dct.pdf"), rgb + b" /Filter /DCTDecode", jpeg)
pdf(os.path.join(work, "flate.pdf"), rgb + b" /Filter /FlateDecode", zlib.compress(raw, 6))

# A 20000 x 20000 gray image (400 MB of samples): through the spill file.
G = 20000
base = bytes(((x * 7) ^ (x >> 5)) & 255 for x in range(G + 256))
comp = zlib.compressobj(1)
parts = []
for y in range(G):
    k = (y * 3) % 256
    parts.append(comp.compress(base[k:k + G]))
parts.append(comp.flush())
pdf(os.path.join(work, "spill.pdf"),
    b"/Type /XObject /Subtype /Image /Width 20000 /Height 20000 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
    b"".join(parts))
PY

if [ "$only" = generate ]; then cp "$work"/*.pdf "$work"/big.jpg "${KEEP_DIR:?}"; exit 0; fi

# shellcheck source=bench/best_time.sh
source "$root/bench/best_time.sh"

declare -A cpu
# label, key, command...: one line of CPU seconds and peak MB; the CPU time
# is kept under key for the ratios below.
measure() {
  local label=$1 key=$2
  shift 2
  local r
  r=$(best "$@")
  if [ "$r" = failed ]; then
    printf '%-44s failed\n' "$label"
    return
  fi
  cpu[$key]=${r%% *}
  printf '%-44s %7.3f s CPU  peak %6.1f MB  (%s)\n' "$label" "${r%% *}" "$(awk "BEGIN{print ${r##* } / 1024}")" \
    "$(tr -d '\n' <"$work/best.out")"
}

# ratio label, key, peer key, goal (empty: none)
ratio() {
  [ -n "${cpu[$2]:-}" ] && [ -n "${cpu[$3]:-}" ] || return 0
  awk -v a="${cpu[$2]}" -v b="${cpu[$3]}" -v g="$4" -v l="$1" 'BEGIN{
    r = b > 0 ? a / b : 0;
    if (g == "") printf "%-44s %5.2fx\n", l, r;
    else printf "%-44s %5.2fx  (goal <= %sx: %s)\n", l, r, g, (r <= g ? "met" : "not met") }'
}

echo "load: $(uptime | sed 's/.*load average/load average/')"
bin=$build/bin/bench_image
measure "DCT 6000x4000, reduction 1" dct "$bin" "$work/dct.pdf" 4 full
measure "DCT 6000x4000, at 150 dpi" dctq "$bin" "$work/dct.pdf" 4 quarter
measure "djpeg -dct fast -nosmooth, full size" djpeg djpeg -dct fast -nosmooth -outfile /dev/null "$work/big.jpg"
measure "djpeg -dct fast -nosmooth -scale 1/4" djpegq djpeg -dct fast -nosmooth -scale 1/4 -outfile /dev/null "$work/big.jpg"
measure "pdfimages -png (DCT)" pdfdct pdfimages -png "$work/dct.pdf" "$work/pd"
measure "Flate 6000x4000, reduction 1" flate "$bin" "$work/flate.pdf" 4 full
measure "Flate 6000x4000, at 150 dpi" flateq "$bin" "$work/flate.pdf" 4 quarter
measure "pdfimages -png (Flate)" pdfflate pdfimages -png "$work/flate.pdf" "$work/pf"
measure "Flate 20000x20000 gray, spill path" spill "$bin" "$work/spill.pdf" 4 quarter
ratio "DCT full size / djpeg full size" dct djpeg 3
ratio "DCT at 150 dpi / djpeg -scale 1/4" dctq djpegq 3
ratio "Flate full size / pdfimages -png (Flate)" flate pdfflate ""
