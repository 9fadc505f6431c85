// Type 3 fonts: loading (names, widths, encodings, the box check), glyph
// procedures drawn through the glyph-procedure renderer, fonts whose
// procedures use themselves, and the size and depth limits.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/pixmap.h"
#include "content/cs_interpreter.h"
#include "content/display_tree.h"
#include "file/file.h"
#include "render/scan_convert.h"
#include "resources/fonts/font.h"
#include "resources/fonts/font_engine.h"
#include "resources/fonts/glyph.h"
#include "resources/fonts/type3_font.h"
#include "streams/stream.h"
#include "fontengine/box_font.h"
#include "support/log_capture.h"
#include "support/pdf_builder.h"

namespace {

std::string streamObject(const std::string& data)
{
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

class Doc {
public:
    explicit Doc(const std::vector<std::string>& objects)
        : bytes_(test_support::classicPdf(objects, "/Root 1 0 R")), file_(new Pdf_File())
    {
        initEngine();
        pdf_InstallContentInterpreter();
        pdf_InitContentResources();
        file_->loadXref(new streams::MemoryInputStream(bytes_.data(), bytes_.size()));
    }
    Pdf_File* file() const { return file_.get(); }
    Pdf_ResourceManager* manager() const { return file_->resourceManager; }
    Pdf_FontR font(int num) const { return manager()->takeFont(file(), Gf_RefR(num, 0), true); }
    Pdf_Type3Font* type3(int num) const
    {
        Pdf_FontR f = font(num);
        held_.push_back(f);
        return f ? dynamic_cast<Pdf_Type3Font*>(f.get()) : nullptr;
    }

private:
    std::string bytes_;
    std::unique_ptr<Pdf_File> file_;
    mutable std::vector<Pdf_FontR> held_;
};

// A test stand-in for the renderer of glyph procedures: fills the path nodes
// of the tree (transform nodes apply to the siblings after them) into an
// alpha pixmap over the box.
struct ProcRendererLog {
    int calls = 0;
    int lastDepth = -1;
    Gf_IRect lastBox;
};
ProcRendererLog g_procLog;

Gf_Error* fillPathsRenderer(Gf_Pixmap** out, Gf_DisplayList* list, const Gf_Matrix& m, const Gf_IRect& box,
                            int depth)
{
    ++g_procLog.calls;
    g_procLog.lastDepth = depth;
    g_procLog.lastBox = box;
    auto* pixmap = new Gf_Pixmap(box, 1, 0);
    std::function<void(const Gf_ContainerNode*, Gf_Matrix)> walk = [&](const Gf_ContainerNode* node, Gf_Matrix ctm) {
        for (const Gf_DisplayNode* child : node->children) {
            if (child->type == Gf_DisplayNode::NodeTransform) {
                ctm = static_cast<const Gf_TransformNode*>(child)->matrix.concat(ctm);
            } else if (child->type == Gf_DisplayNode::NodePath) {
                const auto* path = static_cast<const Gf_PathNode*>(child);
                if (path->fill && path->paint != Gf_PathNode::PaintNone) {
                    std::vector<Gf_PathElement> scratch;
                    gf_FillPathMask(pixmap, Gf_PathView::of(path->elements.flat(scratch), path->elements.size()), path->evenOdd, box, ctm);
                }
            } else if (child->isContainer()) {
                walk(static_cast<const Gf_ContainerNode*>(child), ctm);
            }
        }
    };
    if (list->root) walk(list->root, m);
    *out = pixmap;
    return nullptr;
}

class Type3 : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous_ = gf_GlyphProcRendererInstalled();
        gf_InstallGlyphProcRenderer(fillPathsRenderer);
        g_procLog = ProcRendererLog();
    }
    void TearDown() override { gf_InstallGlyphProcRenderer(previous_); }

private:
    Gf_GlyphProcRenderer previous_ = nullptr;
};

// Object 2 is the font; 3 and on are its procedures.
std::string fontObject(const std::string& entries)
{
    return "<< /Type /Font /Subtype /Type3 " + entries + " >>";
}

const char* kSquare = "500 0 0 0 500 500 d1 0 0 m 500 0 l 500 500 l 0 500 l f";

