"""Glyph sets for the subset test:
    glyph_sets.py nonempty FONT          ids of the glyphs with outline data
    glyph_sets.py closure FONT GID...    the ids with every composite part
    glyph_sets.py same FONT SUBSET GID... ids whose data differ beyond padding
"""
import sys

from fontTools.ttLib import TTFont


def raw(font, gid):
    glyf = font["glyf"]
    order = font.getGlyphOrder()
    loca = font["loca"]
    data = font.reader["glyf"]
    return data[loca[gid]:loca[gid + 1]]


mode, path = sys.argv[1], sys.argv[2]
font = TTFont(path)
order = font.getGlyphOrder()
if mode == "nonempty":
    loca = font["loca"]
    print(" ".join(str(g) for g in range(len(order)) if loca[g + 1] > loca[g]))
elif mode == "closure":
    glyf = font["glyf"]
    todo = [int(x) for x in sys.argv[3:]]
    seen = set()
    while todo:
        g = todo.pop()
        if g in seen:
            continue
        seen.add(g)
        glyph = glyf[order[g]]
        if glyph.isComposite():
            todo.extend(font.getGlyphID(c.glyphName) for c in glyph.components)
    print(" ".join(str(g) for g in sorted(seen)))
elif mode == "same":
    sub = TTFont(sys.argv[3])
    bad = []
    for g in (int(x) for x in sys.argv[4:]):
        a, b = raw(font, g), raw(sub, g)
        if b[:len(a)] != a or any(b[len(a):]):
            bad.append(str(g))
    print(" ".join(bad))
