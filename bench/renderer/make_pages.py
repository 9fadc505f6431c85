#!/usr/bin/env python3
"""Writes one of the renderer benchmark pages (US Letter):

  vector:  200,000 filled polygons, every hundredth group under a clip path
  strokes: 100,000 polylines, half of them dashed
  image:   a 2400 x 3000 RGB image (Flate) drawn over the page, and a rotated copy
  groups:  1,000 transparency groups at alpha 0.5, each a few filled shapes

usage: make_pages.py OUT.pdf KIND
"""
import os
import random
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
from minipdf import pdf_bytes  # noqa: E402


def write_pdf(path, content, resources="", extra=()):
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>",
            b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << %s >> >>"
             % resources).encode()]
    data = zlib.compress(content.encode() if isinstance(content, str) else content, 6)
    objs.append(b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(data) + data + b"\nendstream")
    objs.extend(extra)
    open(path, "wb").write(pdf_bytes(objs, b"1.4"))


def vector(rng):
    parts = []
    for i in range(200000):
        if i % 100 == 0:
            if i:
                parts.append("Q")
            cx, cy = rng.uniform(0, 612), rng.uniform(0, 792)
            parts.append("q %.2f %.2f m %.2f %.2f l %.2f %.2f l h W n" % (
                cx - 200, cy - 150, cx + 220, cy - 100, cx, cy + 250))
        x, y = rng.uniform(0, 612), rng.uniform(0, 792)
        pts = " ".join("%.2f %.2f l" % (x + rng.uniform(-15, 15), y + rng.uniform(-15, 15)) for _ in range(4))
        parts.append("%.3f %.3f %.3f rg %.2f %.2f m %s h f" % (rng.random(), rng.random(), rng.random(), x, y, pts))
    parts.append("Q")
    return "\n".join(parts)


def strokes(rng):
    parts = ["1 J 1 j"]
    for i in range(100000):
        dash = "[%d %d] 0 d" % (rng.randint(2, 9), rng.randint(1, 6)) if i % 2 else "[] 0 d"
        x, y = rng.uniform(0, 612), rng.uniform(0, 792)
        pts = " ".join("%.2f %.2f l" % (x + rng.uniform(-40, 40), y + rng.uniform(-40, 40)) for _ in range(5))
        parts.append("%.3f %.3f %.3f RG %.2f w %s %.2f %.2f m %s S" % (
            rng.random(), rng.random(), rng.random(), rng.uniform(0.2, 3), dash, x, y, pts))
    return "\n".join(parts)


def image(rng):
    w, h = 2400, 3000
    rows = bytearray()
    for y in range(h):
        row = bytearray(3 * w)
        for x in range(0, w):
            row[3 * x] = (x * 255) // w
            row[3 * x + 1] = (y * 255) // h
            row[3 * x + 2] = ((x // 40 + y // 40) % 2) * 200
        rows += row
    data = zlib.compress(bytes(rows), 6)
    img = (b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB /BitsPerComponent 8 "
           b"/Filter /FlateDecode /Length %d >>\nstream\n" % (w, h, len(data)) + data + b"\nendstream")
    content = "q 612 0 0 792 0 0 cm /Im Do Q q 300 173 -173 300 300 100 cm /Im Do Q"
    return content, "/XObject << /Im 5 0 R >>", [img]


def groups(rng):
    parts = ["/GS gs"]
    for i in range(1000):
        x, y = rng.uniform(0, 560), rng.uniform(0, 740)
        parts.append("q 1 0 0 1 %.2f %.2f cm /G Do Q" % (x, y))
    form_content = b"1 0 0 rg 0 0 40 40 re f 0 0 1 rg 10 10 m 50 20 l 30 50 l h f"
    form = (b"<< /Type /XObject /Subtype /Form /BBox [0 0 60 60] /Group << /S /Transparency >> /Length %d >>\n"
            b"stream\n" % len(form_content) + form_content + b"\nendstream")
    return "\n".join(parts), "/XObject << /G 5 0 R >> /ExtGState << /GS << /ca 0.5 >> >>", [form]


def main():
    path, kind = sys.argv[1], sys.argv[2]
    rng = random.Random(22)
    if kind == "vector":
        write_pdf(path, vector(rng))
    elif kind == "strokes":
        write_pdf(path, strokes(rng))
    elif kind == "image":
        c, r, e = image(rng)
        write_pdf(path, c, r, e)
    elif kind == "groups":
        c, r, e = groups(rng)
        write_pdf(path, c, r, e)
    else:
        sys.exit("unknown kind " + kind)


if __name__ == "__main__":
    main()