TEST_F(Type3, LoadsNamesWidthsEncodingAndBoxes)
{
    Doc doc({"<< /Type /Catalog >>",
             fontObject("/FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] /FirstChar 32 /LastChar 34 "
                        "/Widths [500 600 700] /Encoding << /Differences [32 /s 65 /A /B 300 /C] >> "
                        "/CharProcs << /s 3 0 R /A 3 0 R /C 3 0 R >>"),
             streamObject(kSquare)});
    LogCapture log;
    Pdf_Type3Font* font = doc.type3(2);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->kind, Pdf_Font::FONT_TYPE3);
    EXPECT_EQ(font->fontName, "Unnamed-T3");
    EXPECT_EQ(font->fontMatrix().a, 0.001);
    for (int code : {31, 35, 65, 0, 255}) EXPECT_EQ(font->lookupHMetric(code), 0) << code;
    EXPECT_EQ(font->lookupHMetric(32), 500);
    EXPECT_EQ(font->lookupHMetric(33), 600);
    EXPECT_EQ(font->lookupHMetric(34), 700);
    // /A at 65, /B at 66 (no procedure), /C clamped to 255.
    EXPECT_NE(font->charProcList(65), nullptr);
    EXPECT_EQ(font->charProcList(66), nullptr);
    EXPECT_NE(font->charProcList(255), nullptr);
    EXPECT_NE(font->charProcList(32), nullptr);
    EXPECT_EQ(font->charProcList(67), nullptr);
    EXPECT_EQ(font->charProc(66).root, nullptr);
    EXPECT_EQ(font->charProc(66).refs, 1);
    EXPECT_EQ(font->charProc(65).root, font->charProcList(65)->root);
    // Widest glyph 700 against a box 1.0 wide: ratio 0.7, then the height
    // is shared out 10% below and 90% above.
    EXPECT_NEAR(font->bbox.x0, 0, 1e-12);
    EXPECT_NEAR(font->bbox.x1, 0.7, 1e-12);
    EXPECT_NEAR(font->bbox.y0, -0.07, 1e-12);
    EXPECT_NEAR(font->bbox.y1, 0.7 + 0.63, 1e-12);
    const Gf_Rect advance = font->advanceBox(33);
    EXPECT_EQ(advance.x1, 0.6);
    EXPECT_EQ(advance.y0, font->bbox.y0);
    // The glyph box: the procedure's bounds through the font matrix.
    const Gf_Rect box = font->glyphBBox(65);
    EXPECT_NEAR(box.x0, 0, 1e-9);
    EXPECT_NEAR(box.x1, 0.5, 1e-9);
    EXPECT_NEAR(box.y1, 0.5, 1e-9);
    EXPECT_TRUE(font->glyphBBox(66).isEmpty());
    EXPECT_TRUE(font->glyphBBox(300).isEmpty());
    EXPECT_FALSE(log.any(Gf_LogLevel::Error));
}

