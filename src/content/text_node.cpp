/*
 * Builds and measures text runs. Each run's entries are packed by Gf_TextEntries into 16- or
 * 32-bit values plus a side array of doubles, first in malloc'd blocks sized by blockCapacity and
 * then optionally moved into a store's blocks by settle. Gf_TextCursor replays the entries from
 * the run's text matrix to produce each origin, and endMatrix and bounds build on it. Group nodes
 * own their runs and destroy them.
 */
#include "content/text_node.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "resources/fonts/font.h"

namespace {


// A comparison with NaN is false, so a box with a NaN edge also counts as having no ink.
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

// Both materials start on one shared record; writing either through edit unshares it first, so the
// other keeps the old colour.
Gf_TextString::Gf_TextString(const Gf_SharedTextState& text, const Gf_SharedStrokeState& line,
                             const Gf_SharedMaterial& color)
    : textState(text), strokeState(line), strokeMaterial(color), fillMaterial(color)
{
    type = NodeTextString;
}

Gf_TextString::~Gf_TextString() = default;

// ---- entries ----

namespace {

// The room of an own block that holds n entries: none for none, then 8,
// doubled whenever it fills.
size_t blockCapacity(size_t n)
{
    // n=9 gives 16 and n=8 gives 8, so an own block always holds a power of two of at least 8
    // entries.
    if (n == 0) return 0;
    size_t c = 8;
    while (c < n) c *= 2;
    return c;
}

// Whether an own block holding n entries is full.
bool blockFull(size_t n)
{
    // A block is full exactly when n equals its capacity: 0, 8, 16, 32 and so on. makeRoom relies
    // on every own block having been allocated with blockCapacity for this to hold.
    return n == 0 || (n >= 8 && (n & (n - 1)) == 0);
}

// Counts are 31 bits: 2^31 entries would take gigabytes.
constexpr size_t kMostEntries = 0x7FFFFFFF;

void* allocateOrThrow(size_t bytes)
{
    void* p = std::malloc(bytes);
    if (!p) throw std::bad_alloc();
    return p;
}

// Grows an own block of n entries of the given size when it is full.
template <class T>
void makeRoom(T*& data, size_t n, size_t entryBytes)
{
    if (!blockFull(n)) return;
    // Keeps the count within the 31-bit size_ and sideSize_ fields.
    if (n >= kMostEntries) throw std::bad_alloc();
    // When n=16, this reallocates to blockCapacity(17)=32 entries.
    const size_t bytes = blockCapacity(n + 1) * entryBytes;
    void* p = data ? std::realloc(data, bytes) : std::malloc(bytes);
    if (!p) throw std::bad_alloc();
    data = static_cast<T*>(p);
}

}  // namespace

// Copies entries that live in a store's blocks into malloc'd blocks sized by blockCapacity, so
// makeRoom's full test and free stay valid. The store's copy is left for the store to release.
void Gf_TextEntries::takeOwnership()
{
    if (owned_) return;
    const size_t width = wide_ ? 4 : 2;
    void* codes = size_ ? allocateOrThrow(blockCapacity(size_) * width) : nullptr;
    double* side = nullptr;
    if (sideSize_) {
        try {
            side = static_cast<double*>(allocateOrThrow(blockCapacity(sideSize_) * sizeof(double)));
        } catch (...) {
            std::free(codes);
            throw;
        }
        std::memcpy(side, side_, sideSize_ * sizeof(double));
    }
    if (size_) std::memcpy(codes, codes_, size_ * width);
    codes_ = codes;
    side_ = side;
    owned_ = 1;
}

// Called only after takeOwnership, so codes_ is malloc'd or null and may be freed.
void Gf_TextEntries::widen()
{
    // Marks keep their meaning: the offset from the first mark stays.
    uint32_t* wide = nullptr;
    if (size_) {
        wide = static_cast<uint32_t*>(allocateOrThrow(blockCapacity(size_) * sizeof(uint32_t)));
        const uint16_t* narrow = static_cast<const uint16_t*>(codes_);
        for (size_t i = 0; i < size_; ++i) {
            const uint32_t v = narrow[i];
            // For example, the 16-bit word-space mark 0xFFFE becomes 0xFFFE - 0xFFFD + 0xFFFFFFFD
            // = 0xFFFFFFFE.
            wide[i] = v < kNarrowMarks ? v : v - kNarrowMarks + kWideMarks;
        }
    }
    std::free(codes_);
    codes_ = wide;
    wide_ = 1;
}

void Gf_TextEntries::push_back(const Gf_TextGlyph& g)
{
    takeOwnership();
    uint32_t v;
    bool side = true;
    double number = g.adjustment;
    if (g.kind == Gf_TextGlyph::KindGlyph) {
        // Negative codes and codes of 0xFFFD or more widen the array.
        if (!wide_ && !(g.code >= 0 && g.code < int(kNarrowMarks))) widen();
        v = uint32_t(g.code);
        // Only wide values can reach the marks here. Code -1 becomes 0xFFFFFFFF, so it is stored
        // as the glyph mark with -1.0 in the side array.
        side = v >= marks();
        if (side) {
            v = marks() + MarkGlyph;
            number = g.code;
        }
    } else {
        // Any kind but a word space moves by its number as a TJ number does.
        v = marks() + (g.kind == Gf_TextGlyph::KindWordSpace ? MarkWordSpace : MarkDisplacement);
    }
    // Room for both before either changes, so that a failure leaves the
    // entries as they were.
    if (side) makeRoom(side_, sideSize_, sizeof(double));
    if (wide_) {
        uint32_t* codes = static_cast<uint32_t*>(codes_);
        makeRoom(codes, size_, sizeof(uint32_t));
        codes_ = codes;
        codes[size_] = v;
    } else {
        uint16_t* codes = static_cast<uint16_t*>(codes_);
        makeRoom(codes, size_, sizeof(uint16_t));
        codes_ = codes;
        codes[size_] = uint16_t(v);
    }
    ++size_;
    if (side) side_[sideSize_++] = number;
}

void Gf_TextEntries::clear()
{
    if (owned_) {
        std::free(codes_);
        std::free(side_);
    }
    codes_ = nullptr;
    side_ = nullptr;
    size_ = 0;
    sideSize_ = 0;
    wide_ = 0;
    // owned_ is set with null blocks, so the next push_back skips takeOwnership, and makeRoom
    // mallocs since blockFull(0) holds.
    owned_ = 1;
}

void Gf_TextEntries::settle(Gf_NodeStore* store)
{
    if (!store || !owned_) return;
    // An empty array just clears and stays owned; a store block is taken only for entries.
    if (size_ == 0) {
        clear();
        return;
    }
    const size_t codeBytes = size_ * (wide_ ? 4 : 2);
    void* codes = gf_NodeStoreAllocate(store, codeBytes, 4);
    double* side = nullptr;
    if (sideSize_) {
        side = static_cast<double*>(gf_NodeStoreAllocate(store, sideSize_ * sizeof(double), alignof(double)));
        std::memcpy(side, side_, sideSize_ * sizeof(double));
    }
    std::memcpy(codes, codes_, codeBytes);
    std::free(codes_);
    std::free(side_);
    codes_ = codes;
    side_ = side;
    // From here on, push_back copies the entries back out of the store first.
    owned_ = 0;
}

// ---- layout ----

Gf_TextCursor::Gf_TextCursor(const Gf_TextString& run)
    : at_(run.glyphs.begin()), end_(run.glyphs.end()), t_(run.textMatrix)
{
    // The text state's values are cached so that each call to next reads no handle.
    const Pdf_TextState& ts = run.textState;
    font_ = ts.font.get();
    size_ = ts.fontSize;
    tc_ = ts.charSpacing;
    th_ = ts.horizontalScale;
    rise_ = ts.rise;
    vertical_ = font_ && font_->wmode == 1;
}

bool Gf_TextCursor::next(Gf_TextGlyph* out, double* x, double* y)
{
    // The origin is computed from the matrix before the advance, so each entry gets the pen
    // position that precedes it.
    if (at_ == end_) return false;
    const Gf_TextGlyph g = *at_;
    ++at_;
    *out = g;
    const double size = size_;
    const double th = th_;
    // The origin's offset in text space and the pen's move along the
    // writing direction.
    double ox = 0, oy = rise_, d;
    switch (g.kind) {
    case Gf_TextGlyph::KindGlyph:
        if (vertical_) {
            Pdf_VMetric v = font_->lookupVMetric(g.code);
            // In vertical writing the origin moves by the glyph's vertical position vector, and th
            // does not scale the advance.
            ox = -v.x * size / 1000;
            oy = rise_ - v.y * size / 1000;
            d = v.w * size / 1000 + tc_;
        } else {
            // Without a font the width is 0, so the pen moves only by the character spacing.
            double w = font_ ? font_->lookupHMetric(g.code) : 0;
            // A width of 500 with size 12, tc 0 and th 1 gives d = 6.
            d = (w * size / 1000 + tc_) * th;
        }
        break;
    case Gf_TextGlyph::KindWordSpace: d = vertical_ ? g.adjustment : g.adjustment * th; break;
    default: {
        // A TJ number of 250 at size 10 gives n = -2.5, a move of 2.5 against the writing
        // direction.
        double n = -g.adjustment * size / 1000;
        d = vertical_ ? n : th * n;
        break;
    }
    }
    Gf_Matrix& t = t_;
    *x = ox * t.a + oy * t.c + t.e;
    *y = ox * t.b + oy * t.d + t.f;
    if (vertical_) {
        // The advance translates the pen along the matrix's y axis (vertical writing) or its x
        // axis.
        t.e += d * t.c;
        t.f += d * t.d;
    } else {
        t.e += d * t.a;
        t.f += d * t.b;
    }
    return true;
}

Gf_Matrix Gf_TextString::endMatrix() const
{
    // The entries are only replayed, so the cost grows with the run's length.
    Gf_TextCursor cursor(*this);
    Gf_TextGlyph g;
    double x, y;
    while (cursor.next(&g, &x, &y)) {
    }
    return cursor.pen();
}

Gf_Matrix Gf_TextString::glyphMatrix(double x, double y, const Gf_Matrix& ctm) const
{
    const Gf_Matrix& t = textMatrix;
    const double size = textState->fontSize;
    const double th = textState->horizontalScale;
    // The origin (x, y) is already in user space and includes the text matrix's translation, so it
    // replaces e and f. Only the em scaling by th and size joins the matrix's linear part.
    return Gf_Matrix(th * size * t.a, th * size * t.b, size * t.c, size * t.d, x, y).concat(ctm);
}

Gf_Rect Gf_TextString::bounds(const Gf_Matrix& ctm) const
{
    Pdf_Font* font = textState->font.get();
    Gf_Rect acc;
    if (!font) return acc;
    // The line width is scaled by the square root of the CTM's determinant. A CTM scaling by 2
    // with width 1 widens each box by 1.
    const double widen = std::sqrt(std::fabs(ctm.a * ctm.d - ctm.b * ctm.c)) * strokeState->width / 2;
    Gf_TextCursor cursor(*this);
    Gf_TextGlyph g;
    double x, y;
    while (cursor.next(&g, &x, &y)) {
        if (g.kind != Gf_TextGlyph::KindGlyph) continue;
        Gf_Rect box = font->glyphBBox(g.code);  // em units; x0 >= x1 or y0 >= y1: no ink
        if (inkless(box)) continue;
        Gf_Rect r = glyphMatrix(x, y, ctm).transformRect(box);
        acc = unionBoxes(acc, Gf_Rect(r.x0 - widen, r.y0 - widen, r.x1 + widen, r.y1 + widen));
    }
    return acc;
}

void Gf_TextString::translate(double dx, double dy)
{
    // Every origin follows from textMatrix through the cursor, so this moves the whole run.
    textMatrix.e += dx;
    textMatrix.f += dy;
}

// ---- groups ----

Gf_TextGroupNode::~Gf_TextGroupNode()
{
    // gf_DestroyDisplayNode handles pooled and allocated runs alike.
    for (Gf_TextString* run : children) gf_DestroyDisplayNode(run);
}

Gf_TextString* Gf_TextGroupNode::push(Gf_TextString* run)
{
    children.push_back(run);
    return run;
}

Gf_Rect Gf_TextGroupNode::bounds(const Gf_Matrix& ctm) const
{
    Gf_Rect acc;
    for (const Gf_TextString* run : children) acc = gf_UnionBounds(acc, run->bounds(ctm));
    return acc;
}
