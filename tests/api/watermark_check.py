#!/usr/bin/env python3
"""Reads `qpdf --json --json-stream-data=inline --decode-level=generalized`
of a sealed document on standard input and prints what the tests check about
its watermark lines, one fact a line:

  ocg_watermark N          optional-content groups named "Watermark"
  ocgs_listed N            of them, listed in /OCProperties /OCGs
  as_view N / as_print N   of them, listed in a View / Print usage entry
  on_listed N              of them, listed in /D /ON
  missing NAME IN OWNER    a name a new page or form stream uses that its own
                           resources lack
  used NAME                a resource name that was found
  line OBJ TEXT            the text a form shows (codes through ToUnicode)
  font OBJ SUBTYPE BASEFONT FILE ENCODING   a font and its program (written to FILE)
  glyphs OBJ ok|bad ...    the subset keeps exactly the line's glyphs and
                           their components (fontTools)
  width FILE GID W         a width the PDF gives for glyph GID of FILE
The folder for the font programs is the first argument."""
import base64
import io
import json
import os
import re
import sys

from fontTools.ttLib import TTFont


def main():
    outdir = sys.argv[1]
    doc = json.load(sys.stdin)
    objs = doc["qpdf"][1]

    def entry(ref):
        return objs.get("obj:" + ref) if isinstance(ref, str) and ref.endswith(" R") else None

    def value(v):
        e = entry(v)
        if e is None:
            return v
        return e["stream"]["dict"] if "stream" in e else e.get("value")

    def data(ref):
        e = entry(ref)
        if not e or "stream" not in e or "data" not in e["stream"]:
            return b""
        return base64.b64decode(e["stream"]["data"])

    def text(s):
        if isinstance(s, str) and s.startswith("u:"):
            return s[2:]
        if isinstance(s, str) and s.startswith("b:"):
            return bytes.fromhex(s[2:]).decode("latin-1")
        return s

    trailer = objs["trailer"]["value"]
    root = value(trailer["/Root"])
    ocp = value(root.get("/OCProperties")) or {}
    groups = [k[4:] for k, e in objs.items()
              if isinstance(e.get("value"), dict) and e["value"].get("/Type") == "/OCG"
              and text(e["value"].get("/Name")) == "Watermark"]
    print("ocg_watermark", len(groups))
    listed = value(ocp.get("/OCGs")) or []
    print("ocgs_listed", sum(1 for g in groups if g in listed))
    d = value(ocp.get("/D")) or {}
    for event in ("View", "Print"):
        n = 0
        for usage in value(d.get("/AS")) or []:
            usage = value(usage)
            if usage.get("/Event") == "/" + event:
                n += sum(1 for g in groups if g in (value(usage.get("/OCGs")) or []))
        print("as_" + event.lower(), n)
    print("on_listed", sum(1 for g in groups if g in (value(d.get("/ON")) or [])))

    pages = value(root["/Pages"])
    first_ref = value(pages["/Kids"])[0]
    page = value(first_ref)

    token = re.compile(rb"/[^\s/\[\]()<>{}%]*|\(|\)|<[0-9A-Fa-f\s]*>|\[|\]|[^\s/\[\]()<>{}%]+")

    def names_used(content):
        """(category, name) pairs the content names as resources."""
        used = []
        stack = []
        for t in token.findall(content):
            if t.startswith(b"/"):
                stack.append(t[1:].decode("latin-1"))
                continue
            op = t.decode("latin-1")
            if not re.fullmatch(r"[A-Za-z'\"*]+", op):
                stack.append(None)  # a number, string or bracket
                continue
            last = stack[-1] if stack else None
            if op == "Tf" and len(stack) >= 2 and stack[-2]:
                used.append(("/Font", stack[-2]))
            elif op == "Do" and last:
                used.append(("/XObject", last))
            elif op == "gs" and last:
                used.append(("/ExtGState", last))
            elif op == "BDC" and len(stack) >= 2 and last:
                used.append(("/Properties", last))
            elif op in ("cs", "CS") and last and last not in ("DeviceGray", "DeviceRGB", "DeviceCMYK", "Pattern"):
                used.append(("/ColorSpace", last))
            elif op == "sh" and last:
                used.append(("/Shading", last))
            if re.fullmatch(r"[A-Za-z'\"*]+", op):
                stack = []  # an operator ends its operands
        return used

    def check(content, resources, owner):
        resources = value(resources) or {}
        for category, name in names_used(content):
            cat = value(resources.get(category)) or {}
            if "/" + name in cat:
                print("used", name)
            else:
                print("missing", name, "in", owner)

    # Page streams: the old ones and every added one, each with the page's
    # resources; forms the page draws, each with its own.
    contents = page.get("/Contents")
    refs = value(contents) if isinstance(value(contents), list) else [contents]
    for r in refs:
        check(data(r), page.get("/Resources"), "page")
    resources = value(page.get("/Resources")) or {}
    xobjects = value(resources.get("/XObject")) or {}
    fonts_done = set()
    for name, ref in sorted(xobjects.items()):
        form = value(ref)
        if form.get("/Subtype") != "/Form":
            continue
        content = data(ref)
        check(content, form.get("/Resources"), ref)
        form_res = value(form.get("/Resources")) or {}
        for fname, fref in sorted((value(form_res.get("/Font")) or {}).items()):
            font = value(fref)
            tounicode = parse_tounicode(data(font.get("/ToUnicode"))) if font.get("/ToUnicode") else {}
            two = font.get("/Subtype") == "/Type0"
            shown = show_codes(content, two)
            line = "".join(tounicode.get(c, "\ufffd") for c in shown)
            print("line", ref.split()[0], line)
            if fref in fonts_done:
                continue
            fonts_done.add(fref)
            report_font(fref, font, shown, line, value, data, outdir)


