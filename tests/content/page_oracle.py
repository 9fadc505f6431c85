#!/usr/bin/env python3
"""Independent checks of the interpreter over corpus first pages.

  page_oracle.py counts PAGETOOL WORKDIR FILE...
      For each file, qpdf gives the first page's decoded content; a small
      tokenizer of our own counts q, cm and path-painting operators. Pages
      without form XObjects, soft-mask graphics states or shadings, whose
      interpretation ran without error, must have exactly 1 + q groups, cm
      transforms and painting-operator paths in the display tree.

  page_oracle.py ink PAGETOOL WORKDIR FILE...
      For vector-only first pages (no text, images, shadings, forms or
      annotations drawn), the root bounds under the 72 dpi page matrix must
      contain the non-white box of pdftoppm -r 72 within 1 px.

  page_oracle.py all PAGETOOL WORKDIR FILE...
      Both, sharing the work of qpdf.

Prints one line per compared page and a summary; exits 1 on any mismatch.
"""
import base64
import json
import multiprocessing
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import corpus_refs  # noqa: E402

WHITE = b"\x00\t\n\x0c\r "
DELIM = b"()<>[]{}/%"
PAINT = {b"S", b"s", b"f", b"F", b"f*", b"B", b"B*", b"b", b"b*", b"n"}


def tokens(data):
    """Yields (kind, bytes): kind is 'op', 'name', 'num', 'str', 'other'."""
    i, n = 0, len(data)
    while i < n:
        c = data[i:i + 1]
        if c in WHITE:
            i += 1
        elif c == b"%":
            while i < n and data[i:i + 1] not in b"\r\n":
                i += 1
        elif c == b"(":
            depth, i = 1, i + 1
            while i < n and depth:
                ch = data[i:i + 1]
                if ch == b"\\":
                    i += 2
                    continue
                depth += ch == b"("
                depth -= ch == b")"
                i += 1
            yield "str", b""
        elif c == b"<" and data[i + 1:i + 2] == b"<":
            i += 2
            yield "other", b"<<"
        elif c == b">" and data[i + 1:i + 2] == b">":
            i += 2
            yield "other", b">>"
        elif c == b"<":
            j = data.find(b">", i)
            i = n if j < 0 else j + 1
            yield "str", b""
        elif c in b"[]{})>":
            i += 1
            yield "other", c
        elif c == b"/":
            j = i + 1
            while j < n and data[j:j + 1] not in WHITE and data[j:j + 1] not in DELIM:
                j += 1
            yield "name", data[i + 1:j]
            i = j
        else:
            j = i
            while j < n and data[j:j + 1] not in WHITE and data[j:j + 1] not in DELIM:
                j += 1
            word = data[i:j]
            i = j
            if re.fullmatch(rb"[+-]?(\d+\.?\d*|\.\d+)", word):
                yield "num", word
                continue
            yield "op", word
            if word == b"ID":
                # Inline image data: one white-space byte, then up to an EI
                # standing between white space and white space or the end.
                i += 1
                while True:
                    k = data.find(b"EI", i)
                    if k < 0:
                        i = n
                        break
                    before = data[k - 1:k]
                    after = data[k + 2:k + 3]
                    if before in WHITE and (after == b"" or after in WHITE):
                        i = k + 2
                        break
                    i = k + 1


class Doc:
    def __init__(self, path):
        out = subprocess.run(["prlimit", "--cpu=60", "qpdf", "--json=2", "--json-stream-data=inline",
                              "--decode-level=generalized", path], capture_output=True)
        if out.returncode != 0:
            raise ValueError("qpdf did not accept the file")  # damaged files are left out
        j = json.loads(out.stdout)
        self.pages = j["pages"]
        self.objects = j["qpdf"][1]

    def obj(self, ref):
        if isinstance(ref, str) and ref.endswith(" R"):
            o = self.objects.get("obj:" + ref)
            if o is None:
                return None
            return o.get("value", o.get("stream"))
        return ref

    def value(self, v):
        v = self.obj(v)
        if isinstance(v, dict) and "dict" in v and "data" in v:
            return v["dict"]
        return v

    def inherited(self, page, key):
        seen = 0
        node = page
        while isinstance(node, dict) and seen < 64:
            if key in node:
                return self.value(node[key])
            node = self.value(node.get("/Parent"))
            seen += 1
        return None


def first_page(path):
    """(content bytes, page dict, doc) of page 1, or None when unusable."""
    d = Doc(path)
    if not d.pages:
        return None
    page = d.value(d.pages[0]["object"])
    data = b""
    for ref in d.pages[0]["contents"]:
        s = d.obj(ref)
        if not isinstance(s, dict) or "data" not in s:
            return None
        filt = s["dict"].get("/Filter")
        if filt not in (None, []):
            return None  # a filter qpdf did not remove
        data += base64.b64decode(s["data"]) + b" "
    return data, page, d


