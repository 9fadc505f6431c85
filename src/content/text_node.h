// Text in the display tree: one Gf_TextString per run of glyphs shown by one
// text-showing operator with one font and one graphics state, and one
// Gf_TextGroupNode per text object (BT ... ET) holding its runs.
//
// A run's entries are glyphs (the CID of each shown code) and displacements
// (TJ numbers, and the word spacing after each space). Their origins follow
// from the text matrix, the text state and the font's metrics (Gf_TextCursor)
// and are in user space; the CTM is applied only when bounds are computed or
// glyphs are drawn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/geometry.h"
#include "content/display_tree.h"
#include "resources/gstate.h"

class Gf_Pixmap;
class Gf_GlyphCache;

// One entry of a run as it is read back (and handed to push_back).
struct Gf_TextGlyph {
    enum Kind {
        // code: the CID; adjustment 0.
        KindGlyph = 0,
        // A TJ number: adjustment in thousandths of text space, positive
        // moves left (against the writing direction); code 0.
        KindDisplacement = 1,
        // The word spacing after a code 32: adjustment is Tw itself, in
        // unscaled text space units (it does not depend on the font size,
        // which may be 0); code 0. A writer that writes Tw from the text
        // state skips these entries.
        KindWordSpace = 2,
    };

    int kind = KindGlyph;
    int code = 0;
    double adjustment = 0;
};

// The entries of one run, compact: one 16-bit value per entry while every
// glyph code lies in [0, 0xFFFD), 32 bits from the first one that does not
// (the array widens in place). The top three values of either width mark
// the entries that keep a number in a side array of doubles, in entry
// order: a displacement, a word space, and (32 bits only) a glyph whose code
// collides with a mark (-1, -2 or -3 as a 32-bit value). While the run is
// built the entries live in blocks of their own; a store can take them into
// its blocks at their exact size (settle). Origins are not stored: the
// run's cursor computes them.
class Gf_TextEntries {
public:
    // Reads the entries in order; the value handed back is a copy.
    class const_iterator {
    public:
        const_iterator(const Gf_TextEntries* entries, size_t index, const double* side)
            : entries_(entries), index_(index), side_(side)
        {
        }
        Gf_TextGlyph operator*() const;
        const_iterator& operator++();
        bool operator==(const const_iterator& other) const { return index_ == other.index_; }
        bool operator!=(const const_iterator& other) const { return index_ != other.index_; }

    private:
        const Gf_TextEntries* entries_;
        size_t index_;
        const double* side_;  // the next side number
    };

    Gf_TextEntries() : size_(0), wide_(0), sideSize_(0), owned_(1) {}
    Gf_TextEntries(const Gf_TextEntries&) = delete;
    Gf_TextEntries& operator=(const Gf_TextEntries&) = delete;
    ~Gf_TextEntries() { clear(); }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Whether the entries take 32 bits each.
    bool wide() const { return wide_; }
    // Numbers kept beside the entries (displacements, word spaces, glyphs
    // of colliding codes).
    size_t sideSize() const { return sideSize_; }
    const_iterator begin() const { return const_iterator(this, 0, side_); }
    const_iterator end() const { return const_iterator(this, size_, nullptr); }

    void push_back(const Gf_TextGlyph& g);
    void clear();
    // Moves the entries into the store's blocks (exact size) and frees the
    // array's own blocks; nothing happens without a store or when already
    // settled.
    void settle(Gf_NodeStore* store);

private:
    static constexpr uint32_t kNarrowMarks = 0xFFFD;  // 16-bit values from here are marks
    static constexpr uint32_t kWideMarks = 0xFFFFFFFD;
    enum Mark { MarkDisplacement = 0, MarkWordSpace = 1, MarkGlyph = 2 };  // value = marks + Mark

    uint32_t value(size_t i) const
    {
        return wide_ ? reinterpret_cast<const uint32_t*>(codes_)[i] : reinterpret_cast<const uint16_t*>(codes_)[i];
    }
    uint32_t marks() const { return wide_ ? kWideMarks : kNarrowMarks; }
    void append(uint32_t v);
    void appendSide(double d);
    void widen();
    void takeOwnership();

