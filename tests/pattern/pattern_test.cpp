// Tiling patterns taken through the resource cache: the cell box, steps,
// matrix and mask flag read from the pattern dictionary, the cell
// interpreted into a display tree, and hostile patterns (a cell that uses
// its own pattern, directly, through another pattern or through a form;
// missing resources; huge and non-finite geometry).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "content/cs_interpreter.h"
#include "content/display_tree.h"
#include "content/interpreter.h"
#include "content/time_limit.h"
#include "objects/obj.h"
#include "resources/pattern/pattern.h"
#include "resources/res_fixture.h"
#include "streams/filter_image.h"
#include "support/log_capture.h"

namespace {

using res_test::MemPdf;
using res_test::streamObject;

// Each test starts with the content interpreter and content resources installed.
class PatternTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pdf_InstallContentInterpreter();
        pdf_InitContentResources();
    }
};

// A coloured pattern stream with the given extra entries and cell content.
std::string patternObject(const std::string& entries, const std::string& content = "0 0 5 5 re f",
                          const std::string& resources = "/Resources << >>")
{
    // An empty resources argument leaves /Resources out of the dictionary, as the "no /Resources"
    // case needs.
    return streamObject("/Type /Pattern /PatternType 1 /TilingType 1 " + resources + " " + entries, content);
}

// Exact comparison of each corner.
void expectRect(const Gf_Rect& r, double x0, double y0, double x1, double y1)
{
    EXPECT_DOUBLE_EQ(r.x0, x0);
    EXPECT_DOUBLE_EQ(r.y0, y0);
    EXPECT_DOUBLE_EQ(r.x1, x1);
    EXPECT_DOUBLE_EQ(r.y1, y1);
}

// Path nodes anywhere under node, in painting order.
void collectPaths(Gf_DisplayNode* node, std::vector<Gf_PathNode*>& out)
{
    // Preorder: a node comes before its children, and children are visited in list order, which
    // matches painting order.
    if (node->type == Gf_DisplayNode::NodePath) out.push_back(static_cast<Gf_PathNode*>(node));
    if (node->isContainer()) {
        for (Gf_DisplayNode* child : static_cast<Gf_ContainerNode*>(node)->children) collectPaths(child, out);
    }
}

