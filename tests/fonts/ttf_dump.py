"""Prints what fontTools reads from a TrueType font, for the reader test:
    ttf_dump.py FONT [FACE]
Lines: "glyphs N", "upem U", "family HEX", "fontname HEX", "ascent A",
"descent D", "bbox X0 Y0 X1 Y1", "adv W W ...", then "map CODE GID" for every
BMP code of the (3,1) character map (or of the (1,0) map when there is none).
Names follow the rule of the reader: the last (1,0) record, else the last
(3,1,0x409) record, of name ids 1 and 2; Windows strings by the low byte of
each UTF-16 unit."""
import sys

from fontTools.ttLib import TTFont

path = sys.argv[1]
face = int(sys.argv[2]) if len(sys.argv) > 2 else 0
f = TTFont(path, fontNumber=face, lazy=True)
print("glyphs", f["maxp"].numGlyphs)
upem = f["head"].unitsPerEm
print("upem", upem)


def pick(name_id):
    mac = win = None
    for r in f["name"].names:
        if r.nameID != name_id:
            continue
        if r.platformID == 1 and r.platEncID == 0:
            mac = r.string
        if r.platformID == 3 and r.platEncID == 1 and r.langID == 0x409:
            win = r.string
    if mac is not None:
        return mac, True
    if win is not None:
        return win, False
    return None, None


def text(raw, mac):
    if mac:
        return bytes(raw)
    return bytes(raw[i] for i in range(1, len(raw), 2))


fam, fmac = pick(1)
sty, smac = pick(2)
family = fontname = b""
if fam is not None and sty is not None:
    flen = len(fam) if fmac else len(fam) // 2 + len(fam) % 2
    slen = len(sty) if smac else len(sty) // 2 + len(sty) % 2
    if flen + slen + 8 <= 127:
        family = text(fam, fmac)
        style = text(sty, smac)
        fontname = family if style[:7] == b"Regular" else (family + b"," + style.replace(b" ", b""))[:127]
print("family", family.hex() or "-")
print("fontname", fontname.hex() or "-")


def k(v):
    return int(v * 1000.0 / upem + 0.5)


print("ascent", k(f["hhea"].ascent))
print("descent", k(f["hhea"].descent))
h = f["head"]
print("bbox", k(h.xMin), k(h.yMin), k(h.xMax), k(h.yMax))
order = f.getGlyphOrder()
hmtx = f["hmtx"]
print("adv", " ".join(str(hmtx[g][0]) for g in order))
cmap = f["cmap"].getcmap(3, 1) or f["cmap"].getcmap(1, 0)
ids = {g: i for i, g in enumerate(order)}
for code, g in sorted(cmap.cmap.items()):
    if code <= 0xFFFF:
        print("map", code, ids[g])
