// ToUnicode maps and the metric look-ups of a loaded font.
#include "base/error.h"
#include "base/log.h"
#include "file/file.h"
#include "resources/fonts/font.h"

// These order metric ranges by their first cid, the order the binary searches in lookupHMetric and
// lookupVMetric assume.
bool compareMetricLo(const Pdf_HMetric& a, const Pdf_HMetric& b) { return a.lo < b.lo; }
bool compareMetricLo(const Pdf_VMetric& a, const Pdf_VMetric& b) { return a.lo < b.lo; }

void Pdf_Font::loadToUnicode(Pdf_File* file, Pdf_ResourceManager* rm, Gf_ObjectR toUnicodeObject)
{
    // Only an indirect reference is taken; any other object leaves toUnicode unchanged.
    if (toUnicodeObject.getType() != OBJ_REF) return;
    GF_TRACE("ToUnicode embedded cmap\n");
    Pdf_CMapR map = rm->takeEmbeddedCMap(file, toUnicodeObject.asRef());
    // A reference that yields no map is an error for the whole font, not a silent fallback.
    if (!map) throw PdfException(std::string("Failed to load embedded CMap object."));
    toUnicode = map;
    if (map->data && map->data->usecmapName[0]) {
        Pdf_CMapR parent = rm->takeSystemCMap(map->data->usecmapName);
        // The parent is linked only when it is a different map, so a map naming itself cannot
        // become its own parent.
        if (parent && parent.get() != map.get()) map->setUseCMap(parent);
    }
    // Ranges are sorted last, after the parent is attached.
    map->sortRanges();
}

int Pdf_Font::addToUnicode(int code, int unicode)
{
    // The map is created on the first added mapping, so a font without a ToUnicode stream can
    // still collect mappings.
    if (!toUnicode) toUnicode = Pdf_CMapR(new Pdf_CMap());
    return toUnicode->insertMapping(code, unicode);
}

int Pdf_Font::lookupHMetric(int cid) const
{
    // Binary search over ranges sorted by lo and not overlapping; a cid inside [lo, hi] returns
    // that range's width. Empty vectors fall through to the default.
    int lo = 0, hi = static_cast<int>(hMetrics.size()) - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const Pdf_HMetric& m = hMetrics[static_cast<size_t>(mid)];
        if (cid < m.lo)
            hi = mid - 1;
        else if (cid <= m.hi)
            return m.w;
        else
            lo = mid + 1;
    }
    return defaultHMetric.w;
}

Pdf_VMetric Pdf_Font::lookupVMetric(int cid) const
{
    int lo = 0, hi = static_cast<int>(vMetrics.size()) - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const Pdf_VMetric& m = vMetrics[static_cast<size_t>(mid)];
        if (cid < m.lo)
            hi = mid - 1;
        else if (cid <= m.hi)
            return m;
        else
            lo = mid + 1;
    }
    Pdf_VMetric v = defaultVMetric;
    // A cid with no vertical metric gets the default, with x set to half its horizontal width;
    // width 1000 gives x 500.
    v.x = static_cast<int16_t>(lookupHMetric(cid) / 2);
    return v;
}

double Pdf_Font::charWidth(uint16_t code, double size) const
{
    if (!encoding) return 0;
    const int cid = encoding->lookup(code);
    if (cid == -1) return 0;
    auto glyphOf = [this](uint16_t c) -> FT_UInt {
        if (!face || !face->charmap) return 0;
        FT_UInt gid = FT_Get_Char_Index(face, c);
        return gid < static_cast<FT_UInt>(face->num_glyphs) ? gid : 0;
    };
    int key;
    // Only for an unset kind with no cidToUnicode and no codes is the width looked up by glyph
    // index; all other fonts look it up by cid.
    if (kind == FONT_UNSET && !cidToUnicode && codeCount == 0) {
        const FT_UInt gid = glyphOf(code);
        if (gid == 0) return 0;
        key = static_cast<int>(gid);
    } else {
        if (!face || !face->charmap) return 0;
        if (glyphOf(code) == 0) return 0;
        key = cid;
    }
    // Widths are in thousandths of an em; width 500 at size 12 gives 6.0.
    return lookupHMetric(key) * 0.001 * size;
}

double Pdf_Font::textWidth(const UString& text, double size) const
{
    double width = 0;
    // Each UTF-16 unit is measured on its own, so the two halves of a surrogate pair count as two
    // codes.
    for (char16_t unit : text) width += charWidth(static_cast<uint16_t>(unit), size);
    return width;
}
