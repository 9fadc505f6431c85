// Glyphs of FreeType faces: coverage bitmaps under a device matrix, filled,
// thickened or stroked, and the glyph and advance boxes in em units.
//
// The face is set to 1024 pixels per em (0x10000 in 26.6) and given the
// device matrix divided by 1024 as its transform, so the outline lands where
// the matrix puts the em square. Everything FreeType allocates for a glyph
// (stroker, glyph copies) is released on every path; the coverage is copied
// into the glyph's own buffer, bottom row first, whatever the bitmap's pitch.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include <cstring>
#include <memory>

#include "base/log.h"
#include "content/interpreter.h"
#include "resources/fonts/font.h"
#include "resources/fonts/glyph.h"

namespace {

constexpr FT_F26Dot6 kRenderSize = 0x10000;  // 1024 pixels per em
constexpr FT_F26Dot6 kProbeSize = 1000;      // advances in thousandths of an em
constexpr FT_Int32 kRenderFlags = FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;                      // 0xA
constexpr FT_Int32 kMeasureFlags = FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM;  // 0x80A

struct StrokerDone {
    void operator()(FT_StrokerRec_* s) const { FT_Stroker_Done(s); }
};
using StrokerPtr = std::unique_ptr<FT_StrokerRec_, StrokerDone>;

// Owns one FT_Glyph; the FreeType calls that replace it go through ref().
class GlyphHolder {
public:
    ~GlyphHolder()
    {
        if (glyph_) FT_Done_Glyph(glyph_);
    }
    FT_Glyph& ref() { return glyph_; }
    FT_Glyph get() const { return glyph_; }

private:
    FT_Glyph glyph_ = nullptr;
};

// Pixels a side of a 26.6 box, in 64 bits, with one pixel of slack for the
// rounding of each edge and the margin added around it.
bool boxUsable(const FT_BBox& box, int64_t margin)
{
    const int64_t w = (int64_t(box.xMax) - int64_t(box.xMin)) / 64 + 2 + 2 * margin;
    const int64_t h = (int64_t(box.yMax) - int64_t(box.yMin)) / 64 + 2 + 2 * margin;
    return gf_GlyphSizeUsable(w, h);
}

// Copies an 8-bit (or 1-bit) bitmap into the glyph, bottom row first.
void takeBitmap(Gf_Glyph* glyph, const FT_Bitmap& bitmap, int left, int top)
{
    const int w = int(bitmap.width), h = int(bitmap.rows);
    glyph->x = left;
    glyph->y = top - h;
    glyph->width = w;
    glyph->height = h;
    glyph->coverage = nullptr;
    glyph->owned.reset();
    if (w <= 0 || h <= 0 || !bitmap.buffer) return;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.pixel_mode != FT_PIXEL_MODE_MONO) {
        glyph->width = glyph->height = 0;
        return;
    }
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[size_t(w) * size_t(h)]);
    const ptrdiff_t pitch = bitmap.pitch;
    // The top row; with a negative pitch the buffer starts with the bottom one.
    const unsigned char* top0 = pitch < 0 ? bitmap.buffer + (-pitch) * ptrdiff_t(h - 1) : bitmap.buffer;
    for (int r = 0; r < h; ++r) {
        const unsigned char* src = top0 + pitch * ptrdiff_t(r);
        unsigned char* dst = bytes.get() + size_t(h - 1 - r) * size_t(w);
        if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
            std::memcpy(dst, src, size_t(w));
        } else {
            for (int x = 0; x < w; ++x) dst[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        }
    }
    glyph->adopt(std::move(bytes));
}

}  // namespace