    void* codes_ = nullptr;    // size_ values of 16 or 32 bits
    double* side_ = nullptr;   // sideSize_ numbers
    uint32_t size_ : 31;
    uint32_t wide_ : 1;
    uint32_t sideSize_ : 31;
    uint32_t owned_ : 1;  // the blocks are the array's own (malloc), not a store's
};

inline Gf_TextGlyph Gf_TextEntries::const_iterator::operator*() const
{
    Gf_TextGlyph g;
    const uint32_t v = entries_->value(index_);
    const uint32_t marks = entries_->marks();
    if (v < marks) {
        g.code = int(v);  // 32-bit values hold the code's two's complement
        return g;
    }
    switch (v - marks) {
    case MarkDisplacement:
        g.kind = Gf_TextGlyph::KindDisplacement;
        g.adjustment = *side_;
        break;
    case MarkWordSpace:
        g.kind = Gf_TextGlyph::KindWordSpace;
        g.adjustment = *side_;
        break;
    default: g.code = int(*side_); break;
    }
    return g;
}

inline Gf_TextEntries::const_iterator& Gf_TextEntries::const_iterator::operator++()
{
    if (entries_->value(index_) >= entries_->marks()) ++side_;
    ++index_;
    return *this;
}

class Gf_TextString : public Gf_DisplayNode {
public:
    // An empty run: identity matrices, the default text state, line style
    // and materials.
    Gf_TextString();
    // The given text state and line style, both colours sharing one record.
    Gf_TextString(const Gf_SharedTextState& text, const Gf_SharedStrokeState& line, const Gf_SharedMaterial& color);
    ~Gf_TextString() override;

    // The device box of the run's glyphs (glyph boxes mapped by each glyph's
    // matrix, widened by half the line width); empty without glyphs.
    Gf_Rect bounds(const Gf_Matrix& ctm) const override;
    // Moves the text matrix by (dx, dy), and with it every origin.
    void translate(double dx, double dy) override;

    // The text matrix advanced past the run.
    Gf_Matrix endMatrix() const;

    // The matrix that maps the em square of a glyph with its origin at
    // (x, y) in user space to device space under ctm.
    Gf_Matrix glyphMatrix(double x, double y, const Gf_Matrix& ctm) const;

    // Merges the coverage of every glyph into the one-channel mask, filled
    // or stroked, through the glyph cache. Defined with the glyph cache.
    void renderGlyphs(Gf_Pixmap* mask, Gf_GlyphCache* cache, Gf_Matrix ctm, const Gf_IRect& clip, bool stroke);

    // Render modes 4 to 7: the outlines join the clip.
    bool addsToClip() const { return textState->renderMode > 3; }
    // Render mode 3.
    bool invisible() const { return textState->renderMode == 3; }

    Gf_SharedTextState textState;
    Gf_SharedStrokeState strokeState;
    Gf_Matrix textMatrix;  // at the start of the run
    Gf_TextEntries glyphs;
    Gf_SharedMaterial strokeMaterial, fillMaterial;
};

// Walks a run's entries from its text matrix, handing each entry with its
// origin in user space:
//   Gf_TextCursor cursor(*run);
//   Gf_TextGlyph g; double x, y;
//   while (cursor.next(&g, &x, &y)) ...
// After the last entry, pen() is the text matrix advanced past the run.
class Gf_TextCursor {
public:
    explicit Gf_TextCursor(const Gf_TextString& run);
    bool next(Gf_TextGlyph* g, double* x, double* y);
    const Gf_Matrix& pen() const { return t_; }

private:
    Gf_TextEntries::const_iterator at_, end_;
    Gf_Matrix t_;
    const Pdf_Font* font_;
    double size_, tc_, th_, rise_;
    bool vertical_;
};

class Gf_TextGroupNode : public Gf_DisplayNode {
public:
    Gf_TextGroupNode() { type = NodeTextGroup; }
    // Deletes the runs.
    ~Gf_TextGroupNode() override;

    // The union of the runs' bounds.
    Gf_Rect bounds(const Gf_Matrix& ctm) const override;

    // Appends run (taking ownership); returns run.
    Gf_TextString* push(Gf_TextString* run);

    std::vector<Gf_TextString*> children;
};
