// Text runs: the layout of glyph and displacement entries, run and group
// bounds, and the text operators that fill runs and text groups.
#include <gtest/gtest.h>

#include <cmath>

#include "content/content_fixture.h"
#include "content/text_node.h"
#include "resources/fonts/font.h"
#include "resources/fonts/font_engine.h"
#include "support/log_capture.h"
#include "tools/tree_counts.h"

namespace {

// A font with no face: every code is 500 wide, code 32 is 250 wide; in
// vertical writing every code advances by -1000 from an origin (250, 880).
Pdf_FontR metricFont(int wmode)
{
    auto* font = new Pdf_Font;
    font->defaultHMetric = {0, 0xFFFF, 500};
    font->hMetrics.push_back({32, 32, 250});
    font->wmode = wmode;
    font->defaultVMetric = {0, 0xFFFF, 0, 880, -1000};
    font->bbox = Gf_Rect(0, -0.2, 0.6, 0.8);
    return Pdf_FontR(font);
}

Gf_TextGlyph glyph(int code)
{
    Gf_TextGlyph g;
    g.code = code;
    return g;
}

Gf_TextGlyph entry(int kind, double adjustment)
{
    Gf_TextGlyph g;
    g.kind = kind;
    g.adjustment = adjustment;
    return g;
}

Gf_TextString* makeRun(const Pdf_FontR& font, double size, const std::vector<Gf_TextGlyph>& entries,
                       const Gf_Matrix& tm = Gf_Matrix())
{
    auto* run = new Gf_TextString;
    run->textState.edit().font = font;
    run->textState.edit().fontSize = size;
    run->textMatrix = tm;
    for (const Gf_TextGlyph& g : entries) run->glyphs.push_back(g);
    return run;
}

}  // namespace

// Origins of each entry, and the matrix after the run, in a table of text
// states: width x size / 1000 plus Tc, times Th; TJ numbers move against
// the writing direction; word spacing moves by Tw whatever the size.
TEST(TextLayout, EntriesAdvanceByWidthsSpacingAndDisplacements)
{
    const int G = Gf_TextGlyph::KindGlyph, D = Gf_TextGlyph::KindDisplacement, W = Gf_TextGlyph::KindWordSpace;
    struct Case {
        const char* what;
        double size, tc, th, rise;
        std::vector<Gf_TextGlyph> entries;
        std::vector<double> xs;  // origins along x (text matrix identity)
        double endX;
        double y;
    };
    const Case cases[] = {
        {"two glyphs of width 500 at size 10", 10, 0, 1, 0, {glyph(65), glyph(66)}, {0, 5}, 10, 0},
        {"a displacement of 250 at size 12", 12, 0, 1, 0, {glyph(65), entry(D, 250), glyph(66)}, {0, 6, 3}, 9, 0},
        {"character spacing and horizontal scale", 10, 1, 0.5, 0, {glyph(65), glyph(66)}, {0, 3}, 6, 0},
        {"rise lifts the origins only", 10, 0, 1, 3, {glyph(65), glyph(66)}, {0, 5}, 10, 3},
        {"word spacing after a space", 10, 0, 1, 0, {glyph(32), entry(W, 2), glyph(65)}, {0, 2.5, 4.5}, 9.5, 0},
        {"word spacing at size 0", 0, 0, 1, 0, {glyph(32), entry(W, 2), glyph(32), entry(W, 2)}, {0, 0, 2, 2}, 4, 0},
        {"word spacing scaled horizontally", 0, 0, 0.5, 0, {glyph(32), entry(W, 4), glyph(65)}, {0, 0, 2}, 2, 0},
        {"negative word spacing", 10, 0, 1, 0, {glyph(32), entry(W, -1), glyph(65)}, {0, 2.5, 1.5}, 6.5, 0},
    };
    Pdf_FontR font = metricFont(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<Gf_TextString> run(makeRun(font, c.size, c.entries));
        run->textState.edit().charSpacing = c.tc;
        run->textState.edit().horizontalScale = c.th;
        run->textState.edit().rise = c.rise;
        Gf_Matrix end;
        EXPECT_EQ(run->layoutGlyphs(&end), &end);
        ASSERT_EQ(run->glyphs.size(), c.xs.size());
        for (size_t i = 0; i < c.xs.size(); ++i) {
            EXPECT_NEAR(run->glyphs[i].x, c.xs[i], 1e-9) << i;
            EXPECT_NEAR(run->glyphs[i].y, c.y, 1e-9) << i;
        }
        EXPECT_NEAR(end.e, c.endX, 1e-9);
        EXPECT_TRUE(std::isfinite(end.e));
        EXPECT_EQ(end.f, 0);
    }
    (void)G;
}