void Pdf_Font::render(Gf_Glyph* glyph, int cid, Gf_Matrix m, int width, bool stroke, int depth)
{
    (void)depth;  // FreeType glyphs draw no nested content
    const int gid = cidToGid(cid);
    if (gid < 0) {
        GF_WARN("Undefined Glyiph ID specified.");
        return;
    }
    if (!face) return;  // a font loaded without face draws nothing

    FT_Error err;
    if (descriptor && descriptor->isSubstitute && wmode == 0) {
        FT_Set_Char_Size(face, kProbeSize, kProbeSize, 72, 72);
        err = FT_Load_Glyph(face, FT_UInt(gid), kMeasureFlags);
        if (err) {
            GF_WARN("FreeType failed to load glyph: 0x%x", unsigned(err));
            return;
        }
    }

    glyph->reset();
    if (!gf_GlyphMatrixUsable(m.a, m.b, m.c, m.d, m.e, m.f)) {
        GF_WARN("glyph matrix out of range");
        return;
    }

    FT_Set_Char_Size(face, kRenderSize, kRenderSize, 72, 72);
    FT_Matrix matrix;
    matrix.xx = FT_Fixed(m.a * 64);
    matrix.xy = FT_Fixed(m.c * 64);
    matrix.yx = FT_Fixed(m.b * 64);
    matrix.yy = FT_Fixed(m.d * 64);
    FT_Vector delta;
    delta.x = FT_Pos(m.e * 64);
    delta.y = FT_Pos(m.f * 64);
    FT_Set_Transform(face, &matrix, &delta);

    err = FT_Load_Glyph(face, FT_UInt(gid), kRenderFlags);
    if (err) GF_WARN("freetype load glyph: 0x%x", unsigned(err));
    FT_GlyphSlot slot = face->glyph;

    // Refuse bitmaps beyond the size caps before FreeType allocates them.
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_BBox box;
        FT_Outline_Get_CBox(&slot->outline, &box);
        const int64_t margin = width > 0 ? (int64_t(width) + 63) / 64 + 1 : 0;
        if (!boxUsable(box, margin)) {
            GF_WARN("glyph too large: %d", gid);
            return;
        }
    }

    if (stroke) {
        FT_Stroker rawStroker = nullptr;
        err = FT_Stroker_New(slot->library, &rawStroker);
        if (err) {
            GF_WARN("FreeType failed to create a new stroker: 0x%x", unsigned(err));
            return;
        }
        StrokerPtr stroker(rawStroker);
        FT_Stroker_Set(stroker.get(), width, FT_STROKER_LINECAP_BUTT, FT_STROKER_LINEJOIN_MITER_FIXED, 0xA0000);
        GlyphHolder copy;
        err = FT_Get_Glyph(slot, &copy.ref());
        if (err) {
            GF_WARN("FreeType failed to get a glyph: 0x%x", unsigned(err));
            return;
        }
        err = FT_Glyph_Stroke(&copy.ref(), stroker.get(), 1);
        if (err) {
            GF_WARN("FreeType failed to stroke a glyph: 0x%x", unsigned(err));
            return;
        }
        stroker.reset();
        FT_BBox box;
        FT_Glyph_Get_CBox(copy.get(), FT_GLYPH_BBOX_UNSCALED, &box);
        if (!boxUsable(box, 0)) {
            GF_WARN("glyph too large: %d", gid);
            return;
        }
        err = FT_Glyph_To_Bitmap(&copy.ref(), FT_RENDER_MODE_NORMAL, nullptr, 1);
        if (err) {
            GF_WARN("FreeType failed to convert glyph to bitmap: 0x%x", unsigned(err));
            return;
        }
        const FT_BitmapGlyph bitmapGlyph = reinterpret_cast<FT_BitmapGlyph>(copy.get());
        takeBitmap(glyph, bitmapGlyph->bitmap, bitmapGlyph->left, bitmapGlyph->top);
        return;
    }

    err = FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL);
    if (err) GF_WARN("FreeType failed to render glyph: 0x%x", unsigned(err));
    if (width > 0) {
        err = FT_Bitmap_Embolden(slot->library, &slot->bitmap, width, width);
        if (err) GF_WARN("FreeType error in FT_Bitmap_Embolden: 0x%x", unsigned(err));
    }
    takeBitmap(glyph, slot->bitmap, slot->bitmap_left, slot->bitmap_top);
    if (width >= 1 && width <= 31 && glyph->owned) {
        unsigned char* p = glyph->owned.get();
        const size_t n = size_t(glyph->width) * size_t(glyph->height);
        for (size_t i = 0; i < n; ++i) p[i] = p[i] < 127 ? static_cast<unsigned char>(2 * p[i]) : 255;
    }
}

Gf_Rect Pdf_Font::glyphBBox(int cid)
{
    auto found = glyphBBoxCache.find(cid);
    if (found != glyphBBoxCache.end()) return found->second;
    if (!face) return bbox;
    const int gid = cidToGid(cid);
    FT_Set_Char_Size(face, kRenderSize, kRenderSize, 72, 72);
    if (gid < 0 || FT_Load_Glyph(face, FT_UInt(gid), kMeasureFlags)) return bbox;
    const FT_Glyph_Metrics& mt = face->glyph->metrics;
    const double s = 65536.0;
    const Gf_Rect box(mt.horiBearingX / s, (mt.horiBearingY - mt.height) / s, (mt.horiBearingX + mt.width) / s,
                      mt.horiBearingY / s);
    glyphBBoxCache[cid] = box;
    return box;
}

Gf_Rect Pdf_Font::advanceBox(int cid)
{
    double descender = 0, height = 0;
    if (face) {
        FT_Set_Char_Size(face, kRenderSize, kRenderSize, 72, 72);
        descender = face->size->metrics.descender / 65536.0;
        height = face->size->metrics.height / 65536.0;
    }
    return Gf_Rect(0, descender, lookupHMetric(cid) / 1000.0, height + descender);
}

Gf_DisplayList Pdf_Font::charProc(int code)
{
    (void)code;
    return Gf_DisplayList();
}
