"""Classic PDF files from object bodies, for generated test and benchmark pages."""


def pdf_bytes(objects, version=b"1.7"):
    """A file whose object i + 1 is objects[i] (bytes); object 1 is the catalog."""
    out = bytearray(b"%PDF-" + version + b"\n")
    offsets = []
    for i, body in enumerate(objects):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % (i + 1) + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)