// The pen moves along the text matrix's first row (horizontal) or second
// row (vertical), and the vertical origin offset comes from the metrics.
TEST(TextLayout, PenFollowsTheTextMatrixRows)
{
    const Gf_Matrix tm(0, 2, -2, 0, 100, 50);  // rotated by 90 degrees, scaled by 2
    std::unique_ptr<Gf_TextString> h(makeRun(metricFont(0), 10, {glyph(65), glyph(66)}, tm));
    Gf_Matrix end;
    h->layoutGlyphs(&end);
    EXPECT_NEAR(h->glyphs[1].x, 100, 1e-9);  // 5 units along (0, 2)
    EXPECT_NEAR(h->glyphs[1].y, 60, 1e-9);
    EXPECT_NEAR(end.f, 70, 1e-9);

    // Vertical: origin (-250, 880 - ...) x size/1000, advance -1000 x size / 1000 + Tc.
    std::unique_ptr<Gf_TextString> v(makeRun(metricFont(1), 10, {glyph(65), entry(1, 500), glyph(66)}));
    v->textState.edit().charSpacing = 1;
    v->textState.edit().horizontalScale = 0.5;  // not applied to vertical advances
    v->layoutGlyphs(&end);
    EXPECT_NEAR(v->glyphs[0].x, -2.5, 1e-9);
    EXPECT_NEAR(v->glyphs[0].y, -8.8, 1e-9);
    EXPECT_NEAR(v->glyphs[1].y, -9, 1e-9);           // the pen after the glyph: -10 + 1
    EXPECT_NEAR(v->glyphs[2].y, -9 - 5 - 8.8, 1e-9);  // 500 moves down by 5
    EXPECT_NEAR(end.f, -9 - 5 - 9, 1e-9);
    EXPECT_EQ(end.e, 0);

    // translate moves the matrix and every origin.
    double x0 = h->glyphs[0].x, y1 = h->glyphs[1].y;
    h->translate(3, 4);
    EXPECT_NEAR(h->glyphs[0].x, x0 + 3, 1e-9);
    EXPECT_NEAR(h->glyphs[1].y, y1 + 4, 1e-9);
    EXPECT_EQ(h->textMatrix.e, 103);
}

TEST(TextLayout, BoundsOfRunsAndGroups)
{
    Pdf_FontR font = metricFont(0);
    Gf_TextGroupNode group;
    EXPECT_TRUE(group.bounds(Gf_Matrix()).isEmpty());

    std::unique_ptr<Gf_TextString> empty(makeRun(font, 10, {}));
    EXPECT_TRUE(empty->bounds(Gf_Matrix()).isEmpty());
    std::unique_ptr<Gf_TextString> spaceOnly(makeRun(font, 10, {entry(1, 100), entry(2, 3)}));
    spaceOnly->layoutGlyphs(nullptr);
    EXPECT_TRUE(spaceOnly->bounds(Gf_Matrix()).isEmpty());

    // Two glyphs at 0 and 5 with boxes (0 -0.2 0.6 0.8) x 10, widened by
    // half the line width (1) under a matrix of scale 2.
    Gf_TextString* run = group.push(makeRun(font, 10, {glyph(65), glyph(66)}, Gf_Matrix(1, 0, 0, 1, 10, 20)));
    EXPECT_EQ(run->textGroup, &group);
    EXPECT_EQ(run->parent, nullptr);
    run->invisible = true;  // measured all the same
    run->layoutGlyphs(nullptr);
    Gf_Rect r = run->bounds(Gf_Matrix(2, 0, 0, 2, 0, 0));
    EXPECT_NEAR(r.x0, 20 - 1, 1e-9);
    EXPECT_NEAR(r.y0, 36 - 1, 1e-9);
    EXPECT_NEAR(r.x1, 2 * (10 + 5 + 6) + 1, 1e-9);
    EXPECT_NEAR(r.y1, 56 + 1, 1e-9);
    Gf_Rect g = group.bounds(Gf_Matrix(2, 0, 0, 2, 0, 0));
    EXPECT_EQ(g.x0, r.x0);
    EXPECT_EQ(g.y1, r.y1);
}