TEST_F(PatternTest, CellBoxStepsAndMaskFlag)
{
    struct Case {
        const char* label;
        std::string entries;
        double box[4];
        double xStep, yStep;
        int mask;
    };
    // The expected box is the normalised BBox cut to one step from its lower corner. [0 0 20 10]
    // with steps 5 and 100 gives [0 0 5 10]. Negative steps count by size, and zero or missing
    // steps fall back to the box size: [2 3 20 10] gives 18 and 7. mask is 1 only for PaintType 2.
    const std::vector<Case> cases = {
        {"steps narrow the box", "/PaintType 1 /BBox [0 0 20 10] /XStep 5 /YStep 100", {0, 0, 5, 10}, 5, 100, 0},
        {"corners normalised first", "/BBox [10 10 0 0] /XStep 4 /YStep 20", {0, 0, 4, 10}, 4, 20, 0},
        {"uncoloured", "/PaintType 2 /BBox [0 0 8 8] /XStep 8 /YStep 8", {0, 0, 8, 8}, 8, 8, 1},
        {"negative steps count by their size", "/BBox [0 0 20 10] /XStep -5 /YStep -4", {0, 0, 5, 4}, 5, 4, 0},
        {"negative steps wider than the box", "/BBox [0 0 20 10] /XStep -30 /YStep -12", {0, 0, 20, 10}, 30, 12,
         0},
        {"zero steps leave the box", "/BBox [2 3 20 10] /XStep 0 /YStep 0", {2, 3, 20, 10}, 18, 7, 0},
        {"no steps", "/BBox [0 0 6 7]", {0, 0, 6, 7}, 6, 7, 0},
        {"real steps", "/BBox [0 0 10 10] /XStep 2.5 /YStep 7.25", {0, 0, 2.5, 7.25}, 2.5, 7.25, 0},
        {"steps by reference", "/BBox [0 0 10 10] /XStep 2 0 R /YStep 2 0 R", {0, 0, 3, 3}, 3, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Object 2 is the number 3 that "steps by reference" names, and the pattern is object 3.
        MemPdf pdf({"<< >>", "3", patternObject(c.entries)});
        Pdf_PatternR p = pdf.rm()->takePattern(pdf.file(), Gf_RefR(3, 0), "P0");
        ASSERT_TRUE(p);
        expectRect(p->bbox, c.box[0], c.box[1], c.box[2], c.box[3]);
        EXPECT_DOUBLE_EQ(p->xStep, c.xStep);
        EXPECT_DOUBLE_EQ(p->yStep, c.yStep);
        EXPECT_EQ(p->mask, c.mask);
        // No /Matrix: the identity, so the device box under the identity is the cell box.
        expectRect(p->deviceBounds(Gf_Matrix()), c.box[0], c.box[1], c.box[2], c.box[3]);
    }
}

TEST_F(PatternTest, DeviceBoundsApplyThePatternMatrixFirst)
{
    MemPdf pdf({"<< >>", patternObject("/BBox [0 0 5 10] /XStep 5 /YStep 10 /Matrix [2 0 0 2 0 0]")});
    // The rotation (0 1 -1 0) maps (x, y) to (-y, x). Applied after the doubling, the box [0 0 10
    // 20] becomes [-20 0 0 10].
    Pdf_PatternR p = pdf.rm()->takePattern(pdf.file(), Gf_RefR(2, 0), "P0");
    ASSERT_TRUE(p);
    // The pattern matrix doubles [0 0 5 10] to [0 0 10 20], and the translation then moves it to
    // [100 0 110 20].
    expectRect(p->deviceBounds(Gf_Matrix(1, 0, 0, 1, 100, 0)), 100, 0, 110, 20);
    // Rotation after scaling: the order matters.
    expectRect(p->deviceBounds(Gf_Matrix(0, 1, -1, 0, 0, 0)), -20, 0, 0, 10);
}

TEST_F(PatternTest, CellIsInterpretedOnceAndCached)
{
    // The cell fills a rectangle in a colour of its own, then strokes a line
    // in the colour the cell starts with.
    MemPdf pdf({"<< >>", patternObject("/BBox [0 0 10 10] /XStep 10 /YStep 10", "1 0 0 rg 0 0 5 5 re f 0 0 m 10 10 l S")});
    Pdf_PatternR p = pdf.rm()->takePattern(pdf.file(), Gf_RefR(2, 0), "P0");
    ASSERT_TRUE(p);
    ASSERT_NE(p->cell, nullptr);
    ASSERT_NE(p->cell->root, nullptr);
    std::vector<Gf_PathNode*> paths;
    collectPaths(p->cell->root, paths);
    // The fill and then the stroke, in content order.
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_TRUE(paths[0]->fill);
    EXPECT_EQ(paths[0]->fillColor()->kind, Pdf_Material::MaterialColor);
    EXPECT_DOUBLE_EQ(paths[0]->fillColor()->components[0], 1.0);
    EXPECT_TRUE(paths[1]->stroke);
    // The stroke from (0,0) to (10,10) makes the inked bounds reach at least 0 and 10 in x.
    Gf_Rect inked = p->cell->root->bounds(Gf_Matrix());
    EXPECT_LE(inked.x0, 0.0);
    EXPECT_GE(inked.x1, 10.0);

    // The cache returns the same pattern; its cell keeps one holder, the pattern.
    const int32_t before = p->refCount;
    // A second take of the same reference must return the same object with one more reference. Its
    // cell must keep a single holder, so a cache hit does not interpret the cell again.
    Pdf_PatternR again = pdf.rm()->takePattern(pdf.file(), Gf_RefR(2, 0), "P0");
    EXPECT_EQ(again.get(), p.get());
    EXPECT_EQ(p->refCount, before + 1);
    EXPECT_EQ(p->cell->refs, 1);
}

TEST_F(PatternTest, PatternColourOfAPageHoldsThePattern)
{
    // A page that fills with an uncoloured pattern in DeviceRGB: the material
    // holds the loaded pattern and the components.
    MemPdf pdf({"<< >>", patternObject("/PaintType 2 /BBox [0 0 4 4] /XStep 4 /YStep 4", "0 0 2 2 re f")});
    // The page resources are built by hand: /P2 names object 2, and CS0 is [/Pattern /DeviceRGB],
    // an uncoloured pattern space over RGB.
    Gf_DictR resources(true);
    Gf_DictR patterns(true);
    patterns.putItem("P2", Gf_RefR(2, 0));
    resources.putItem("Pattern", patterns);
    Gf_ArrayR space(true);
    space.pushItem(Gf_NameR("Pattern"));
    space.pushItem(Gf_NameR("DeviceRGB"));
    Gf_DictR spaces(true);
    spaces.putItem("CS0", space);
    resources.putItem("ColorSpace", spaces);
    // scn takes the components 1 0 0 followed by the pattern name, so the material carries both.
    std::string content = "/CS0 cs 1 0 0 /P2 scn 0 0 100 100 re f";
    std::unique_ptr<Pdf_CSInterpreter> in(pdf_NewCSInterpreter());
    Gf_RefR contents = pdf.file()->addFlateStreamString(content, Gf_DictR(true));
    // A null result is what a successful run returns.
    ASSERT_EQ(in->runStream(pdf.file(), pdf.rm(), resources, contents, false), nullptr);
    std::vector<Gf_PathNode*> paths;
    collectPaths(in->displayList()->root, paths);
    ASSERT_EQ(paths.size(), 1u);
    const Pdf_Material& m = paths[0]->fillColor();
    EXPECT_EQ(m.kind, Pdf_Material::MaterialPattern);
    ASSERT_TRUE(m.pattern);
    EXPECT_EQ(m.pattern->mask, 1);
    EXPECT_DOUBLE_EQ(m.components[0], 1.0);
}

TEST_F(PatternTest, FailuresLeaveNothingCached)
{
    struct Case {
        const char* label;
        std::string object;
        const char* thrown;  // exception text, or null for a null handle
    };
    // 400 digits with a point read as a real beyond any double (infinity).
    const std::string nines = std::string(400, '9') + ".0";
    // With thrown null, takePattern must return a null handle; otherwise it must throw a
    // PdfException with exactly that text.
    const std::vector<Case> cases = {
        {"no /Resources", patternObject("/BBox [0 0 1 1]", "0 0 1 1 re f", ""), nullptr},
        {"/Resources a reference to object 0", patternObject("/BBox [0 0 1 1]", "0 0 1 1 re f", "/Resources 0 0 R"),
         nullptr},
        {"no /BBox", patternObject("/XStep 1 /YStep 1"), "Type Invalid"},
        {"/BBox not an array", patternObject("/BBox 5"), "Type Invalid"},
        {"/Matrix not an array", patternObject("/BBox [0 0 1 1] /Matrix 3"), "Type Invalid"},
        {"a box beyond any double", patternObject("/BBox [0 0 " + nines + " 1]"), nullptr},
        {"a step beyond any double", patternObject("/BBox [0 0 1 1] /XStep -" + nines), nullptr},
        {"a matrix beyond any double", patternObject("/BBox [0 0 1 1] /Matrix [" + nines + " 0 0 1 0 0]"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MemPdf pdf({"<< >>", c.object});
        // A second attempt must fail the same way, which shows the first failure left no entry in
        // byRef and put loadingDepth back to 0.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (c.thrown) {
                try {
                    pdf.rm()->takePattern(pdf.file(), Gf_RefR(2, 0), "P0");
                    ADD_FAILURE() << "no exception";
                } catch (const PdfException& e) {
                    EXPECT_STREQ(e.what(), c.thrown);
                }
            } else {
                EXPECT_FALSE(pdf.rm()->takePattern(pdf.file(), Gf_RefR(2, 0), "P0"));
            }
            EXPECT_EQ(pdf.rm()->byRef.count({2, 0}), 0u);
            EXPECT_EQ(pdf.rm()->loadingDepth(), 0u);
        }
    }
}

TEST_F(PatternTest, HugeGeometryLoadsWithFiniteDeviceBounds)
{
    // A BBox of ±10^6 under a pattern matrix scaling by 10^30, then a device matrix scaling by
    // 1e300, multiplies past the double range; the bounds must still come out finite.
    MemPdf pdf({"<< >>", patternObject("/BBox [-1000000 -1000000 1000000 1000000] /Matrix [" + std::string("1") + std::string(30, '0') + ".0 0 0 1" + std::string(30, '0') + ".0 0 0]")});
    Pdf_PatternR p = pdf.rm()->takePattern(pdf.file(), Gf_RefR(2, 0), "P0");
    ASSERT_TRUE(p);
    Gf_Rect r = p->deviceBounds(Gf_Matrix(1e300, 0, 0, 1e300, 0, 0));
    EXPECT_TRUE(std::isfinite(r.x0) && std::isfinite(r.x1) && std::isfinite(r.y0) && std::isfinite(r.y1));
}

TEST_F(PatternTest, CellsThatUseTheirOwnPatternLoadOnce)
{
    // Selects the pattern space and fills with /P, so a cell whose /P leads back to object 2 uses
    // its own pattern.
    const std::string paint = "/Pattern cs /P scn 0 0 5 5 re f";
    struct Case {
        const char* label;
        std::vector<std::string> objects;  // object 2 is the pattern taken
    };
    const std::vector<Case> cases = {
        {"itself", {patternObject("/BBox [0 0 5 5]", paint, "/Resources << /Pattern << /P 2 0 R >> >>")}},
        {"through another pattern",
         {patternObject("/BBox [0 0 5 5]", paint, "/Resources << /Pattern << /P 3 0 R >> >>"),
          patternObject("/BBox [0 0 5 5]", paint, "/Resources << /Pattern << /P 2 0 R >> >>")}},
        {"through a form",
         {patternObject("/BBox [0 0 5 5]", "/F Do", "/Resources << /XObject << /F 3 0 R >> >>"),
          streamObject("/Type /XObject /Subtype /Form /BBox [0 0 5 5] /Resources << /Pattern << /P 2 0 R >> >>",
                       paint)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Object 1 is an empty dictionary, so each case's first object is object 2.
        std::vector<std::string> objects = {"<< >>"};
        objects.insert(objects.end(), c.objects.begin(), c.objects.end());
        MemPdf pdf(objects);
        LogCapture log;
        const double start = threadSeconds();
        // Must finish within the hostile time limit, measured in thread time, rather than
        // recursing without end.
        Pdf_PatternR p = pdf.rm()->takePattern(pdf.file(), Gf_RefR(2, 0), "P");
        EXPECT_LT(threadSeconds() - start, hostileTimeLimit());
        ASSERT_TRUE(p);
        EXPECT_TRUE(log.contains("refers to itself while it loads"));
        EXPECT_TRUE(log.contains("Missing pattern resource"));
        EXPECT_EQ(pdf.rm()->loadingDepth(), 0u);
        // Down the chain of cells, the innermost fill has a pattern colour
        // without a pattern.
        Pdf_PatternR at = p;
        // Follows the last fill's pattern at most three levels down. No level may hand back p
        // itself, and the chain must end in a fill whose pattern colour has no pattern.
        for (int level = 0; level < 3 && at; ++level) {
            std::vector<Gf_PathNode*> paths;
            collectPaths(at->cell->root, paths);
            ASSERT_FALSE(paths.empty());
            EXPECT_EQ(paths.back()->fillColor()->kind, Pdf_Material::MaterialPattern);
            at = paths.back()->fillColor()->pattern;
            if (at) {
                EXPECT_NE(at.get(), p.get());
            }
        }
        EXPECT_FALSE(at);
    }
}

TEST_F(PatternTest, InflatingCellContentIsRefusedWithinTheBudget)
{
    // 1,764 bytes that inflate through two FlateDecode filters to 10^9 zeros.
    std::FILE* f = std::fopen(DOCSEAL_SOURCE_DIR "/tests/shading/data/zeros_1e9.flate2", "rb");
    ASSERT_NE(f, nullptr);
    std::string bomb;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bomb.append(buf, n);
    std::fclose(f);
    // The limit is global, so it is saved here and restored at the end. At 16 MiB, inflation is
    // cut off long before 10^9 bytes.
    const int64_t saved = streams::imageByteLimit();
    streams::setImageByteLimit(int64_t(16) << 20);
    MemPdf pdf({"<< >>", streamObject("/PatternType 1 /PaintType 1 /BBox [0 0 1 1] /Resources << >> "
                                      "/Filter [/FlateDecode /FlateDecode]",
                                      bomb)});
    const double start = threadSeconds();
    // The refused cell gives a null handle rather than an exception, and nothing is left in byRef.
    EXPECT_FALSE(pdf.rm()->takePattern(pdf.file(), Gf_RefR(2, 0), "P0"));
    EXPECT_LT(threadSeconds() - start, hostileTimeLimit());
    EXPECT_EQ(pdf.rm()->byRef.count({2, 0}), 0u);
    streams::setImageByteLimit(saved);
}

}  // namespace