TEST_F(Type3, BoxCheckTable)
{
    struct Row {
        const char* label;
        const char* entries;
        Gf_Rect want;
    };
    const std::vector<Row> rows = {
        {"ratio 0.5", "/FontBBox [0 0 1000 1000] /Widths [500]", Gf_Rect(0, -0.05, 0.5, 0.95)},
        {"zero width", "/FontBBox [0 0 0 1000] /Widths [400]", Gf_Rect(0, 0, 0.4, 1.0)},
        {"within 10%", "/FontBBox [0 -200 1000 800] /Widths [950]", Gf_Rect(0, -0.2, 1.0, 0.8)},
        {"named", "/FontBBox [0 0 1000 1000] /Widths [1000] /Name /Dings", Gf_Rect(0, 0, 1, 1)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Doc doc({"<< /Type /Catalog >>",
                 fontObject(std::string("/FontMatrix [0.001 0 0 0.001 0 0] /FirstChar 65 /LastChar 65 ") + row.entries)});
        Pdf_Type3Font* font = doc.type3(2);
        ASSERT_NE(font, nullptr);
        EXPECT_NEAR(font->bbox.x0, row.want.x0, 1e-12);
        EXPECT_NEAR(font->bbox.y0, row.want.y0, 1e-12);
        EXPECT_NEAR(font->bbox.x1, row.want.x1, 1e-12);
        EXPECT_NEAR(font->bbox.y1, row.want.y1, 1e-12);
        EXPECT_EQ(font->fontName, std::string(row.label) == "named" ? "Dings" : "Unnamed-T3");
    }
}

TEST_F(Type3, FailuresAndClampedRanges)
{
    {
        Doc doc({"<< /Type /Catalog >>", fontObject("/FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1 1]")});
        try {
            delete Pdf_Font::loadFont(doc.file(), doc.manager(), doc.file()->resolve(Gf_RefR(2, 0)).asDict(), true);
            FAIL() << "no exception";
        } catch (const PdfException& e) {
            EXPECT_STREQ(e.what(), "Syntax Error: Type3 font missing Widths");
        }
        EXPECT_FALSE(doc.font(2));
    }
    {
        // /LastChar of four billion (saturated to the int range), /FirstChar
        // negative: clamped to one byte, 256 records at most.
        Doc doc({"<< /Type /Catalog >>",
                 fontObject("/FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] /FirstChar -5 "
                            "/LastChar 4000000000 /Widths [100 200 99999999999999999999999]")});
        LogCapture log;
        Pdf_Type3Font* font = doc.type3(2);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->hMetrics.size(), 256u);
        EXPECT_EQ(font->lookupHMetric(0), 100);
        EXPECT_EQ(font->lookupHMetric(1), 200);
        EXPECT_EQ(font->lookupHMetric(3), 0);
        Gf_Glyph glyph;
        font->render(&glyph, 300, Gf_Matrix(12, 0, 0, 12, 0, 0), 0, false, 0);
        EXPECT_TRUE(log.contains("RangeCheck: glyph out of range"));
        EXPECT_EQ(glyph.coverage, nullptr);
    }
}

TEST_F(Type3, GlyphProceduresDrawThroughTheRendererAndTheCache)
{
    Doc doc({"<< /Type /Catalog >>",
             fontObject("/FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] /FirstChar 65 /LastChar 66 "
                        "/Widths [500 500] /Encoding << /Differences [65 /A /B] >> /CharProcs << /A 3 0 R /B 4 0 R >>"),
             streamObject(kSquare), streamObject("500 0 d0 0 0 m 5000 0 l 5000 5000 l 0 5000 l f")});
    Pdf_Type3Font* font = doc.type3(2);
    ASSERT_NE(font, nullptr);

    // A 500-unit square at 24 px per em: 12 x 12 pixels, fully covered.
    Gf_Glyph glyph;
    font->render(&glyph, 65, Gf_Matrix(24, 0, 0, 24, 0, 0), 0, false, 3);
    EXPECT_EQ(g_procLog.calls, 1);
    EXPECT_EQ(g_procLog.lastDepth, 4);
    ASSERT_NE(glyph.coverage, nullptr);
    EXPECT_EQ(glyph.x, 0);
    EXPECT_EQ(glyph.y, 0);
    EXPECT_EQ(glyph.width, 12);
    EXPECT_EQ(glyph.height, 12);
    for (int i = 0; i < 144; ++i) ASSERT_EQ(glyph.coverage[i], 255) << i;

    // Through a cache that belongs to a renderer two levels down.
    Gf_GlyphCache cache(4096 / 24, 4096, 2);
    Gf_Glyph cached;
    cache.getGlyph(&cached, font, 65, 0, false, 24, 0, 0, 24, 0.5, 0);
    EXPECT_EQ(g_procLog.lastDepth, 3);
    EXPECT_EQ(cache.used(), 1);
    EXPECT_EQ(cached.owned, nullptr);
    cache.getGlyph(&cached, font, 65, 0, false, 24, 0, 0, 24, 0.5, 0);
    EXPECT_EQ(g_procLog.calls, 2);

    // A code whose name has no procedure draws nothing, without a renderer.
    Gf_Glyph none;
    none.width = 5;
    font->render(&none, 67, Gf_Matrix(24, 0, 0, 24, 0, 0), 0, false, 0);
    EXPECT_EQ(none.width, 0);
    EXPECT_EQ(g_procLog.calls, 2);

    // 5,000 units at 12 px per em in a font matrix of 0.001: 60 px, fine;
    // at 7,000 px per em 35,000 px a side: refused before any pixmap.
    LogCapture log;
    Gf_Glyph big;
    font->render(&big, 66, Gf_Matrix(12, 0, 0, 12, 0, 0), 0, false, 0);
    EXPECT_EQ(big.width, 60);
    big.reset();
    font->render(&big, 66, Gf_Matrix(7000, 0, 0, 7000, 0, 0), 0, false, 0);
    EXPECT_TRUE(log.contains("Type3 glyph too large"));
    EXPECT_EQ(big.coverage, nullptr);
    EXPECT_EQ(g_procLog.calls, 3);
    // Nested too deep: no renderer is made.
    font->render(&big, 65, Gf_Matrix(12, 0, 0, 12, 0, 0), 0, false, gf_MaxRenderDepth - 1);
    EXPECT_TRUE(log.contains("Type3 glyph nested too deep"));
    EXPECT_EQ(g_procLog.calls, 3);
}

