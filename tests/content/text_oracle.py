#!/usr/bin/env python3
"""Glyph placement against pdftotext -bbox.

  text_oracle.py PAGETOOL FILE...
  text_oracle.py generate FONT.ttf OUTDIR
      writes pages that show text in FONT (embedded, simple and composite)
      under every text-state and positioning operator, then compare them
      like the others.

pagetool interprets the first page of every file in one process and prints
the device origins (72 dpi, y down) of its laid-out upright glyphs. Pages
that are unrotated, draw no annotations, hold only upright glyphs and, by
pdffonts, only embedded fonts other than Type 3 are compared: every word box
of pdftotext -bbox must have a glyph origin within 1 pt of its left edge.

Prints one line per compared page and a summary line; exits 1 on any word
without a glyph.
"""
import bisect
import html
import multiprocessing
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from minipdf import pdf_bytes  # noqa: E402

TOLERANCE = 1.0
WORD = re.compile(r'<word xMin="([-\d.e+]+)" yMin="([-\d.e+]+)" xMax="([-\d.e+]+)" yMax="([-\d.e+]+)">(.*?)</word>')


def pagetool_pages(pagetool, files):
    """{file: {'glyphs': [(x, y)], 'skewed': K, 'rotate': R, 'annots': A, 'error': bool}}"""
    out = subprocess.run([pagetool, "interpret", "--glyphs"] + files, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, check=False).stdout.decode("utf-8", "replace")
    pages = {}
    for line in out.splitlines():
        name, _, rest = line.partition("\t")
        if len(files) == 1:
            name, rest = files[0], line
        page = pages.setdefault(name, {"glyphs": [], "skewed": 0, "rotate": 0, "annots": 0, "error": False,
                                       "loaded": True})
        if rest.startswith("glyph "):
            _, x, y = rest.split()
            page["glyphs"].append((float(x), float(y)))
        elif rest.startswith("glyphs="):
            fields = dict(f.split("=") for f in rest.split())
            page["skewed"] = int(fields["skewed"])
            page["rotate"] = int(fields["rotate"])
            page["annots"] = int(fields["annots"])
        elif rest.startswith("error:"):
            page["error"] = True
        elif rest.startswith("not loaded"):
            page["loaded"] = False
    return pages


def fonts_embedded(path):
    """True when pdffonts lists fonts on page 1, all embedded, none Type 3."""
    r = subprocess.run(["pdffonts", "-f", "1", "-l", "1", path], stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, check=False)
    if r.returncode != 0:
        return False
    lines = r.stdout.decode("latin-1").splitlines()[2:]
    if not lines:
        return False
    for line in lines:
        if "Type 3" in line:
            return False
        # name type encoding emb sub uni object ID: emb is the fourth field
        # from the end.
        fields = line.split()
        if len(fields) < 7 or fields[-5] != "yes":
            return False
    return True


def words_of(path):
    r = subprocess.run(["pdftotext", "-f", "1", "-l", "1", "-bbox", path, "-"], stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, check=False)
    if r.returncode != 0:
        return None
    words = []
    for m in WORD.finditer(r.stdout.decode("utf-8", "replace")):
        words.append((float(m.group(1)), float(m.group(2)), float(m.group(3)), float(m.group(4)),
                      html.unescape(m.group(5))))
    return words


def oracle(path):
    if not fonts_embedded(path):
        return path, None
    return path, words_of(path)


def unmatched(words, glyphs):
    """Words whose left edge has no glyph origin within TOLERANCE."""
    glyphs = sorted(glyphs)
    xs = [g[0] for g in glyphs]
    missing = []
    for x0, y0, _, y1, text in words:
        i = bisect.bisect_left(xs, x0 - TOLERANCE)
        found = False
        while i < len(glyphs) and glyphs[i][0] <= x0 + TOLERANCE:
            gy = glyphs[i][1]
            if y0 - TOLERANCE <= gy <= y1 + TOLERANCE:
                found = True
                break
            i += 1
        if not found:
            missing.append((x0, y0, y1, text))
    return missing


# ---- generated pages ----

def pdf_file(objects):
    """A classic PDF of the given object bodies (object i + 1), catalog first."""
    return pdf_bytes(objects)


def stream(data, extra=b""):
    return b"<< /Length %d %s >>\nstream\n" % (len(data), extra) + data + b"\nendstream"


