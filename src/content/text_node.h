// Text in the display tree: one Gf_TextString per run of glyphs shown by one
// text-showing operator with one font and one graphics state, and one
// Gf_TextGroupNode per text object (BT ... ET) holding its runs.
//
// A run's entries are glyphs (the CID of each shown code) and displacements
// (TJ numbers, and the word spacing after each space). Their origins are in
// user space; the CTM is applied only when bounds are computed or glyphs are
// drawn.
#pragma once

#include <vector>

#include "base/geometry.h"
#include "content/display_tree.h"
#include "resources/gstate.h"

class Gf_Pixmap;
class Gf_GlyphCache;
class Gf_TextGroupNode;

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
    double x = 0, y = 0;  // the entry's origin in user space, set by layoutGlyphs
};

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
    // Moves the text matrix by (dx, dy) and lays the glyphs out again.
    void translate(double dx, double dy) override;

    // Fills x and y of every entry from textMatrix, the text state and the
    // font's metrics; returns in out (and as the result) the text matrix
    // advanced past the run.
    Gf_Matrix* layoutGlyphs(Gf_Matrix* out);
    // The text matrix advanced past the run, as layoutGlyphs returns it,
    // without touching the entries.
    Gf_Matrix endMatrix() const;

    // The matrix that maps glyph g's em square to device space under ctm.
    Gf_Matrix glyphMatrix(const Gf_TextGlyph& g, const Gf_Matrix& ctm) const;

    // Merges the coverage of every glyph into the one-channel mask, filled
    // or stroked, through the glyph cache. Defined with the glyph cache.
    void renderGlyphs(Gf_Pixmap* mask, Gf_GlyphCache* cache, Gf_Matrix ctm, const Gf_IRect& clip, bool stroke);

    Gf_TextGroupNode* textGroup = nullptr;  // not owned; set by Gf_TextGroupNode::push
    bool addsToClip = false;                // render modes 4 to 7: the outlines join the clip
    Gf_SharedTextState textState;
    Gf_SharedStrokeState strokeState;
    Gf_Matrix textMatrix;  // at the start of the run
    Gf_Matrix lineMatrix;
    Gf_NodeArray<Gf_TextGlyph> glyphs;
    bool invisible = false;  // render mode 3
    Gf_SharedMaterial strokeMaterial, fillMaterial;
};

class Gf_TextGroupNode : public Gf_DisplayNode {
public:
    Gf_TextGroupNode() { type = NodeTextGroup; }
    // Deletes the runs.
    ~Gf_TextGroupNode() override;

    // The union of the runs' bounds.
    Gf_Rect bounds(const Gf_Matrix& ctm) const override;

    // Appends run (taking ownership) and sets its textGroup; returns run.
    Gf_TextString* push(Gf_TextString* run);

    std::vector<Gf_TextString*> children;
};
