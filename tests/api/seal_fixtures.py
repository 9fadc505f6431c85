#!/usr/bin/env python3
"""Small files whose first page a faulty seal draws differently, for the
corpus comparison (seal_corpus.py): each shows one way of losing data that
peer readers do not lose.

usage: seal_fixtures.py FOLDER    writes the files into FOLDER
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from minipdf import pdf_bytes  # noqa: E402

CATALOG = b"<< /Type /Catalog /Pages 2 0 R >>"
PAGES = b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"


def page(resources):
    return b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources " + resources + b" >>"


def stream(data, entries=b""):
    return b"<< /Length %d%s >>\nstream\n" % (len(data), entries) + data + b"\nendstream"


def bare_word_key():
    # "Arial,Unicode MS" as a name: the word MS stands where a key belongs;
    # the font's widths that follow it space the letters widely.
    font = (b"<< /Type /Font /Subtype /Type1 /BaseFont /AASGAA+Arial,Unicode MS /FirstChar 65 /LastChar 65 "
            b"/Widths [2500] /Encoding /WinAnsiEncoding >>")
    return pdf_bytes([CATALOG, PAGES, page(b"<< /Font << /F1 5 0 R >> >>"),
                      stream(b"BT /F1 24 Tf 10 90 Td (AAAA) Tj ET"), font])


def xref_subsection_one_off():
    # An update whose table lists objects 0 to 4 under the header "1 5":
    # read as they stand, its entries make object 1, the page's content,
    # free (entry 0 comes from the first table).
    content = stream(b"0 0 1 rg 50 50 100 100 re f")
    catalog = b"<< /Type /Catalog /Pages 3 0 R >>"
    pages = b"<< /Type /Pages /Kids [4 0 R] /Count 1 >>"
    page = b"<< /Type /Page /Parent 3 0 R /MediaBox [0 0 200 200] /Contents 1 0 R /Resources << >> >>"
    data = pdf_bytes([content, catalog, pages, page]).replace(b"/Root 1 0 R", b"/Root 2 0 R")
    first = data.rindex(b"\nxref\n") + 1
    table = data[first:data.index(b"trailer", first)]
    update = len(data)
    return (data + table.replace(b"xref\n0 5\n", b"xref\n1 5\n") +
            b"trailer\n<< /Size 5 /Root 2 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (first, update))


def seven_digit_real():
    # The form's matrix moves it back by 123456.4 units and the page scales
    # it by 20: a matrix printed to six digits shifts the square by 8 points.
    form = stream(b"0 0 1 rg 123456.4 0 5 5 re f",
                  b" /Type /XObject /Subtype /Form /BBox [123450 -10 123470 20] /Matrix [1 0 0 1 -123456.4 0]")
    return pdf_bytes([CATALOG, PAGES, page(b"<< /XObject << /Fm0 5 0 R >> >>"),
                      stream(b"20 0 0 20 20 50 cm /Fm0 Do"), form])


FIXTURES = {
    "dict-bare-word-key.pdf": bare_word_key,
    "xref-subsection-one-off.pdf": xref_subsection_one_off,
    "real-seven-digits.pdf": seven_digit_real,
}


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    os.makedirs(sys.argv[1], exist_ok=True)
    for name, make in FIXTURES.items():
        with open(os.path.join(sys.argv[1], name), "wb") as f:
            f.write(make())
    return 0


if __name__ == "__main__":
    sys.exit(main())
