// Text runs: the layout of glyph and displacement entries, run and group
// bounds, and the text operators that fill runs and text groups.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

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

// The entries of a run with their origins, as the cursor hands them out.
struct Placed {
    Gf_TextGlyph g;
    double x, y;
};

std::vector<Placed> placed(const Gf_TextString& run)
{
    std::vector<Placed> out;
    Gf_TextCursor cursor(run);
    Placed p;
    while (cursor.next(&p.g, &p.x, &p.y)) out.push_back(p);
    return out;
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
        Gf_Matrix end = run->endMatrix();
        std::vector<Placed> p = placed(*run);
        ASSERT_EQ(run->glyphs.size(), c.xs.size());
        ASSERT_EQ(p.size(), c.xs.size());
        for (size_t i = 0; i < c.xs.size(); ++i) {
            EXPECT_NEAR(p[i].x, c.xs[i], 1e-9) << i;
            EXPECT_NEAR(p[i].y, c.y, 1e-9) << i;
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
    Gf_Matrix end = h->endMatrix();
    EXPECT_NEAR(placed(*h)[1].x, 100, 1e-9);  // 5 units along (0, 2)
    EXPECT_NEAR(placed(*h)[1].y, 60, 1e-9);
    EXPECT_NEAR(end.f, 70, 1e-9);

    // Vertical: origin (-250, 880 - ...) x size/1000, advance -1000 x size / 1000 + Tc.
    std::unique_ptr<Gf_TextString> v(makeRun(metricFont(1), 10, {glyph(65), entry(1, 500), glyph(66)}));
    v->textState.edit().charSpacing = 1;
    v->textState.edit().horizontalScale = 0.5;  // not applied to vertical advances
    end = v->endMatrix();
    std::vector<Placed> pv = placed(*v);
    EXPECT_NEAR(pv[0].x, -2.5, 1e-9);
    EXPECT_NEAR(pv[0].y, -8.8, 1e-9);
    EXPECT_NEAR(pv[1].y, -9, 1e-9);           // the pen after the glyph: -10 + 1
    EXPECT_NEAR(pv[2].y, -9 - 5 - 8.8, 1e-9);  // 500 moves down by 5
    EXPECT_NEAR(end.f, -9 - 5 - 9, 1e-9);
    EXPECT_EQ(end.e, 0);

    // translate moves the matrix and every origin.
    double x0 = placed(*h)[0].x, y1 = placed(*h)[1].y;
    h->translate(3, 4);
    EXPECT_NEAR(placed(*h)[0].x, x0 + 3, 1e-9);
    EXPECT_NEAR(placed(*h)[1].y, y1 + 4, 1e-9);
    EXPECT_EQ(h->textMatrix.e, 103);
}

namespace {

// Origins as runs stored them when every entry kept its own: the pen walks
// the entries and each origin is the offset (ox, oy) mapped by the pen
// matrix, in this order of operations.
struct Stored {
    double x, y;
};

std::vector<Stored> storedOrigins(const Pdf_TextState& ts, const Gf_Matrix& tm, const std::vector<Gf_TextGlyph>& entries,
                                  Gf_Matrix* end)
{
    Gf_Matrix t = tm;
    const Pdf_Font* font = ts.font.get();
    const double size = ts.fontSize, tc = ts.charSpacing, th = ts.horizontalScale, rise = ts.rise;
    const bool vertical = font && font->wmode == 1;
    auto advance = [&t, vertical](double d) {
        if (vertical) {
            t.e += d * t.c;
            t.f += d * t.d;
        } else {
            t.e += d * t.a;
            t.f += d * t.b;
        }
    };
    std::vector<Stored> out;
    auto place = [&](double ox, double oy) {
        out.push_back({ox * t.a + oy * t.c + t.e, ox * t.b + oy * t.d + t.f});
    };
    for (const Gf_TextGlyph& g : entries) {
        if (g.kind == Gf_TextGlyph::KindGlyph) {
            if (vertical) {
                Pdf_VMetric v = font->lookupVMetric(g.code);
                place(-v.x * size / 1000, rise - v.y * size / 1000);
                advance(v.w * size / 1000 + tc);
            } else {
                place(0, rise);
                double w = font ? font->lookupHMetric(g.code) : 0;
                advance((w * size / 1000 + tc) * th);
            }
        } else if (g.kind == Gf_TextGlyph::KindWordSpace) {
            place(0, rise);
            advance(vertical ? g.adjustment : g.adjustment * th);
        } else {
            place(0, rise);
            double d = -g.adjustment * size / 1000;
            advance(vertical ? d : th * d);
        }
    }
    *end = t;
    return out;
}

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A font of uneven widths and vertical metrics, so that the sums are not
// exact in binary.
Pdf_FontR unevenFont(int wmode)
{
    Pdf_FontR font = metricFont(wmode);
    font.get()->hMetrics.push_back({65, 70, 611});
    font.get()->hMetrics.push_back({97, 122, 437});
    font.get()->vMetrics.push_back({65, 70, 333, 871, -1003});
    return font;
}

}  // namespace

// The cursor hands out, bit for bit, the origins and end matrix that runs
// stored for each entry, under every part of the text state that moves the
// pen, in both writing modes.
TEST(TextLayout, CursorOriginsMatchTheStoredOriginsBitForBit)
{
    const int D = Gf_TextGlyph::KindDisplacement, W = Gf_TextGlyph::KindWordSpace;
    const std::vector<Gf_TextGlyph> text = {glyph(65), glyph(98), glyph(32), entry(W, 1.7), glyph(70), entry(D, -137.5),
                                            glyph(99), entry(D, 3.3), glyph(32), entry(W, -0.4), glyph(0x4E00),
                                            glyph(66)};
    const Gf_Matrix skew(0.93, 0.17, -0.29, 1.07, 17.3, 700.7);
    struct Case {
        const char* what;
        int wmode;
        double size, tc, th, rise;
        Gf_Matrix tm;
        double dx, dy;  // translate the run by this much
    };
    const Case cases[] = {
        {"horizontal, plain", 0, 12, 0, 1, 0, Gf_Matrix(1, 0, 0, 1, 72, 700), 0, 0},
        {"horizontal, odd size under a skewed matrix", 0, 9.7, 0, 1, 0, skew, 0, 0},
        {"character spacing", 0, 9.7, 0.13, 1, 0, skew, 0, 0},
        {"horizontal scale", 0, 9.7, 0, 0.87, 0, skew, 0, 0},
        {"rise", 0, 9.7, 0, 1, 1.3, skew, 0, 0},
        {"all of them", 0, 11.3, -0.07, 1.21, -2.9, skew, 0, 0},
        {"size 0", 0, 0, 0.5, 0.7, 0.2, skew, 0, 0},
        {"translated", 0, 11.3, -0.07, 1.21, -2.9, skew, 3.1, -4.7},
        {"near the origin, where every last bit shows", 0, 11.3, 0, 1, 0, Gf_Matrix(0.93, 0.17, -0.29, 1.07, 0, 0), 0, 0},
        {"vertical, plain", 1, 12, 0, 1, 0, Gf_Matrix(1, 0, 0, 1, 300, 700), 0, 0},
        {"vertical, everything", 1, 9.7, 0.13, 0.87, 1.3, skew, 0, 0},
        {"vertical, translated", 1, 9.7, 0.13, 0.87, 1.3, skew, -0.3, 0.9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<Gf_TextString> run(makeRun(unevenFont(c.wmode), c.size, text, c.tm));
        Pdf_TextState& ts = run->textState.edit();
        ts.charSpacing = c.tc;
        ts.horizontalScale = c.th;
        ts.rise = c.rise;
        run->translate(c.dx, c.dy);
        Gf_Matrix moved = c.tm;
        moved.e += c.dx;
        moved.f += c.dy;
        Gf_Matrix storedEnd;
        std::vector<Stored> want = storedOrigins(run->textState, moved, text, &storedEnd);
        std::vector<Placed> got = placed(*run);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_TRUE(sameBits(got[i].x, want[i].x) && sameBits(got[i].y, want[i].y))
                << i << ": " << got[i].x << "," << got[i].y << " vs " << want[i].x << "," << want[i].y;
            EXPECT_EQ(got[i].g.kind, text[i].kind) << i;
        }
        const Gf_Matrix end = run->endMatrix();
        EXPECT_TRUE(sameBits(end.e, storedEnd.e) && sameBits(end.f, storedEnd.f));
        EXPECT_TRUE(sameBits(end.a, storedEnd.a) && sameBits(end.d, storedEnd.d));
    }
}

// Entries take 16 bits while every code lies below 0xFFFD and 32 bits from
// the first that does not; numbers go to the side array. Whatever the width,
// every kind, code and number reads back as it went in, before and after
// the entries settle into a store, and after growing again.
TEST(TextEntries, NarrowAndWideEntriesKeepEveryCodeAndNumber)
{
    const int D = Gf_TextGlyph::KindDisplacement, W = Gf_TextGlyph::KindWordSpace;
    auto many = [&](int n) {
        std::vector<Gf_TextGlyph> v;
        for (int i = 0; i < n; ++i) v.push_back(i % 3 ? glyph(i % 0xFFFD) : entry(i % 2 ? D : W, i * 0.25 - 7));
        return v;
    };
    std::vector<Gf_TextGlyph> wideLate = many(1000);
    wideLate.push_back(glyph(0xFFFD));  // the first code out of the narrow range
    wideLate.push_back(entry(D, 5));
    struct Case {
        const char* what;
        std::vector<Gf_TextGlyph> entries;
        bool wide;
        size_t side;
    };
    const Case cases[] = {
        {"empty", {}, false, 0},
        {"glyphs only", {glyph(0), glyph(65), glyph(0xFFFC)}, false, 0},
        {"displacements and word spaces", {glyph(1), entry(D, -250), entry(W, 2.5), entry(D, 0), glyph(2)}, false, 3},
        {"many displacements", many(1000), false, 334},
        {"a CID above the narrow range", {glyph(7), entry(D, 1), glyph(0xFFFD), glyph(70000)}, true, 1},
        {"widened late", wideLate, true, 335},
        {"codes of every sign", {glyph(0x7FFFFFFF), glyph(-1), glyph(-2), glyph(-3), glyph(-4), glyph(INT_MIN),
                                 glyph(0xFFFF), entry(W, 1e300)}, true, 4},
    };
    auto expectSame = [](const Gf_TextEntries& got, const std::vector<Gf_TextGlyph>& want) {
        ASSERT_EQ(got.size(), want.size());
        size_t i = 0;
        for (const Gf_TextGlyph g : got) {
            ASSERT_LT(i, want.size());
            EXPECT_EQ(g.kind, want[i].kind) << i;
            EXPECT_EQ(g.code, want[i].code) << i;
            EXPECT_TRUE(sameBits(g.adjustment, want[i].adjustment)) << i << ": " << g.adjustment;
            ++i;
        }
        EXPECT_EQ(i, want.size());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Gf_NodeStore store;
        Gf_TextEntries e;
        for (const Gf_TextGlyph& g : c.entries) e.push_back(g);
        EXPECT_EQ(e.wide(), c.wide);
        EXPECT_EQ(e.sideSize(), c.side);
        expectSame(e, c.entries);
        e.settle(&store);
        expectSame(e, c.entries);
        std::vector<Gf_TextGlyph> more = c.entries;
        for (const Gf_TextGlyph& g : {glyph(3), entry(D, 0.5), glyph(4)}) {
            e.push_back(g);
            more.push_back(g);
        }
        expectSame(e, more);
        EXPECT_EQ(e.sideSize(), c.side + 1);
        e.clear();
        EXPECT_TRUE(e.empty());
        EXPECT_FALSE(e.wide());
    }
}

// Runs are small and their entries take two bytes a glyph in the store.
TEST(TextEntries, RunsOfNarrowGlyphsTakeTwoBytesAGlyph)
{
    EXPECT_LE(sizeof(Gf_TextString), 144u);
    Gf_NodeStore store;
    const size_t before = store.blockBytes();
    std::vector<std::unique_ptr<Gf_TextString>> runs;
    for (int r = 0; r < 100; ++r) {
        runs.emplace_back(new Gf_TextString);
        for (int i = 0; i < 10000; ++i) runs.back()->glyphs.push_back(glyph(i));
        runs.back()->glyphs.settle(&store);
    }
    EXPECT_LE(store.blockBytes() - before, 100u * 10000 * 2 + (1u << 20));
}

TEST(TextLayout, BoundsOfRunsAndGroups)
{
    Pdf_FontR font = metricFont(0);
    Gf_TextGroupNode group;
    EXPECT_TRUE(group.bounds(Gf_Matrix()).isEmpty());

    std::unique_ptr<Gf_TextString> empty(makeRun(font, 10, {}));
    EXPECT_TRUE(empty->bounds(Gf_Matrix()).isEmpty());
    std::unique_ptr<Gf_TextString> spaceOnly(makeRun(font, 10, {entry(1, 100), entry(2, 3)}));
    EXPECT_TRUE(spaceOnly->bounds(Gf_Matrix()).isEmpty());

    // Two glyphs at 0 and 5 with boxes (0 -0.2 0.6 0.8) x 10, widened by
    // half the line width (1) under a matrix of scale 2.
    Gf_TextString* run = group.push(makeRun(font, 10, {glyph(65), glyph(66)}, Gf_Matrix(1, 0, 0, 1, 10, 20)));
    EXPECT_EQ(run->parent, nullptr);
    run->textState.edit().renderMode = 3;  // invisible, measured all the same
    EXPECT_TRUE(run->invisible());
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
    for (const Gf_TextGlyph g : run->glyphs) {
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
    EXPECT_TRUE(first->invisible());
    EXPECT_FALSE(first->addsToClip());
    EXPECT_EQ(first->textState->fontName, "F2");
    EXPECT_EQ(placed(*first)[1].x, 120);
    // The second run starts where the first ended (two glyphs of 20).
    const Gf_TextString* second = runs[1];
    EXPECT_EQ(second->textMatrix.e, 140);
    EXPECT_TRUE(second->addsToClip());
    EXPECT_FALSE(second->invisible());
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
        std::vector<Placed> g = placed(*r.groups[0]->children[0]);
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
