#!/usr/bin/env python3
"""Form XObjects of PDF files as qpdf sees them.

For every file named on the command line, runs qpdf --json with the stream
data decoded and prints one tab-separated line per form XObject whose data
qpdf could decode and whose /BBox and /Matrix are direct numbers:
  path  num gen  x0 y0 x1 y1  a b c d e f  decoded-length
with the box normalised, [0 0 1 1] for a missing /BBox and the identity for a
missing /Matrix.
"""
import base64
import concurrent.futures
import json
import subprocess
import sys


def numbers(value, count):
    if not isinstance(value, list):
        return None
    out = []
    for i in range(count):
        v = value[i] if i < len(value) else 0
        if isinstance(v, bool) or not isinstance(v, (int, float)):
            if isinstance(v, str):
                return None  # an indirect element
            v = 0
        out.append(float(v))
    return out


def qpdf_objects(path, extra):
    try:
        text = subprocess.run(["prlimit", "--cpu=60", "qpdf", "--json=2", "--json-key=qpdf"] + extra + [path],
                              capture_output=True).stdout
        return json.loads(text)["qpdf"][1]
    except Exception:
        return {}


def forms_of(path):
    # First the dictionaries alone, then the decoded data of the forms only.
    objects = qpdf_objects(path, ["--json-stream-data=none"])
    keys = [k for k, v in objects.items()
            if isinstance(v, dict) and "stream" in v and v["stream"].get("dict", {}).get("/Subtype") == "/Form"]
    if not keys:
        return []
    selected = ["--json-object=" + k[4:] for k in keys]
    objects = qpdf_objects(path, ["--json-stream-data=inline", "--decode-level=all"] + selected)
    lines = []
    for key in keys:
        stream = objects.get(key, {}).get("stream")
        if not stream:
            continue
        d = stream.get("dict", {})
        if "data" not in stream or "/Filter" in d:
            continue
        box = numbers(d["/BBox"], 4) if "/BBox" in d else [0.0, 0.0, 1.0, 1.0]
        matrix = numbers(d["/Matrix"], 6) if "/Matrix" in d else [1.0, 0.0, 0.0, 1.0, 0.0, 0.0]
        if box is None or matrix is None:
            continue
        box = [min(box[0], box[2]), min(box[1], box[3]), max(box[0], box[2]), max(box[1], box[3])]
        num, gen = key[4:].split()[:2]
        length = len(base64.b64decode(stream["data"]))
        lines.append("\t".join([path, num + " " + gen, " ".join("%.6g" % v for v in box),
                                 " ".join("%.6g" % v for v in matrix), str(length)]))
    return lines


with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
    for lines in pool.map(forms_of, sys.argv[1:]):
        for line in lines:
            print(line)