// ---- the text operators ----

namespace {

// Widths 250 for the space and 500 for a..z under /F1 and /F2 (Helvetica
// with a /Widths array); /F2 is also Helvetica but 1000 wide.
std::string fontResources()
{
    auto widths = [](int w) {
        std::string s = "[250";
        for (int c = 33; c <= 122; ++c) s += " " + std::to_string(w);
        return s + "]";
    };
    return "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 122 "
           "/Widths " +
           widths(500) +
           " >> /F2 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 122 /Widths " +
           widths(1000) + " >> >> >>";
}

struct TextRan {
    std::unique_ptr<ContentDoc> doc;
    std::unique_ptr<Pdf_ContentInterpreter> in;
    std::string error;
    std::vector<const Gf_TextGroupNode*> groups;
};

TextRan runText(const std::string& content, const std::string& resources = fontResources())
{
    initEngine();
    pdf_InitContentResources();
    TextRan r;
    r.doc = pageWith(content, resources);
    EXPECT_EQ(r.doc->err, nullptr);
    r.in = std::make_unique<Pdf_ContentInterpreter>();
    if (Gf_Error* err = r.doc->run(*r.in)) r.error = err->message;
    for (const Gf_DisplayNode* n : r.in->displayList()->root->children)
        if (n->type == Gf_DisplayNode::NodeTextGroup) r.groups.push_back(static_cast<const Gf_TextGroupNode*>(n));
    return r;
}

// "G65" for a glyph of CID 65, "D-250" for a displacement, "W2" for word
// spacing, separated by blanks.
std::string entries(const Gf_TextString* run)
{
    std::string s;
    for (const Gf_TextGlyph& g : run->glyphs) {
        if (!s.empty()) s += ' ';
        char buf[64];
        if (g.kind == Gf_TextGlyph::KindGlyph)
            std::snprintf(buf, sizeof buf, "G%d", g.code);
        else
            std::snprintf(buf, sizeof buf, "%c%g", g.kind == Gf_TextGlyph::KindWordSpace ? 'W' : 'D', g.adjustment);
        s += buf;
    }
    return s;
}

}  // namespace