TEST_F(Type3, GlyphPaintingAShadingTakesTheShadingsBox)
{
    // /A paints a shading clipped to /BBox [100 200 300 400]; /B one without
    // a box, which may paint anywhere and so takes the font's box.
    const std::string ramp = "/ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1000 0] "
                             "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>";
    Doc doc({"<< /Type /Catalog >>",
             fontObject("/FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] /FirstChar 65 /LastChar 66 "
                        "/Widths [1000 1000] /Encoding << /Differences [65 /A /B] >> /CharProcs << /A 3 0 R /B 4 0 R >> "
                        "/Resources << /Shading << /Boxed << " + ramp + " /BBox [100 200 300 400] >> /Open << " + ramp +
                        " >> >> >>"),
             streamObject("1000 0 d0 /Boxed sh"), streamObject("1000 0 d0 /Open sh")});
    Pdf_Type3Font* font = doc.type3(2);
    ASSERT_NE(font, nullptr);
    const Gf_Rect boxed = font->glyphBBox(65);
    EXPECT_NEAR(boxed.x0, 0.1, 1e-9);
    EXPECT_NEAR(boxed.y0, 0.2, 1e-9);
    EXPECT_NEAR(boxed.x1, 0.3, 1e-9);
    EXPECT_NEAR(boxed.y1, 0.4, 1e-9);
    const Gf_Rect open = font->glyphBBox(66);
    EXPECT_EQ(open.x1, font->bbox.x1);
    EXPECT_EQ(open.y1, font->bbox.y1);

    // Drawn at 100 px per em, the glyph procedure's pixmap covers the
    // shading's box alone.
    Gf_Glyph glyph;
    font->render(&glyph, 65, Gf_Matrix(100, 0, 0, 100, 0, 0), 0, false, 0);
    EXPECT_EQ(g_procLog.calls, 1);
    EXPECT_EQ(g_procLog.lastBox.x0, 10);
    EXPECT_EQ(g_procLog.lastBox.y0, 20);
    EXPECT_EQ(g_procLog.lastBox.x1, 30);
    EXPECT_EQ(g_procLog.lastBox.y1, 40);
}

