// Drawing a text run's glyphs into a coverage mask through the glyph cache.
#include <cmath>

#include "base/pixmap.h"
#include "content/text_node.h"
#include "resources/fonts/font.h"
#include "resources/fonts/glyph.h"

namespace {

// A one-channel pixmap over coverage it does not own.
class CoverageView {
public:
    CoverageView(const Gf_Glyph& glyph, int x, int y)
        : pixmap_(x, y, glyph.width, glyph.height, 1, const_cast<unsigned char*>(glyph.coverage))
    {
    }
    const Gf_Pixmap* get() const { return &pixmap_; }

private:
    Gf_Pixmap pixmap_;
};

}  // namespace

void Gf_TextString::renderGlyphs(Gf_Pixmap* mask, Gf_GlyphCache* cache, Gf_Matrix ctm, const Gf_IRect& clip,
                                 bool stroke)
{
    Pdf_Font* font = textState->font.get();
    if (!mask || !cache || !font) return;
    const Gf_IRect maskRect = mask->area();
    const double expansion = std::sqrt(std::fabs(ctm.a * ctm.d - ctm.b * ctm.c));

    // The stroke radius in 1/64 pixel; a radius no glyph box could hold
    // draws nothing.
    int radius = 0;
    if (stroke) {
        const double r = strokeState->width * expansion * 64 * 0.5 + 0.5;
        if (!(r >= 0 && r < 64.0 * gf_MaxGlyphSide)) return;
        radius = int(r);
    }

    Gf_TextCursor cursor(*this);
    Gf_TextGlyph entry;
    double x, y;
    while (cursor.next(&entry, &x, &y)) {
        if (entry.kind != Gf_TextGlyph::KindGlyph) continue;
        const Gf_Matrix G = glyphMatrix(x, y, ctm);
        const double ex = G.e, ey = G.f;  // the origin in device space
        // Origins far outside the device space (or undefined) draw nothing:
        // they never reach the integer conversions.
        if (!(std::fabs(ex) <= gf_DeviceCoordLimit && std::fabs(ey) <= gf_DeviceCoordLimit)) continue;
        if (!gf_GlyphMatrixUsable(G.a, G.b, G.c, G.d, 0, 0)) continue;
        const double fx0 = std::floor(ex), fy0 = std::floor(ey);
        const int ix = int(fx0), iy = int(fy0);

        const Gf_Rect box = G.transformRect(font->glyphBBox(entry.code));
        Gf_IRect device = gf_IntersectIRect(gf_IRectFromRect(box), maskRect);
        device = gf_IntersectIRect(device, clip);
        if (device.isEmpty() || device.x0 >= device.x1 || device.y0 >= device.y1) continue;

        const double fx = std::floor((ex - fx0) * 5) / 5;
        const double fy = std::floor((ey - fy0) * 5) / 5;
        Gf_Glyph glyph;
        cache->getGlyph(&glyph, font, entry.code, radius, stroke, G.a, G.b, G.c, G.d, fx, fy);
        if (!glyph.coverage || glyph.width <= 0 || glyph.height <= 0) continue;
        CoverageView view(glyph, ix + glyph.x, iy + glyph.y);
        mask->unionAlpha(view.get());
    }
}
