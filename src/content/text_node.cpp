#include "content/text_node.h"

#include <algorithm>
#include <cmath>

#include "resources/fonts/font.h"

namespace {


bool inkless(const Gf_Rect& r)
{
    return !(r.x0 < r.x1) || !(r.y0 < r.y1);
}

// The union of the boxes that are not the all-zero rectangle.
Gf_Rect unionBoxes(const Gf_Rect& acc, const Gf_Rect& r)
{
    if (r.isEmpty()) return acc;
    if (acc.isEmpty()) return r;
    return Gf_Rect(std::min(acc.x0, r.x0), std::min(acc.y0, r.y0), std::max(acc.x1, r.x1), std::max(acc.y1, r.y1));
}

}  // namespace

// ---- runs ----

Gf_TextString::Gf_TextString()
{
    type = NodeTextString;
}

Gf_TextString::Gf_TextString(const Gf_SharedTextState& text, const Gf_SharedStrokeState& line,
                             const Gf_SharedMaterial& color)
    : textState(text), strokeState(line), strokeMaterial(color), fillMaterial(color)
{
    type = NodeTextString;
}

Gf_TextString::~Gf_TextString() = default;

namespace {

// Walks a run's entries from its text matrix: place(i, ox, oy, T) gets each
// entry's origin offset in text space and the matrix it lies under; the
// result is the text matrix advanced past the run.
template <class Place>
Gf_Matrix walkRun(const Gf_TextString& run, Place place)
{
    Gf_Matrix t = run.textMatrix;
    const Pdf_TextState& ts = run.textState;
    const Pdf_Font* font = ts.font.get();
    const double size = ts.fontSize;
    const double tc = ts.charSpacing;
    const double th = ts.horizontalScale;
    const double rise = ts.rise;
    const bool vertical = font && font->wmode == 1;

    // Moves the pen by d along the writing direction, in text space.
    auto advance = [&t, vertical](double d) {
        if (vertical) {
            t.e += d * t.c;
            t.f += d * t.d;
        } else {
            t.e += d * t.a;
            t.f += d * t.b;
        }
    };

    for (size_t i = 0; i < run.glyphs.size(); ++i) {
        const Gf_TextGlyph& g = run.glyphs[i];
        switch (g.kind) {
        case Gf_TextGlyph::KindGlyph:
            if (vertical) {
                Pdf_VMetric v = font->lookupVMetric(g.code);
                place(i, -v.x * size / 1000, rise - v.y * size / 1000, t);
                advance(v.w * size / 1000 + tc);
            } else {
                place(i, 0, rise, t);
                double w = font ? font->lookupHMetric(g.code) : 0;
                advance((w * size / 1000 + tc) * th);
            }
            break;
        case Gf_TextGlyph::KindWordSpace:
            place(i, 0, rise, t);
            advance(vertical ? g.adjustment : g.adjustment * th);
            break;
        default: {
            place(i, 0, rise, t);
            double d = -g.adjustment * size / 1000;
            advance(vertical ? d : th * d);
            break;
        }
        }
    }
    return t;
}

}  // namespace

Gf_Matrix* Gf_TextString::layoutGlyphs(Gf_Matrix* out)
{
    Gf_Matrix t = walkRun(*this, [this](size_t i, double ox, double oy, const Gf_Matrix& m) {
        Gf_TextGlyph& g = glyphs[i];
        g.x = ox * m.a + oy * m.c + m.e;
        g.y = ox * m.b + oy * m.d + m.f;
    });
    if (out) *out = t;
    return out;
}

Gf_Matrix Gf_TextString::endMatrix() const
{
    return walkRun(*this, [](size_t, double, double, const Gf_Matrix&) {});
}

Gf_Matrix Gf_TextString::glyphMatrix(const Gf_TextGlyph& g, const Gf_Matrix& ctm) const
{
    const Gf_Matrix& t = textMatrix;
    const double size = textState->fontSize;
    const double th = textState->horizontalScale;
    return Gf_Matrix(th * size * t.a, th * size * t.b, size * t.c, size * t.d, g.x, g.y).concat(ctm);
}

Gf_Rect Gf_TextString::bounds(const Gf_Matrix& ctm) const
{
    Pdf_Font* font = textState->font.get();
    Gf_Rect acc;
    if (!font) return acc;
    const double widen = std::sqrt(std::fabs(ctm.a * ctm.d - ctm.b * ctm.c)) * strokeState->width / 2;
    for (const Gf_TextGlyph& g : glyphs) {
        if (g.kind != Gf_TextGlyph::KindGlyph) continue;
        Gf_Rect box = font->glyphBBox(g.code);  // em units; x0 >= x1 or y0 >= y1: no ink
        if (inkless(box)) continue;
        Gf_Rect r = glyphMatrix(g, ctm).transformRect(box);
        acc = unionBoxes(acc, Gf_Rect(r.x0 - widen, r.y0 - widen, r.x1 + widen, r.y1 + widen));
    }
    return acc;
}

void Gf_TextString::translate(double dx, double dy)
{
    textMatrix.e += dx;
    textMatrix.f += dy;
    Gf_Matrix unused;
    layoutGlyphs(&unused);
}

// ---- groups ----

Gf_TextGroupNode::~Gf_TextGroupNode()
{
    for (Gf_TextString* run : children) gf_DestroyDisplayNode(run);
}

Gf_TextString* Gf_TextGroupNode::push(Gf_TextString* run)
{
    children.push_back(run);
    run->textGroup = this;
    return run;
}

Gf_Rect Gf_TextGroupNode::bounds(const Gf_Matrix& ctm) const
{
    Gf_Rect acc;
    for (const Gf_TextString* run : children) acc = gf_UnionBounds(acc, run->bounds(ctm));
    return acc;
}
