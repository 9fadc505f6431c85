#!/usr/bin/env python3
"""Compares the objects of two PDF files as `qpdf --json` shows them.

Usage: compare_json.py SOURCE.json COPY.json

Every object reachable from the copy's trailer must be reachable from the
source's trailer under the same number and generation, with the same value
and the same (decrypted, undecoded) stream data, and the other way round.
/Length values are left out: an encrypted copy has lengths of its own. The
encryption dictionary and the cross-reference data are not compared.
Exit status 0 when the files agree; the differences are printed otherwise.
"""
import json
import re
import sys

REF = re.compile(r"^(\d+) (\d+) R$")
SKIP_TRAILER_KEYS = {"/Encrypt", "/Prev", "/XRefStm", "/Size", "/ID", "/Length",
                     "/Index", "/W", "/Type", "/Filter", "/DecodeParms"}


def load(path):
    with open(path, encoding="utf-8") as f:
        doc = json.load(f)
    objects = {}
    trailer = None
    for key, value in doc["qpdf"][1].items():
        if key == "trailer":
            trailer = value["value"]
        elif key.startswith("obj:"):
            objects[key[4:]] = value
    return objects, trailer


def refs(value, out):
    if isinstance(value, str):
        if REF.match(value):
            out.append(value)
    elif isinstance(value, list):
        for item in value:
            refs(item, out)
    elif isinstance(value, dict):
        for key, item in value.items():
            if key != "/Length":
                refs(item, out)


def reachable(objects, trailer):
    pending = []
    for key, value in trailer.items():
        if key not in SKIP_TRAILER_KEYS:
            refs(value, pending)
    seen = set()
    while pending:
        ref = pending.pop()
        if ref in seen or ref not in objects:
            continue
        seen.add(ref)
        obj = objects[ref]
        if "stream" in obj:
            refs(obj["stream"]["dict"], pending)
        else:
            refs(obj.get("value"), pending)
    return seen


def normalise(obj):
    if "stream" in obj:
        d = dict(obj["stream"]["dict"])
        d.pop("/Length", None)
        return ("stream", d, obj["stream"].get("data"))
    return ("value", obj.get("value"))


def main():
    src_objects, src_trailer = load(sys.argv[1])
    copy_objects, copy_trailer = load(sys.argv[2])
    problems = []
    for key in ("/Root", "/Info"):
        if src_trailer.get(key) != copy_trailer.get(key):
            problems.append("trailer %s: %r != %r" % (key, src_trailer.get(key), copy_trailer.get(key)))
    src_live = reachable(src_objects, src_trailer)
    copy_live = reachable(copy_objects, copy_trailer)
    for ref in sorted(src_live - copy_live):
        problems.append("missing in copy: %s" % ref)
    for ref in sorted(copy_live - src_live):
        problems.append("not in source: %s" % ref)
    for ref in sorted(src_live & copy_live):
        a = normalise(src_objects[ref])
        b = normalise(copy_objects[ref])
        if a != b:
            problems.append("differs: %s\n  source: %s\n  copy:   %s" % (ref, str(a)[:300], str(b)[:300]))
    if not src_live:
        problems.append("no objects reachable in the source")
    for p in problems[:20]:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
