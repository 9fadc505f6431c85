#!/usr/bin/env python3
"""What fontTools reads from a TrueType program, for the stamp tests.

    font_facts.py FONT [TEXT]

prints one fact a line:

    descent D         hhea descender over units per em
    widths W0 W1 ...  advance of every glyph, in thousandths of an em, rounded
    gid U G           glyph of each Unicode value of the font's best map
    text G W ...      glyph and width of each character of TEXT (UTF-8)
"""
import sys

from fontTools.ttLib import TTFont


def main():
    font = TTFont(sys.argv[1])
    upem = font["head"].unitsPerEm
    order = font.getGlyphOrder()
    metrics = font["hmtx"].metrics
    widths = [round(metrics[name][0] * 1000 / upem) for name in order]
    cmap = font.getBestCmap()
    print("descent %r" % (font["hhea"].descent / upem))
    print("widths " + " ".join(str(w) for w in widths))
    for u, name in sorted(cmap.items()):
        print("gid %d %d" % (u, font.getGlyphID(name)))
    if len(sys.argv) > 2:
        facts = []
        for ch in sys.argv[2]:
            gid = font.getGlyphID(cmap[ord(ch)]) if ord(ch) in cmap else 0
            facts += [str(gid), str(widths[gid])]
        print("text " + " ".join(facts))


if __name__ == "__main__":
    main()
