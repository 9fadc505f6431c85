#!/usr/bin/env bash
# Image pixmaps: 6000 x 4000 DCT and Flate RGB images at reduction 1 and
# drawn at a quarter of their size (a 600 dpi scan at 150 dpi), beside
# pdfimages -png and djpeg on the same data; a 20000 x 20000 Flate gray image
# through the spill path. Time and peak resident size of each run.
#
#   bash bench/images/run_bench.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath -m "${1:-$root/build}")
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target bench_image >/dev/null
work=$(mktemp -d)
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

measure() {  # label, command...
  local label=$1
  shift
  /usr/bin/time -f "%e s wall, peak %M kB" -o "$work/time" "$@" >"$work/out" 2>/dev/null || { echo "$label: failed"; return; }
  printf '%-44s %s  (%s)\n' "$label" "$(cat "$work/time")" "$(tr -d '\n' <"$work/out")"
}

bin=$build/bin/bench_image
measure "DCT 6000x4000, reduction 1" "$bin" "$work/dct.pdf" 4 full
measure "DCT 6000x4000, at 150 dpi" "$bin" "$work/dct.pdf" 4 quarter
measure "djpeg -dct fast -nosmooth, full size" djpeg -dct fast -nosmooth -outfile /dev/null "$work/big.jpg"
measure "djpeg -dct fast -nosmooth -scale 1/4" djpeg -dct fast -nosmooth -scale 1/4 -outfile /dev/null "$work/big.jpg"
measure "pdfimages -png (DCT)" pdfimages -png "$work/dct.pdf" "$work/pd"
measure "Flate 6000x4000, reduction 1" "$bin" "$work/flate.pdf" 4 full
measure "Flate 6000x4000, at 150 dpi" "$bin" "$work/flate.pdf" 4 quarter
measure "pdfimages -png (Flate)" pdfimages -png "$work/flate.pdf" "$work/pf"
measure "Flate 20000x20000 gray, spill path" "$bin" "$work/spill.pdf" 4 quarter
