"""Small font programs for the text pages of the pdftoppm comparison.

Usage: text_fonts.py OUTDIR [nanum] [sans] [roman]   (default: all three)

Writes, from installed Debian fonts and subset with fontTools' subsetter:
  nanum.ttf      NanumGothic (TrueType) with Latin letters and a few Hangul
                 syllables, glyph ids kept, for a simple /TrueType font and
                 an Identity-H CID font;
  sans.cff       the bare CFF table of NimbusSans-Regular (a /Type1C font
                 program) for LATIN;
  roman.otf      NimbusRoman-Italic as an OpenType CFF font for LATIN;
  fonts.txt      lines KEY=VALUE: widths.NAME, the /Widths array of codes
                 32 to 126 of each font; gids.hangul, the hex glyph ids of
                 HANGUL in nanum.ttf; cidw.hangul, their /W array.
"""

import os
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

LATIN = "".join(chr(c) for c in range(0x20, 0x7F))
HANGUL = "\ud55c\uae00 \ud14c\uc2a4\ud2b8 \ub80c\ub354"  # a few syllables and spaces

NANUM = "/usr/share/fonts/truetype/nanum/NanumGothic.ttf"
URW = "/usr/share/fonts/opentype/urw-base35/"


def subset_font(path, text, out, retain_gids=False, flavor_cff_only=False):
    options = subset.Options()
    options.retain_gids = retain_gids
    options.notdef_outline = True
    options.name_IDs = ["*"]
    options.glyph_names = True
    options.drop_tables += ["GSUB", "GPOS", "GDEF", "kern"]
    font = TTFont(path)
    sub = subset.Subsetter(options)
    sub.populate(text=text)
    sub.subset(font)
    if flavor_cff_only:
        with open(out, "wb") as f:
            f.write(font.getTableData("CFF "))
    else:
        font.save(out)
    return font


def advance(font, glyph):
    return round(font["hmtx"][glyph][0] * 1000 / font["head"].unitsPerEm)


def latin_widths(font):
    cmap = font.getBestCmap()
    return "[" + " ".join(str(advance(font, cmap[c])) for c in range(0x20, 0x7F)) + "]"


def main():
    out = sys.argv[1]
    wanted = set(sys.argv[2:]) or {"nanum", "sans", "roman"}
    lines = []
    if "nanum" in wanted:
        font = subset_font(NANUM, LATIN + HANGUL, os.path.join(out, "nanum.ttf"), retain_gids=True)
        cmap = font.getBestCmap()
        order = font.getGlyphOrder()
        glyphs = [cmap[ord(ch)] for ch in HANGUL]
        lines.append("widths.nanum=" + latin_widths(font))
        lines.append("gids.hangul=" + "".join("%04X" % order.index(g) for g in glyphs))
        lines.append("cidw.hangul=[" + " ".join("%d [%d]" % (order.index(g), advance(font, g)) for g in glyphs) + "]")
    if "sans" in wanted:
        font = subset_font(URW + "NimbusSans-Regular.otf", LATIN, os.path.join(out, "sans.cff"), flavor_cff_only=True)
        lines.append("widths.sans=" + latin_widths(font))
    if "roman" in wanted:
        font = subset_font(URW + "NimbusRoman-Italic.otf", LATIN, os.path.join(out, "roman.otf"))
        lines.append("widths.roman=" + latin_widths(font))
    with open(os.path.join(out, "fonts.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