def resource_kinds(d, page, data):
    """Which risky resources the content uses: 'form', 'smask', 'sh', 'text', 'image'."""
    res = d.inherited(page, "/Resources") or {}
    xobjs = d.value(res.get("/XObject")) or {}
    gstates = d.value(res.get("/ExtGState")) or {}
    kinds = set()
    last_name = None
    for kind, tok in tokens(data):
        if kind == "name":
            last_name = tok.decode("latin-1")
        elif kind == "op":
            if tok == b"Do":
                x = d.value(xobjs.get("/" + (last_name or ""))) if isinstance(xobjs, dict) else None
                sub = x.get("/Subtype") if isinstance(x, dict) else None
                kinds.add("image" if sub == "/Image" else "form")
            elif tok == b"gs":
                g = d.value(gstates.get("/" + (last_name or ""))) if isinstance(gstates, dict) else None
                if isinstance(g, dict) and g.get("/SMask") not in (None, "/None"):
                    kinds.add("smask")
            elif tok == b"sh":
                kinds.add("sh")
            elif tok in (b"BT", b"Tj", b"TJ", b"'", b'"'):
                kinds.add("text")
            elif tok == b"BI":
                kinds.add("image")
            last_name = None if tok != b"BI" else last_name
    return kinds


def count_ops(data):
    q = cm = paint = 0
    for kind, tok in tokens(data):
        if kind != "op":
            continue
        if tok == b"q":
            q += 1
        elif tok == b"cm":
            cm += 1
        elif tok in PAINT:
            paint += 1
    return q, cm, paint


def run_pagetool(pagetool, files):
    """{file: {'counts': dict, 'error': str or None, 'bounds': tuple or None}}"""
    out = subprocess.run([pagetool, "interpret", "--bounds"] + files, capture_output=True)
    result = {}
    for line in out.stdout.decode("utf-8", "replace").splitlines():
        if "\t" in line:
            name, rest = line.split("\t", 1)
        elif len(files) == 1:
            name, rest = files[0], line
        else:
            continue
        r = result.setdefault(name, {"counts": None, "error": None, "bounds": None})
        if rest.startswith("groups="):
            r["counts"] = dict(kv.split("=") for kv in rest.split())
        elif rest.startswith("error: "):
            r["error"] = rest[7:]
        elif rest.startswith("bounds: "):
            r["bounds"] = tuple(float(v) for v in rest[8:].split())
    return result


def ink_box(path, workdir):
    """Non-white box (x0, y0, x1, y1) of page 1 at 72 dpi, None when blank."""
    folder = os.environ.get("DOCSEAL_CORPUS_REFS") or os.path.join(workdir, "refs")
    corpus_refs.ensure(folder, [path])
    ppm = corpus_refs.reference(folder, path)
    if ppm is None:
        return None
    out = subprocess.run(["convert", ppm, "-bordercolor", "white", "-border", "1", "-trim", "info:"],
                         capture_output=True, check=True).stdout.decode()
    m = re.search(r" (\d+)x(\d+) \d+x\d+\+(-?\d+)\+(-?\d+)", out)
    if not m:
        return None
    w, h, x, y = (int(v) for v in m.groups())
    if w <= 1 and h <= 1 and x < 0:
        return None  # nothing to trim: ImageMagick gives a 1x1 geometry at -1-1
    return (x - 1, y - 1, x - 1 + w, y - 1 + h)


def examine(f):
    """(file, content, kinds, rotation) of a usable first page, else None."""
    try:
        page = first_page(f)
        if page is None:
            return None
        data, pagedict, d = page
        return f, data, resource_kinds(d, pagedict, data), d.inherited(pagedict, "/Rotate")
    except (ValueError, json.JSONDecodeError, subprocess.SubprocessError, KeyError, TypeError, AttributeError):
        return None


def main():
    mode, pagetool, workdir, files = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    tool = run_pagetool(pagetool, files)
    with multiprocessing.Pool(max(2, min(8, os.cpu_count() or 2))) as pool:
        pages = [p for p in pool.map(examine, files, chunksize=8) if p]
    counted = inked = bad = 0
    for f, data, kinds, rot in pages:
        r = tool.get(f)
        if not r or not r["counts"] or r["error"]:
            continue
        name = os.path.basename(f)
        if mode in ("counts", "all") and not kinds & {"form", "smask", "sh"}:
            q, cm, paint = count_ops(data)
            got = (int(r["counts"]["groups"]), int(r["counts"]["transforms"]), int(r["counts"]["paths"]))
            want = (1 + q, cm, paint)
            counted += 1
            if got != want:
                bad += 1
                print("MISMATCH %s: tree %s, tokenizer %s" % (name, got, want))
            else:
                print("ok %s %s" % (name, want))
        if mode in ("ink", "all") and not kinds and r["bounds"] and rot in (None, 0):
            try:
                ink = ink_box(f, workdir)
            except subprocess.SubprocessError:
                continue
            if ink is None:
                continue
            b = r["bounds"]
            inked += 1
            inside = (b[0] <= ink[0] + 1 and b[1] <= ink[1] + 1 and b[2] >= ink[2] - 1 and b[3] >= ink[3] - 1)
            if b[0] > b[2]:
                inside = True  # unbounded
            if not inside:
                bad += 1
                print("OUTSIDE %s: bounds %s, ink %s" % (name, b, ink))
            else:
                print("ok %s bounds %s ink %s" % (name, b, ink))
    print("compared %d pages by counts, %d by ink, %d bad" % (counted, inked, bad))
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
