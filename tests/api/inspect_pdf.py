#!/usr/bin/env python3
"""Reads the JSON that `qpdf --json` writes for a sealed document and prints
what the tests check about its file-attachment annotation, one fact a line."""
import json
import sys


def main():
    doc = json.load(sys.stdin)
    objs = {}
    for part in doc["qpdf"][1:]:
        objs.update(part)

    def value(ref_or_value):
        if isinstance(ref_or_value, str) and ref_or_value.endswith(" R"):
            entry = objs.get("obj:" + ref_or_value)
            if entry is None:
                return None
            return entry["stream"]["dict"] if "stream" in entry else entry.get("value")
        return ref_or_value

    def show(v):
        if isinstance(v, float) and v.is_integer():
            return str(int(v))
        return str(v)

    trailer = objs.get("trailer", {}).get("value", {})
    enc = value(trailer.get("/Encrypt"))
    if enc:
        print("encrypt_o", enc.get("/O"))
        print("encrypt_r", show(enc.get("/R")), "p", show(enc.get("/P")))
    root = value(trailer.get("/Root"))
    pages = value(root.get("/Pages")) if root else None
    print("pages", show(pages.get("/Count")) if pages else "none")

    found = 0
    for key, entry in sorted(objs.items()):
        v = entry.get("value")
        if not isinstance(v, dict) or v.get("/Subtype") != "/FileAttachment":
            continue
        found += 1
        print("annot", key)
        print("type", v.get("/Type"))
        print("rect", " ".join(show(x) for x in v.get("/Rect", [])))
        print("customdata", v.get("/CustomData"))
        print("flags", show(v.get("/F", 0)))
        page = v.get("/P")
        print("page_ref", page)
        fs = value(v.get("/FS"))
        print("fs_uf", fs.get("/UF") if fs else None)
        ef = value(fs.get("/EF")) if fs else None
        emb = value(ef.get("/F")) if ef else None
        print("embedded_type", emb.get("/Type") if emb else None)
        if emb:
            params = value(emb.get("/Params")) or {}
            print("embedded_size", show(params.get("/Size")))
        ap = value(v.get("/AP"))
        if not ap:
            print("ap none")
            continue
        outer = value(ap.get("/N"))
        print("ap_n", "form" if outer and outer.get("/Subtype") == "/Form" else "none")
        forms = 0
        image = None
        if outer:
            forms += 1
            xo = value(value(outer.get("/Resources") or {}).get("/XObject") or {}) or {}
            inner = value(xo.get("/F"))
            if inner and inner.get("/Subtype") == "/Form":
                forms += 1
                ixo = value(value(inner.get("/Resources") or {}).get("/XObject") or {}) or {}
                for name, ref in ixo.items():
                    image = value(ref)
                print("inner_bbox", " ".join(show(x) for x in inner.get("/BBox", [])))
        print("ap_forms", forms)
        if image:
            print("image", show(image.get("/Width")), show(image.get("/Height")), image.get("/ColorSpace"))
            print("image_smask", "yes" if image.get("/SMask") else "no")
    print("fileattachments", found)


if __name__ == "__main__":
    main()