TEST(TextOperators, ShowingOperatorsFillRunsOfTheOpenGroup)
{
    struct Case {
        const char* content;
        size_t groups;
        std::vector<std::string> runs;  // the entries of each run of the last group
    };
    const Case cases[] = {
        {"BT /F1 12 Tf 100 700 Td (Hi) Tj ET", 1, {"G72 G105"}},
        {"BT /F1 10 Tf 2 Tw (a b) Tj ET", 1, {"G97 G32 W2 G98"}},
        {"BT /F1 10 Tf [(A) -250 (B)] TJ ET", 1, {"G65 D-250 G66"}},
        {"BT /F1 10 Tf [(A) 120.5 (B)] TJ ET", 1, {"G65 D120.5 G66"}},
        {"BT /F1 10 Tf [(A) /x (B)] TJ ET", 1, {"G65 G66"}},
        {"/F1 10 Tf (X) Tj BT ET", 1, {}},
        {"BT (a) Tj ET", 1, {""}},  // no font: an empty run
        {"BT BT /F1 10 Tf (a) Tj ET", 1, {"G97"}},
        {"BT /F1 10 Tf (a) Tj (b) ' 1 2 (c) \" ET", 1, {"G97", "G98", "G99"}},
        {"BT /F1 10 Tf (a) Tj ET BT (b) Tj ET", 2, {"G98"}},
        {"BT /Missing 10 Tf (a) Tj ET", 1, {"G97"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        TextRan r = runText(c.content);
        EXPECT_EQ(r.error, "");
        ASSERT_EQ(r.groups.size(), c.groups);
        const Gf_TextGroupNode* last = r.groups.back();
        ASSERT_EQ(last->children.size(), c.runs.size());
        for (size_t i = 0; i < c.runs.size(); ++i) EXPECT_EQ(entries(last->children[i]), c.runs[i]);
    }
}

TEST(TextOperators, RunsCarryTheStateAndContinueTheTextMatrix)
{
    TextRan r = runText("BT /F2 20 Tf 100 700 Td 3 Tr (ab) Tj 7 Tr 50 Tz 1 Tc (c) Tj 9 Tr (d) Tj (e) Tj ET");
    ASSERT_EQ(r.groups.size(), 1u);
    const auto& runs = r.groups[0]->children;
    ASSERT_EQ(runs.size(), 3u);  // the run begun under mode 9 is dropped
    const Gf_TextString* first = runs[0];
    EXPECT_EQ(first->textMatrix.e, 100);
    EXPECT_EQ(first->textMatrix.f, 700);
    EXPECT_TRUE(first->invisible);
    EXPECT_FALSE(first->addsToClip);
    EXPECT_EQ(first->textState->fontName, "F2");
    EXPECT_EQ(first->glyphs[1].x, 120);
    // The second run starts where the first ended (two glyphs of 20).
    const Gf_TextString* second = runs[1];
    EXPECT_EQ(second->textMatrix.e, 140);
    EXPECT_TRUE(second->addsToClip);
    EXPECT_FALSE(second->invisible);
    // c: (20 + 1) x 0.5
    EXPECT_EQ(runs[2]->textMatrix.e, 150.5);
    EXPECT_EQ(r.in->textMatrix().e, 150.5 + 10.5 + 10.5);  // d and e both laid out
    EXPECT_EQ(r.in->lineMatrix().e, 100);

    // Line operators.
    TextRan lines = runText("BT 10 TL T* T* ET");
    EXPECT_EQ(lines.in->lineMatrix().f, -20);
    TextRan td = runText("BT 5 6 Td 7 8 TD ET");
    EXPECT_EQ(td.in->state().textState.leading, -8);
    EXPECT_EQ(td.in->lineMatrix().e, 12);
    EXPECT_EQ(td.in->lineMatrix().f, 14);
}

// Word spacing is laid out as a distance of its own: it never passes through
// the font size, so it is exact at every size, 0 included.
TEST(TextOperators, WordSpacingDoesNotDependOnTheFontSize)
{
    for (double size : {10.0, 0.0, 0.0001, -4.0}) {
        SCOPED_TRACE(size);
        char content[128];
        std::snprintf(content, sizeof content, "BT /F1 %.6f Tf 3 Tw (a b  c) Tj ET", size);
        TextRan r = runText(content);
        ASSERT_EQ(r.groups.size(), 1u);
        ASSERT_EQ(r.groups[0]->children.size(), 1u);
        const auto& g = r.groups[0]->children[0]->glyphs;
        ASSERT_EQ(entries(r.groups[0]->children[0]), "G97 G32 W3 G98 G32 W3 G32 W3 G99");
        double w = size / 1000;
        EXPECT_NEAR(g[3].x, 500 * w + 250 * w + 3, 1e-9);
        EXPECT_NEAR(g[8].x, 1000 * w + 750 * w + 9, 1e-9);
        EXPECT_TRUE(std::isfinite(r.in->textMatrix().e));
    }
}

// Bounds come from each glyph's own box: a space has none, a glyph's box
// lies on its origin within the em square.
TEST(TextOperators, GlyphBoxesBoundTheRuns)
{
    TextRan space = runText("BT /F1 10 Tf 50 50 Td (  ) Tj ET");
    ASSERT_EQ(space.groups.size(), 1u);
    EXPECT_TRUE(space.groups[0]->bounds(Gf_Matrix()).isEmpty());
    TextRan x = runText("BT /F1 10 Tf 50 50 Td 0 w (x) Tj ET");
    Gf_Rect r = x.groups[0]->bounds(Gf_Matrix());
    EXPECT_GE(r.x0, 49.9);
    EXPECT_LE(r.x1, 56);
    EXPECT_GE(r.y0, 49.9);
    EXPECT_LE(r.y1, 56);  // an x is about half an em high
}
