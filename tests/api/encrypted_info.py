#!/usr/bin/env python3
"""Encrypted information dictionaries, for the sealing tests.

    encrypted_info.py literal IN.pdf OUT.pdf
        Rewrites every hex string outside stream data of a file qpdf wrote
        (classic cross-reference table, one object after another) as a literal
        string, escaped as producers escape binary strings: backslash before
        ( ) and backslash, \\r for a carriage return, three octal digits for
        the other control bytes, every other byte as it is. The table is
        written anew.

    encrypted_info.py compare A.pdf B.pdf
        Prints "same" when the information dictionaries of both files, read by
        qpdf with the empty password, hold the same keys and values; else the
        keys that differ.
"""
import json
import re
import subprocess
import sys


def literal(data):
    out = bytearray(b"(")
    for c in data:
        if c in b"()\\":
            out += b"\\" + bytes([c])
        elif c == 13:
            out += b"\\r"
        elif c < 32 or c == 127:
            out += b"\\%03o" % c
        else:
            out.append(c)
    return bytes(out + b")")


def hex_to_literal(text):
    return re.sub(rb"<([0-9a-fA-F\s]*)>", lambda m: literal(bytes.fromhex(m.group(1).decode())), text)


def rewrite(source, target):
    data = open(source, "rb").read()
    xref = data.rindex(b"\nxref") + 1
    trailer = data[data.rindex(b"trailer"):data.rindex(b"startxref")]
    first = re.search(rb"\d+ 0 obj", data).start()
    out = bytearray(data[:first])
    offsets = {}
    for m in re.finditer(rb"(\d+) 0 obj\n(.*?)\nendobj\n", data[first:xref], re.S):
        body = m.group(2)
        if b"stream" not in body:
            body = hex_to_literal(body)
        offsets[int(m.group(1))] = len(out)
        out += b"%s 0 obj\n%s\nendobj\n" % (m.group(1), body)
    start = len(out)
    size = max(offsets) + 1
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for n in range(1, size):
        out += b"%010d 00000 n \n" % offsets[n] if n in offsets else b"0000000000 00000 f \n"
    out += hex_to_literal(trailer) + b"startxref\n%d\n%%%%EOF\n" % start
    open(target, "wb").write(out)


def info(path):
    result = subprocess.run(["qpdf", "--password=", "--json", "--json-key=qpdf", path],
                            capture_output=True, check=False)
    objects = json.loads(result.stdout)["qpdf"][1]
    ref = objects["trailer"]["value"]["/Info"]
    return objects["obj:" + ref]["value"]


def compare(a, b):
    first, second = info(a), info(b)
    keys = sorted(k for k in set(first) | set(second) if first.get(k) != second.get(k))
    print("same" if not keys else " ".join(keys))


if __name__ == "__main__":
    if sys.argv[1] == "literal":
        rewrite(sys.argv[2], sys.argv[3])
    else:
        compare(sys.argv[2], sys.argv[3])
