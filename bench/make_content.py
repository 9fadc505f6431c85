#!/usr/bin/env python3
"""Writes a one-page PDF whose content stream (Flate-compressed) is large.

    make_content.py OUT.pdf paths [COUNT]   COUNT stroked and filled paths
    make_content.py OUT.pdf text [COUNT]    COUNT text-showing operators

Prints the decoded content size in bytes.
"""
import os
import random
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from minipdf import pdf_bytes  # noqa: E402


def paths(count):
    rnd = random.Random(7)
    out = []
    for i in range(count):
        x, y = rnd.randint(0, 600), rnd.randint(0, 800)
        kind = i % 4
        if kind == 0:
            out.append("%d %d m %d %d l S\n" % (x, y, x + 5, y + 3))
        elif kind == 1:
            out.append("%d %d 4.5 3 re f\n" % (x, y))
        elif kind == 2:
            out.append("q 1 0 0 1 %d %d cm 0 0 3 3 re f Q\n" % (x, y))
        else:
            out.append("%d %d m %d %d %d %d v b\n" % (x, y, x + 1, y + 2, x + 3, y))
    return "".join(out)


def text(count):
    out = ["BT /F1 9 Tf 11 TL 20 780 Td\n"]
    for i in range(count):
        if i % 60 == 59:
            out.append("20 780 Td\n")
        out.append("(Line %d of the text benchmark) Tj T*\n" % i if i % 2 else "[(Kern) -120 (ed %d)] TJ T*\n" % i)
    out.append("ET\n")
    return "".join(out)


def main():
    path, mode = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else (1000000 if mode == "paths" else 200000)
    content = (paths(count) if mode == "paths" else text(count)).encode("latin-1")
    packed = zlib.compress(content, 6)
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        b"/Resources << /Font << /F1 5 0 R >> >> >>",
        b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(packed) + packed + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    with open(path, "wb") as f:
        f.write(pdf_bytes(objects, b"1.4"))
    print(len(content))


if __name__ == "__main__":
    main()