// A procedure that sets its own font with Tf, and two fonts whose
// procedures use each other: each font loads once, bounded, and the glyphs
// still draw their paths.
TEST_F(Type3, FontsWhoseProceduresUseThemselvesLoadOnce)
{
    const std::string selfUse = "0 0 0 0 500 500 d1 BT /F1 12 Tf (AA) Tj ET 0 0 m 500 0 l 500 500 l f";
    const std::string common = "/FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 500 500] /FirstChar 65 /LastChar 65 "
                               "/Widths [500] /Encoding << /Differences [65 /A] >> ";
    Doc doc({"<< /Type /Catalog >>",
             fontObject(common + "/CharProcs << /A 3 0 R >> /Resources << /Font << /F1 2 0 R >> >>"),
             streamObject(selfUse),
             fontObject(common + "/CharProcs << /A 5 0 R >> /Resources << /Font << /F1 6 0 R >> >>"),
             streamObject(selfUse),
             fontObject(common + "/CharProcs << /A 7 0 R >> /Resources << /Font << /F1 4 0 R >> >>"),
             streamObject(selfUse)});
    for (int num : {2, 4}) {
        SCOPED_TRACE(num);
        LogCapture log;
        Pdf_Type3Font* font = doc.type3(num);
        ASSERT_NE(font, nullptr);
        ASSERT_NE(font->charProcList(65), nullptr);
        EXPECT_EQ(doc.manager()->loadingDepth(), 0u);
        Gf_Glyph glyph;
        font->render(&glyph, 65, Gf_Matrix(24, 0, 0, 24, 0, 0), 0, false, 0);
        // Font 2 shows no text (its own font is still loading); font 4 shows
        // text in font 6, which widens the glyph's box.
        if (num == 2) {
            EXPECT_EQ(glyph.width, 12);
        } else {
            EXPECT_GE(glyph.width, 12);
        }
        // The font is cached now: the next take finds it.
        EXPECT_EQ(doc.font(num).get(), font);
    }
    // Loaded outside the cache, the dictionary itself is what is in progress.
    Doc fresh({"<< /Type /Catalog >>",
               fontObject(common + "/CharProcs << /A 3 0 R >> /Resources << /Font << /F1 2 0 R >> >>"),
               streamObject(selfUse)});
    std::unique_ptr<Pdf_Font> direct(Pdf_Font::loadFont(
        fresh.file(), fresh.manager(), fresh.file()->resolve(Gf_RefR(2, 0)).asDict(), true));
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(fresh.manager()->loadingDepth(), 0u);
}

// 10^5 glyph requests into small caches: boxes of random sizes (some too
// large to store), Type 3 glyphs and stroked and filled FreeType glyphs, so
// that the sanitizer build checks every path that frees coverage.
TEST_F(Type3, RandomStoresOfEveryKindAreClean)
{
    Doc doc({"<< /Type /Catalog >>",
             fontObject("/FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] /FirstChar 65 /LastChar 66 "
                        "/Widths [500 500] /Encoding << /Differences [65 /A /B] >> /CharProcs << /A 3 0 R /B 4 0 R >>"),
             streamObject(kSquare), streamObject("500 0 d0 0 0 m 5000 0 l 5000 5000 l 0 5000 l f")});
    Pdf_Type3Font* type3 = doc.type3(2);
    ASSERT_NE(type3, nullptr);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(gFreeTypeLibrary, builtInFontPath("Helvetica").c_str(), 0, &face), 0);
    Pdf_Font outline;
    outline.face = face;

    BoxFont boxes;
    std::mt19937 rng(7);
    Gf_GlyphCache small(40, 2400);
    Gf_GlyphCache page(524288 / 24, 524288);
    for (int i = 0; i < 100000; ++i) {
        Gf_GlyphCache& cache = rng() % 2 ? small : page;
        const double scale = 4 + 7 * (rng() % 8) + (rng() % 200 == 0 ? 400 : 0);
        const double fx = (rng() % 5) / 5.0, fy = (rng() % 5) / 5.0;
        Gf_Glyph g;
        const unsigned kind = rng() % 10;
        if (kind < 6) {
            boxes.w = int(rng() % 30) + (rng() % 20 == 0 ? 3000 : 0);
            boxes.h = int(rng() % 30);
            const bool stroke = rng() % 2;
            cache.getGlyph(&g, &boxes, int(rng() % 300), stroke ? 64 : 0, stroke, scale, 0, 0, -scale, fx, fy);
        } else if (kind < 8) {
            cache.getGlyph(&g, type3, 65 + int(rng() % 3), 0, false, scale, 0, 0, -scale, fx, fy);
        } else {
            const bool stroke = rng() % 2 == 0;
            const int gid = 30 + int(rng() % 10);
            const int width = stroke ? (rng() % 2 ? 32 : 100) : (rng() % 2 ? 0 : 16);
            cache.getGlyph(&g, &outline, gid, width, stroke, scale, 0, 0, -scale, fx, fy);
        }
        if (g.coverage) {
            const size_t n = size_t(g.width) * size_t(g.height);
            unsigned sum = 0;
            for (size_t k = 0; k < n; k += 7) sum += g.coverage[k];
            ASSERT_GE(sum, 0u);
        }
    }
    outline.face = nullptr;
    FT_Done_Face(face);
}

}  // namespace