def generate(font_path, outdir):
    from fontTools.ttLib import TTFont  # the Debian python3-fonttools package
    tt = TTFont(font_path)
    upem = tt["head"].unitsPerEm
    cmap = tt.getBestCmap()
    hmtx = tt["hmtx"]
    order = tt.getGlyphOrder()
    gid_of = {c: order.index(cmap[c]) for c in range(32, 127) if c in cmap}
    width = {c: round(hmtx[cmap[c]][0] * 1000 / upem) for c in gid_of}
    data = open(font_path, "rb").read()

    widths = b"[" + b" ".join(b"%d" % width.get(c, 0) for c in range(32, 127)) + b"]"
    w_array = b"[" + b" ".join(b"%d [%d]" % (gid_of[c], width[c]) for c in sorted(gid_of)) + b"]"
    bf = b"".join(b"<%04X> <%04X>\n" % (gid_of[c], c) for c in sorted(gid_of))
    tounicode = (b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /G def "
                 b"1 begincodespacerange <0000> <FFFF> endcodespacerange\n%d beginbfchar\n" % len(gid_of) +
                 bf + b"endbfchar endcmap CMapName currentdict /CMap defineresource pop end end")

    def hexgids(text):
        return b"<" + b"".join(b"%04X" % gid_of[ord(ch)] for ch in text) + b">"

    pages = {
        "lines": b"BT /F1 12 Tf 72 720 Td 14 TL (Plain words on a first line) Tj T* (and a second line) Tj "
                 b"(third line by quote) ' 2 1 (fourth line by double quote) \" 0 0 Td -5 -30 TD (after TD) Tj "
                 b"T* (after T star) Tj ET",
        "spacing": b"BT /F1 11 Tf 1 0 0 1 60 700 Tm 1.5 Tc (character spacing here) Tj 0 Tc 0 -20 Td 6 Tw "
                   b"(word spacing of six) Tj 0 -20 Td -1 Tw (negative word spacing ok) Tj 0 Tw 0 -20 Td 60 Tz "
                   b"(horizontal scale sixty) Tj 0 -20 Td 8 Tw (scaled word spacing too) Tj 0 Tw 0 -20 Td 150 Tz (scaled by one fifty) Tj 100 Tz 0 -20 Td 4 Ts "
                   b"(raised by four) Tj -3 Ts ( lowered) Tj 0 Ts ET",
        "kerning": b"BT /F1 14 Tf 50 650 Td [(Ke) 40 (rn) -20 (ed) -1200 (gap) 300 (overlap) -2000 (far)] TJ "
                   b"0 -30 Td 3 Tw [(word ) -500 (space ) 200 (mixed)] TJ ET",
        "matrices": b"q 2 0 0 2 20 30 cm BT /F1 7 Tf 10 300 Td (scaled by the matrix) Tj ET Q "
                    b"BT /F1 1 Tf 13 0 0 13 40 500 Tm 0.4 Tw (text matrix scaling with word spacing) Tj "
                    b"0 -2 Td 0.05 Tc (and character spacing) Tj ET "
                    b"q 1 0 0 1 100 100 cm BT 0.5 0 0 1.5 0 0 Tm /F1 20 Tf (stretched tall) Tj ET Q",
        "form": b"q 1 0 0 1 30 200 cm /X Do Q BT /F1 10 Tf 300 300 Td (page text next to the form) Tj ET",
        "composite": b"BT /F2 12 Tf 60 600 Td " + hexgids("Composite glyphs by id") + b" Tj 0 -20 Td 5 Tw "
                     + hexgids("spacing not on two byte spaces") + b" Tj 0 Tw 0 -20 Td [" +
                     hexgids("Kern") + b" -900 " + hexgids("gap") + b"] TJ ET",
        "size_zero": b"BT /F1 0 Tf 4 Tw 100 400 Td (invisible size zero) Tj /F1 12 Tf (then shown) Tj ET",
        "render_modes": b"BT /F1 12 Tf 60 500 Td 3 Tr (invisible text still extracted) Tj 0 Tr 0 -20 Td 1 Tr "
                        b"(stroked words) Tj 2 Tr 0 -20 Td (filled and stroked) Tj 0 Tr ET",
    }
    os.makedirs(outdir, exist_ok=True)
    files = []
    for name, content in pages.items():
        font1 = (b"<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /FirstChar 32 /LastChar 126 /Widths %s "
                 b"/Encoding /WinAnsiEncoding /FontDescriptor 8 0 R >>" % widths)
        font2 = (b"<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H /ToUnicode 10 0 R "
                 b"/DescendantFonts [9 0 R] >>")
        objects = [
            b"<< /Type /Catalog /Pages 2 0 R >>",
            b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 4 0 R /Contents 5 0 R >>",
            b"<< /Font << /F1 6 0 R /F2 7 0 R >> /XObject << /X 12 0 R >> >>",
            stream(content),
            font1,
            font2,
            b"<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [-1021 -463 1793 1232] "
            b"/ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 700 /StemV 80 /FontFile2 11 0 R >>",
            b"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDSystemInfo << /Registry (Adobe) "
            b"/Ordering (Identity) /Supplement 0 >> /FontDescriptor 8 0 R /CIDToGIDMap /Identity /DW 1000 /W %s >>"
            % w_array,
            stream(tounicode),
            stream(data, b"/Length1 %d" % len(data)),
            stream(b"BT /F1 9 Tf 0 0 Td (inside a form) Tj 0 -12 Td 2 Tc (with spacing) Tj ET "
                   b"q 1.5 0 0 1.5 0 40 cm BT /F1 9 Tf (scaled in form) Tj ET Q",
                   b"/Type /XObject /Subtype /Form /BBox [0 -100 300 100] /Matrix [1 0 0 1 10 10] "
                   b"/Resources 4 0 R"),
        ]
        path = os.path.join(outdir, "text-" + name + ".pdf")
        with open(path, "wb") as f:
            f.write(pdf_file(objects))
        files.append(path)
    for path in files:
        print(path)
    return 0


def main(argv):
    if argv[1] == "generate":
        return generate(argv[2], argv[3])
    pagetool, files = argv[1], argv[2:]
    pages = pagetool_pages(pagetool, files)
    candidates = [f for f in files
                  if f in pages and pages[f]["loaded"] and not pages[f]["error"] and pages[f]["glyphs"]
                  and pages[f]["skewed"] == 0 and pages[f]["rotate"] == 0 and pages[f]["annots"] == 0]
    with multiprocessing.Pool(min(4, multiprocessing.cpu_count())) as pool:
        results = pool.map(oracle, candidates)
    compared = words_total = failures = 0
    for path, words in results:
        if not words:
            continue
        missing = unmatched(words, pages[path]["glyphs"])
        compared += 1
        words_total += len(words)
        if missing:
            failures += 1
            print("MISMATCH %s: %d of %d words without a glyph, first %r" % (path, len(missing), len(words),
                                                                             missing[:3]))
        else:
            print("ok %s: %d words" % (path, len(words)))
    print("compared %d pages, %d words, %d mismatched" % (compared, words_total, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
