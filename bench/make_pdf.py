#!/usr/bin/env python3
"""Writes a PDF document of N pages, each with two lines of text and its own
RGB image (Flate-compressed), with a classic cross-reference table.

    make_pdf.py [--raw] OUT.pdf [PAGES] [IMAGE_SIDE] [TABLE_SIZE]

With --raw each image is stored unfiltered, as IMAGE_SIDE x IMAGE_SIDE gray
samples (1024 gives 1 MiB of stream data per page).

With TABLE_SIZE the table is sparse: the objects get numbers spread evenly
below TABLE_SIZE, each listed in a subsection of its own, and the trailer's
/Size is TABLE_SIZE (the numbers between are never listed).
"""
import re
import sys
import zlib


def main():
    args = [a for a in sys.argv[1:] if a != "--raw"]
    raw = len(args) < len(sys.argv) - 1
    out_path = args[0]
    pages = int(args[1]) if len(args) > 1 else 1
    side = int(args[2]) if len(args) > 2 else 64
    table_size = int(args[3]) if len(args) > 3 else 0

    objects = []

    def add(body):
        objects.append(body)
        return len(objects)

    catalog = add(b"")
    pages_obj = add(b"")
    font = add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    kids = []
    ramp = bytes(range(256)) * (side // 256 + 2)
    for p in range(pages):
        if raw:
            # Rows of a ramp, each shifted: built from slices, fast for large sides.
            data = b"".join(ramp[(y + p) % 256:(y + p) % 256 + side] for y in range(side))
            image = add(b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray "
                        b"/BitsPerComponent 8 /Length %d >>\nstream\n" % (side, side, len(data))
                        + data + b"\nendstream")
        else:
            pixels = bytearray()
            for y in range(side):
                for x in range(side):
                    pixels += bytes(((x * 4 + p) & 255, (y * 4 + 3 * p) & 255, ((x ^ y) * 2 + p * 7) & 255))
            data = zlib.compress(bytes(pixels), 6)
            image = add(b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
                        b"/BitsPerComponent 8 /Filter /FlateDecode /Length %d >>\nstream\n" % (side, side, len(data))
                        + data + b"\nendstream")
        text = (b"BT /F1 18 Tf 72 720 Td (Sample page %d) Tj 0 -24 Td "
                b"(The quick brown fox jumps over the lazy dog.) Tj ET\n"
                b"q 200 0 0 200 72 450 cm /Im0 Do Q\n" % (p + 1))
        contents = add(b"<< /Length %d >>\nstream\n" % len(text) + text + b"endstream")
        page = add(b"<< /Type /Page /Parent %d 0 R /MediaBox [ 0 0 612 792 ] /Contents %d 0 R "
                   b"/Resources << /Font << /F1 %d 0 R >> /XObject << /Im0 %d 0 R >> >> >>"
                   % (pages_obj, contents, font, image))
        kids.append(page)
    objects[catalog - 1] = b"<< /Type /Catalog /Pages %d 0 R >>" % pages_obj
    objects[pages_obj - 1] = (b"<< /Type /Pages /Kids [ " + b" ".join(b"%d 0 R" % k for k in kids)
                              + b" ] /Count %d >>" % len(kids))

    count = len(objects)
    size = max(table_size, count + 1)
    # Object i (1-based, as numbered above) gets number numbers[i].
    numbers = [0] + [1 + (i - 1) * (size - 2) // max(1, count - 1) for i in range(1, count + 1)]

    def renumber(body):
        return re.sub(rb"(\d+) 0 R", lambda m: b"%d 0 R" % numbers[int(m.group(1))], body)

    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, body in enumerate(objects):
        offsets.append(len(out))
        if table_size:
            head, sep, data = body.partition(b"\nstream\n")
            body = renumber(head) + sep + data
        out += b"%d 0 obj\n" % numbers[i + 1] + body + b"\nendobj\n"
    xref = len(out)
    if table_size:
        out += b"xref\n0 1\n0000000000 65535 f \n"
        for i, off in enumerate(offsets):
            out += b"%d 1\n%010d 00000 n \n" % (numbers[i + 1], off)
    else:
        out += b"xref\n0 %d\n0000000000 65535 f \n" % (count + 1)
        for off in offsets:
            out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, numbers[catalog], xref)
    with open(out_path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
