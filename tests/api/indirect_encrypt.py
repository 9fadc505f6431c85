#!/usr/bin/env python3
"""Rewrites the encryption dictionary of an encrypted PDF (written by qpdf,
crypt filters in /CF) so that /CF, the crypt filter inside it, /O, /P and /V
are indirect objects, as some producers write them. The change is appended
as an incremental update; strings in the new objects are left unencrypted,
as they belong to the encryption dictionary.

    indirect_encrypt.py IN.pdf OUT.pdf
"""
import re
import sys


def main():
    data = open(sys.argv[1], "rb").read()
    trailer = data[data.rindex(b"trailer"):]
    number = int(re.search(rb"/Encrypt (\d+) 0 R", trailer).group(1))
    size = int(re.search(rb"/Size (\d+)", trailer).group(1))
    root = re.search(rb"/Root (\d+ \d+ R)", trailer).group(1)
    ident = re.search(rb"/ID (\[[^\]]*\])", trailer).group(1)
    startxref = int(re.search(rb"startxref\s+(\d+)", data[data.rindex(b"startxref"):]).group(1))
    body = re.search(rb"\n%d 0 obj\s*(<<.*?>>)\s*endobj" % number, data, re.S).group(1)

    cf = re.search(rb"/CF << (/\w+) (<<.*?>>) >>", body)
    name, filter_dict = cf.group(1), cf.group(2)
    values = {key: re.search(rb"/%s (\S+)" % key, body).group(1) for key in (b"O", b"P", b"V")}

    new = [values[b"O"], values[b"P"], values[b"V"], filter_dict, b"<< %s %d 0 R >>" % (name, size + 3)]
    rewritten = body.replace(cf.group(0), b"/CF %d 0 R" % (size + 4))
    for i, key in enumerate((b"O", b"P", b"V")):
        rewritten = re.sub(rb"/%s \S+" % key, b"/%s %d 0 R" % (key, size + i), rewritten, count=1)

    out = bytearray(data)
    if not out.endswith(b"\n"):
        out += b"\n"
    offsets = {}
    for i, value in enumerate(new):
        offsets[size + i] = len(out)
        out += b"%d 0 obj\n%s\nendobj\n" % (size + i, value)
    offsets[number] = len(out)
    out += b"%d 0 obj\n%s\nendobj\n" % (number, rewritten)
    xref = len(out)
    out += b"xref\n%d 1\n%010d 00000 n \n%d %d\n" % (number, offsets[number], size, len(new))
    for i in range(len(new)):
        out += b"%010d 00000 n \n" % offsets[size + i]
    out += b"trailer\n<< /Size %d /Root %s /ID %s /Encrypt %d 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (
        size + len(new), root, ident, number, startxref, xref)
    open(sys.argv[2], "wb").write(out)


if __name__ == "__main__":
    main()