def parse_tounicode(cmap):
    """Code -> text of a ToUnicode CMap (bfchar and bfrange)."""
    out = {}
    s = cmap.decode("latin-1")

    def utext(h):
        return bytes.fromhex(h).decode("utf-16-be")

    for block in re.findall(r"beginbfchar(.*?)endbfchar", s, re.S):
        for src, dst in re.findall(r"<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]+)>", block):
            out[int(src, 16)] = utext(dst)
    for block in re.findall(r"beginbfrange(.*?)endbfrange", s, re.S):
        for lo, hi, dst in re.findall(r"<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]+)>", block):
            base = bytes.fromhex(dst).decode("utf-16-be")
            for i, c in enumerate(range(int(lo, 16), int(hi, 16) + 1)):
                out[c] = base[:-1] + chr(ord(base[-1]) + i)
    return out


def show_codes(content, two):
    codes = []
    for hexes in re.findall(rb"<([0-9A-Fa-f\s]*)>", content):
        h = re.sub(rb"\s", b"", hexes).decode()
        step = 4 if two else 2
        codes += [int(h[i:i + step], 16) for i in range(0, len(h), step)]
    return codes


def report_font(fref, font, shown, line, value, data, outdir):
    subtype = font.get("/Subtype")
    if subtype == "/Type0":
        cid = value(value(font["/DescendantFonts"])[0])
        desc = value(cid["/FontDescriptor"])
    else:
        cid = None
        desc = value(font["/FontDescriptor"])
    program = data(desc.get("/FontFile2"))
    num = fref.split()[0]
    path = os.path.join(outdir, "font%s.ttf" % num)
    with open(path, "wb") as f:
        f.write(program)
    encoding = font.get("/Encoding")
    print("font", num, subtype[1:], font.get("/BaseFont", "")[1:], path, str(encoding).lstrip("/"))
    tt = TTFont(io.BytesIO(program))
    cmap = tt.getBestCmap()
    glyf = tt["glyf"]
    order = tt.getGlyphOrder()

    want = set()
    todo = [cmap.get(ord(c), ".notdef") for c in line if not c.isspace()]
    while todo:
        g = todo.pop()
        if g in want:
            continue
        want.add(g)
        if glyf[g].isComposite():
            todo += glyf[g].getComponentNames(glyf)
    have = {g for g in order if glyf[g].numberOfContours != 0}
    if want == have:
        print("glyphs", num, "ok", len(have))
    else:
        print("glyphs", num, "bad", "missing=" + ",".join(sorted(want - have)[:20]),
              "extra=" + ",".join(sorted(have - want)[:20]), len(have - want))

    gid = {g: i for i, g in enumerate(order)}
    if cid is not None:
        w = value(cid.get("/W")) or []
        given = {}
        i = 0
        while i + 1 < len(w):
            first, ws = w[i], value(w[i + 1])
            if isinstance(ws, list):
                for k, x in enumerate(ws):
                    given[int(first) + k] = x
                i += 2
            else:
                for c in range(int(first), int(ws) + 1):
                    given[c] = w[i + 2]
                i += 3
        for c in shown:
            given.setdefault(c, cid.get("/DW", 1000))
        for c, x in sorted(given.items()):
            print("width", path, c, int(x))
    else:
        widths = value(font.get("/Widths")) or []
        first = int(font.get("/FirstChar", 0))
        for i, x in enumerate(widths):
            code = first + i
            try:
                ch = bytes([code]).decode("cp1252")
            except UnicodeDecodeError:
                continue
            if code < 32 or ord(ch) not in cmap:
                continue
            print("width", path, gid[cmap[ord(ch)]], int(x))


if __name__ == "__main__":
    main()
