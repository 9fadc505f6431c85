// The renderer's own rules: display trees built in the test (groups, clips,
// paint order, colour kinds), pages whose pixels show one rule each (soft
// masks over the clip, blend modes around images, DeviceN beside DeviceCMYK),
// and hostile pages that must render bounded and clean.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "content/display_tree.h"
#include "content/time_limit.h"
#include "renderer/render_fixture.h"
#include "support/log_capture.h"

using namespace render_test;

namespace {

// Deleter for PixmapHold: the renderer's pixmap is released through gf_DropPixmap when a test
// ends, even when an ASSERT returns early.
struct PixmapDrop {
    void operator()(Gf_Pixmap* p) const { gf_DropPixmap(p); }
};
using PixmapHold = std::unique_ptr<Gf_Pixmap, PixmapDrop>;

// Builds a closed four-corner path running (x0,y0), (x1,y0), (x1,y1), (x0,y1). The caller owns the
// new node until it is pushed into a group, which renderTree then deletes with its root.
Gf_PathNode* rectPath(double x0, double y0, double x1, double y1)
{
    auto* p = new Gf_PathNode;
    p->moveTo(x0, y0);
    p->lineTo(x1, y0);
    p->lineTo(x1, y1);
    p->lineTo(x0, y1);
    p->closePath();
    p->onlyRect = false;
    return p;
}

// A DeviceRGB colour record.
Pdf_Material rgb(double r, double g, double b)
{
    setUpEngine();  // the shared colour spaces
    // Only the first three components are set; any others keep their defaults.
    Pdf_Material m;
    m.kind = Pdf_Material::MaterialColor;
    m.colorSpace = Pdf_ColorSpace::deviceRgb;
    m.components[0] = r;
    m.components[1] = g;
    m.components[2] = b;
    return m;
}

// Renders a tree (root takes ownership of the nodes) over (0, 0, w, h)
// with the identity matrix.
PixmapHold renderTree(Gf_GroupNode* root, int w, int h)
{
    // The engine must be set up before a renderer is made or the shared colour space is read.
    setUpEngine();
    Gf_DisplayList list;
    list.root = root;
    Gf_Pixmap* out = nullptr;
    {
        // The renderer lives in its own scope, so it is destroyed before the tree it rendered is
        // deleted below. The numeric arguments are passed as they stand.
        Gf_Renderer r(Pdf_ColorSpace::deviceRgb, 0, 524288, 0);
        r.runDisplayList(&out, &list, Gf_Matrix(), Gf_IRect(0, 0, w, h));
    }
    // list.root is cleared after the delete so the list no longer points at freed nodes when it
    // goes out of scope.
    delete root;
    list.root = nullptr;
    // Ownership of the produced pixmap passes to the caller; the tests check it for null before
    // reading it.
    return PixmapHold(out);
}

// The assertions treat sample 0 as alpha and samples 1 to 3 as red, green and blue. For example, a
// red fill gives [0] = 255 and [1] = 255, a blue fill gives [3] = 255, and a green stroke gives
// [2] = 255.
const unsigned char* at(const Gf_Pixmap* p, int x, int y) { return p->pixel(x, y); }

// With nothing to draw, the result still covers the whole requested area, with four samples per
// pixel, all zero, so every pixel is fully transparent.
TEST(Renderer, EmptyListGivesTransparentPixmapOfTheArea)
{
    PixmapHold p = renderTree(new Gf_GroupNode, 100, 50);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->w, 100);
    EXPECT_EQ(p->h, 50);
    EXPECT_EQ(p->n, 4);
    for (size_t i = 0; i < p->byteCount(); ++i) ASSERT_EQ(p->samples[i], 0) << i;
}

TEST(Renderer, GroupHoldingOnlyAClipDrawsNothingAndLeavesTheClip)
{
    // The 5x5 clip sits alone inside an inner group, so its effect must end with that group. The
    // later fill at (30, 30), well outside the clip, is then painted at full alpha.
    auto* root = new Gf_GroupNode;
    auto* inner = new Gf_GroupNode;
    Gf_PathNode* clip = rectPath(0, 0, 5, 5);
    clip->setPaintKind(Gf_PathNode::PaintNone);
    clip->clip = true;
    inner->push(clip);
    root->push(inner);
    Gf_PathNode* fill = rectPath(0, 0, 40, 40);
    fill->setPaintKind(Gf_PathNode::PaintFill);
    fill->setFillColor(rgb(1, 0, 0));
    root->push(fill);
    PixmapHold p = renderTree(root, 40, 40);
    EXPECT_EQ(at(p.get(), 30, 30)[0], 255);  // the fill reaches beyond the clip's box
    EXPECT_EQ(at(p.get(), 30, 30)[1], 255);
}

TEST(Renderer, PathThatClipsAndPaintsIsPaintedFirst)
{
    // q 10 10 20 20 re W f Q: a group whose only child clips and fills.
    auto* root = new Gf_GroupNode;
    auto* group = new Gf_GroupNode;
    // This node both clips and fills, so the fill has to happen before its own clip takes effect,
    // or the clip would still let the inside show but the order would be lost for strokes.
    Gf_PathNode* p1 = rectPath(10, 10, 30, 30);
    p1->setPaintKind(Gf_PathNode::PaintFill);
    p1->clip = true;
    p1->setFillColor(rgb(0, 0, 1));
    group->push(p1);
    root->push(group);
    // 5 5 30 30 re W S with a 6-unit line: both halves of the line show.
    Gf_PathNode* p2 = rectPath(45, 5, 75, 35);
    p2->setPaintKind(Gf_PathNode::PaintStroke);
    p2->clip = true;
    p2->editLineStyle().width = 6;
    // The path is stroke-only, so this black fill must not show. The check at column 47, inside
    // the box, expects green, not black.
    p2->setFillColor(rgb(0, 0, 0));
    p2->setStrokeColor(rgb(0, 1, 0));
    root->push(p2);
    PixmapHold p = renderTree(root, 80, 40);
    EXPECT_EQ(at(p.get(), 20, 20)[0], 255);
    EXPECT_EQ(at(p.get(), 20, 20)[3], 255);  // blue
    EXPECT_EQ(at(p.get(), 43, 20)[0], 255);  // outer half of the stroke
    EXPECT_EQ(at(p.get(), 43, 20)[2], 255);
    EXPECT_EQ(at(p.get(), 47, 20)[2], 255);  // inner half
}

TEST(Renderer, MaskColourRecordIsNeitherFilledNorStroked)
{
    auto* root = new Gf_GroupNode;
    // No fill colour is set, so the path keeps its default record. Every sample staying 0 shows
    // that neither the fill nor the red stroke is drawn.
    Gf_PathNode* path = rectPath(5, 5, 35, 35);
    path->setPaintKind(Gf_PathNode::PaintFillStroke);
    path->editLineStyle().width = 4;
    path->setStrokeColor(rgb(1, 0, 0));  // the fill record decides
    root->push(path);
    PixmapHold p = renderTree(root, 40, 40);
    for (size_t i = 0; i < p->byteCount(); ++i) ASSERT_EQ(p->samples[i], 0);
}

TEST(Renderer, NonRectangularClipMasksLaterPaint)
{
    auto* root = new Gf_GroupNode;
    // The clip is the triangle (0,0), (40,0), (0,40). It is pushed straight onto the root, so it
    // stays in force for the fill that follows. (5,5) lies inside because 5 + 5 < 40. (35,35) lies
    // outside because 70 > 40, so its alpha stays 0.
    auto* clip = new Gf_PathNode;
    clip->moveTo(0, 0);
    clip->lineTo(40, 0);
    clip->lineTo(0, 40);
    clip->closePath();
    clip->onlyRect = false;
    clip->setPaintKind(Gf_PathNode::PaintNone);
    clip->clip = true;
    root->push(clip);
    Gf_PathNode* fill = rectPath(0, 0, 40, 40);
    fill->setPaintKind(Gf_PathNode::PaintFill);
    fill->setFillColor(rgb(1, 1, 0));
    root->push(fill);
    PixmapHold p = renderTree(root, 40, 40);
    EXPECT_EQ(at(p.get(), 5, 5)[0], 255);
    EXPECT_EQ(at(p.get(), 35, 35)[0], 0);
}

// ---- pages

page_render::PageRenderResult renderContent(const std::string& content, const std::string& resources = "",
                                            const std::vector<std::string>& extra = {},
                                            const std::string& mediaBox = "0 0 200 200", double dpi = 72)
{
    // Builds the page in a temporary directory and renders it before the directory goes out of
    // scope. At the default 72 dpi, a 200 by 200 media box gives 200 by 200 pixels. Device y runs
    // down, so page point (5, 5) is read at (5, 195).
    test_support::TempDir dir("renderer");
    const std::string pdf = dir.file("page.pdf");
    test_support::writeFile(pdf, onePage(content, resources, extra, mediaBox));
    return renderFile(pdf, dpi);
}

// Reads the flattened RGB image: three bytes per pixel, row after row, with no alpha.
const unsigned char* rgbAt(const RgbImage& im, int x, int y) { return &im.rgb[(size_t(y) * im.width + x) * 3]; }

TEST(RendererPages, SoftMaskCoversTheWholeClipNotJustItsGroup)
{
    // The alpha mask's group paints a small square; a fill over the whole
    // page afterwards shows only inside it. A mask whose group paints
    // nothing hides everything.
    const std::string form = stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency >>",
                                    "0 g 80 80 40 40 re f");
    // The mask group paints a 40-unit square from 80 to 120. The red page fill keeps green at 0
    // only there, and the white page shows everywhere else.
    auto r = renderContent("q /SM gs 1 0 0 rg 0 0 200 200 re f Q",
                           "/ExtGState << /SM << /SMask << /S /Alpha /G 5 0 R >> >> >>", {form});
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(rgbAt(r.image, 100, 100)[1], 0);    // red inside
    EXPECT_EQ(rgbAt(r.image, 10, 10)[1], 255);    // white outside the group's box
    EXPECT_EQ(rgbAt(r.image, 150, 150)[1], 255);

    const std::string empty =
        stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency >>", "");
    // The mask's group is empty, so the red fill is hidden everywhere. The blue square painted
    // after Q, at page (0..10, 0..10), must show normally once the graphics state is restored.
    r = renderContent("q /SM gs 1 0 0 rg 0 0 200 200 re f Q 0 0 1 rg 0 0 10 10 re f",
                      "/ExtGState << /SM << /SMask << /S /Alpha /G 5 0 R >> >> >>", {empty});
    EXPECT_EQ(rgbAt(r.image, 100, 100)[1], 255);  // masked out
    EXPECT_EQ(rgbAt(r.image, 5, 195)[2], 255);    // after Q the mask is gone
    EXPECT_EQ(rgbAt(r.image, 5, 195)[0], 0);
}

TEST(RendererPages, LuminosityMaskOutsideItsGroupUsesTheBackdrop)
{
    const std::string form = stream(
        "/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency /CS /DeviceGray >>",
        "1 g 80 80 40 40 re f");
    // Backdrop 1 (white): everything stays visible; backdrop 0: only the square.
    auto white = renderContent("/SM gs 0 0 1 rg 0 0 200 200 re f",
                               "/ExtGState << /SM << /SMask << /S /Luminosity /G 5 0 R /BC [1] >> >> >>", {form});
    // With /BC [1], the area outside the white square has luminosity 1, so the blue fill shows
    // there as well: red 0, blue 255.
    EXPECT_EQ(rgbAt(white.image, 10, 10)[0], 0);
    EXPECT_EQ(rgbAt(white.image, 10, 10)[2], 255);
    // With no /BC, the test expects a black backdrop. The area outside the square is then masked
    // to the white page (red 255), while the square itself lets blue through (red 0).
    auto black = renderContent("/SM gs 0 0 1 rg 0 0 200 200 re f",
                               "/ExtGState << /SM << /SMask << /S /Luminosity /G 5 0 R >> >> >>", {form});
    EXPECT_EQ(rgbAt(black.image, 10, 10)[0], 255);
    EXPECT_EQ(rgbAt(black.image, 100, 100)[0], 0);
}

TEST(RendererPages, BlendModeImageLeavesItsSurroundingsAlone)
{
    // 12 bytes give 2 x 2 pixels with three components each, every sample 0x80.
    const std::string image = stream(
        "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8",
        std::string(12, '\x80'));
    for (const char* mode : {"Difference", "Screen", "Multiply", "Exclusion"}) {
        SCOPED_TRACE(mode);
        // The background 0.2 0.6 0.4 becomes 51, 153, 102 in 8 bits (0.2 x 255 = 51). The image
        // covers 75 to 125. Under each blend mode, pixels outside it must keep the background
        // within 1, while pixels inside must change.
        auto r = renderContent("0.2 0.6 0.4 rg 0 0 200 200 re f /BM gs q 50 0 0 50 75 75 cm /Im Do Q",
                               std::string("/XObject << /Im 5 0 R >> /ExtGState << /BM << /BM /") + mode + " >> >>",
                               {image});
        ASSERT_TRUE(r.error.empty()) << r.error;
        const unsigned char* outside = rgbAt(r.image, 20, 20);
        EXPECT_NEAR(outside[0], 51, 1);
        EXPECT_NEAR(outside[1], 153, 1);
        EXPECT_NEAR(outside[2], 102, 1);
        const unsigned char* inside = rgbAt(r.image, 100, 100);
        EXPECT_FALSE(inside[0] == outside[0] && inside[1] == outside[1] && inside[2] == outside[2]);
    }
}

TEST(RendererPages, RectangleClipsAlongTheSameEdgeCoverItOnce)
{
    // The left edge at x = 10.5 cuts column 10 in half; clipping to the same
    // box again (as a transparency group's box does over its content's own
    // box clip) must leave that column as one clip leaves it.
    const std::string once = "q 10.5 10 60 60 re W n 0 g 0 0 200 200 re f Q";
    const std::string twice = "q 10.5 10 60 60 re W n 10.5 10 60 60 re W n 0 g 0 0 200 200 re f Q";
    const std::string group = stream("/Type /XObject /Subtype /Form /BBox [10.5 10 70.5 70] /Group << /S "
                                     "/Transparency >>",
                                     "0 g 0 0 200 200 re f");
    // The three pages reach the same edge in three ways: one clip, the same clip twice, and a
    // transparency group whose box matches the clip.
    auto a = renderContent(once);
    auto b = renderContent(twice);
    auto c = renderContent("/Fm Do", "/XObject << /Fm 5 0 R >>", {group});
    ASSERT_TRUE(a.error.empty() && b.error.empty() && c.error.empty());
    // Column 10 is half covered, so its red sample must lie strictly between full black and white.
    // The other two renderings must give that exact value. Column 40 is fully inside the box and
    // column 5 fully outside it.
    const int edge = rgbAt(a.image, 10, 150)[0];
    EXPECT_GT(edge, 60);
    EXPECT_LT(edge, 200);
    EXPECT_EQ(rgbAt(b.image, 10, 150)[0], edge);
    EXPECT_EQ(rgbAt(c.image, 10, 150)[0], edge);
    EXPECT_EQ(rgbAt(c.image, 40, 150)[0], 0);
    EXPECT_EQ(rgbAt(c.image, 5, 150)[0], 255);
}

TEST(RendererPages, TransparencyGroupOfAShadingIsMadeOverTheShadingsBox)
{
    // The group's only content paints a shading clipped to /BBox
    // [50 60 90 100], around the form's own box: its offscreen pixmap covers
    // the shading's box in device space (y down on a page 200 high), not
    // the whole page.
    setUpEngine();
    test_support::TempDir dir("renderer");
    const std::string pdf = dir.file("page.pdf");
    // The form's box [55 65 85 95] lies inside the shading's box [50 60 90 100]. The expected
    // device box follows from the shading's box, not from the form's.
    const std::string form = stream("/Type /XObject /Subtype /Form /BBox [55 65 85 95] /Group << /S /Transparency >> "
                                    "/Resources << /Shading << /Sh 6 0 R >> >>",
                                    "/Sh sh");
    const std::string shading = "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 200 0] /BBox [50 60 90 100] "
                                "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>";
    test_support::writeFile(pdf, onePage("/Fm Do", "/XObject << /Fm 5 0 R >>", {form, shading}));
    Pdf_Document doc;
    // loadW returns null on success, as do loadPageList and loadPageContentsPrivate below.
    ASSERT_EQ(doc.loadW(gf_Utf8ToUString(pdf), ""), nullptr);
    ASSERT_EQ(doc.loadPageList(), nullptr);
    Pdf_File* file = doc.getFile();
    // Takes a zero-based page index, while renderPage and renderFile take page numbers from 1.
    Gf_DictR page = page_render::inheritedPageDict(doc, 0);
    Gf_DisplayList* list = nullptr;
    ASSERT_EQ(loadPageContentsPrivate(file, &list, file->resourceManager,
                                      file->resolve(page.getItem("Resources")).asDict(), page.getItem("Contents"),
                                      false),
              nullptr);
    // The display list is dropped through gf_DropDisplayList on every exit, including failed
    // assertions below.
    std::unique_ptr<Gf_DisplayList, void (*)(Gf_DisplayList*)> held(list, gf_DropDisplayList);
    Gf_DisplayNode* group = nullptr;
    // A depth-first walk through container nodes finds the form's XObject node. The page holds
    // only one, so the order of the walk does not matter.
    std::vector<Gf_DisplayNode*> stack(list->root->children.begin(), list->root->children.end());
    while (!stack.empty() && !group) {
        Gf_DisplayNode* node = stack.back();
        stack.pop_back();
        if (node->type == Gf_DisplayNode::NodeXObject) group = node;
        else if (node->isContainer())
            for (Gf_DisplayNode* child : static_cast<Gf_ContainerNode*>(node)->children) stack.push_back(child);
    }
    ASSERT_NE(group, nullptr);

    Gf_Renderer r(Pdf_ColorSpace::deviceRgb, 0, 524288, 0);
    // A 200 by 200 target and its area as the clip give nodeDeviceBounds a page to intersect with.
    PixmapHold target(new Gf_Pixmap(Gf_IRect(0, 0, 200, 200), 4, 0));
    r.dest = target.get();
    r.clipRect = target->area();
    // The matrix flips y on a page 200 high. The shading's box gives x from 50 to 90 and y from
    // 200 - 100 = 100 to 200 - 60 = 140.
    const Gf_IRect box = r.nodeDeviceBounds(group, Gf_Matrix(1, 0, 0, -1, 0, 200));
    // Cleared because target is declared after the renderer and is destroyed first, so the
    // renderer must not keep a pointer to it.
    r.dest = nullptr;
    EXPECT_EQ(box.x0, 50);
    EXPECT_EQ(box.y0, 100);
    EXPECT_EQ(box.x1, 90);
    EXPECT_EQ(box.y1, 140);
}

TEST(RendererPages, DeviceNLeavesTheSharedCmykAlone)
{
    // The plain CMYK fill is rendered before and after the DeviceN page. The two images must match
    // byte for byte.
    const std::string cmyk = "0.1 0.7 0.2 0.05 k 0 0 200 200 re f";
    auto before = renderContent(cmyk);
    int order[4];
    // Snapshot of the shared DeviceCMYK channel order. The DeviceN space lists its colourants in
    // reverse CMYK order and must not reorder the shared space.
    for (int i = 0; i < 4; ++i) order[i] = Pdf_ColorSpace::deviceCmyk.get()->channelOrder[i];
    auto deviceN = renderContent("/CS0 cs 0.5 0.5 0.5 0.5 scn 0 0 200 200 re f",
                                 "/ColorSpace << /CS0 [/DeviceN [/Black /Yellow /Magenta /Cyan] /DeviceCMYK 5 0 R] >>",
                                 {stream("/FunctionType 4 /Domain [0 1 0 1 0 1 0 1] /Range [0 1 0 1 0 1 0 1]",
                                         "{ }")});
    ASSERT_TRUE(deviceN.error.empty());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Pdf_ColorSpace::deviceCmyk.get()->channelOrder[i], order[i]);
    auto after = renderContent(cmyk);
    EXPECT_EQ(before.image.rgb, after.image.rgb);
}

TEST(RendererPages, PageSizeAndRotationFollowPdftoppm)
{
    ASSERT_TRUE(test_support::haveTool("pdftoppm"));
    test_support::TempDir dir("renderer-rotate");
    // Includes -90 beside the positive angles. The media box has an offset origin and fractional
    // size, so page size rounding and the origin shift must match pdftoppm.
    for (const char* rotate : {"0", "90", "180", "270", "-90"}) {
        SCOPED_TRACE(rotate);
        const std::string pdf = dir.file(std::string("r") + rotate + ".pdf");
        test_support::writeFile(pdf, onePage("1 0 0 rg 10 20 50 30 re f 0 0 1 rg 100 60 40 70 re f", "", {},
                                             "3.5 7 203.2 157.9", std::string("/Rotate ") + rotate));
        for (double dpi : {72.0, 100.0}) {
            auto mine = renderFile(pdf, dpi);
            ASSERT_TRUE(mine.error.empty()) << mine.error;
            RgbImage ref;
            ASSERT_TRUE(popplerRender(pdf, dpi, ref, dir.path()));
            Agreement a = compare(mine.image, ref);
            ASSERT_TRUE(a.sameSize);
            EXPECT_GE(a.psnr, 30);
            EXPECT_LE(a.badShare, 0.005);
        }
    }
}

// pagetool writes the page pixmap straight into its PPM a row at a time:
// the file holds the flattened page byte for byte, and pdftoppm draws the
// same page. An odd-sized turned page with translucent and anti-aliased
// paint shows a wrong stride, row order or flattening.
TEST(RendererPages, StreamedPpmHoldsTheFlattenedPage)
{
    ASSERT_TRUE(test_support::haveTool("pdftoppm"));
    test_support::TempDir dir("renderer-streamed-ppm");
    const std::string pdf = dir.file("page.pdf");
    test_support::writeFile(pdf, onePage("/GS gs 1 0 0 rg 10.3 20.7 50 30 re f 0 0 1 rg 40 35 m 150 60 l 90 140 l h f",
                                         "/ExtGState << /GS << /ca 0.6 >> >>", {}, "3.5 7 203.2 157.9",
                                         "/Rotate 90"));
    // The engine is set up once here because this test loads the document itself instead of going
    // through renderFile.
    setUpEngine();
    for (double dpi : {72.0, 150.0}) {
        SCOPED_TRACE(dpi);
        Pdf_Document doc;
        const UString wide = gf_Utf8ToUString(pdf);
        // As in renderFile, the document fails only when both the plain load and the repair fail.
        ASSERT_FALSE(doc.loadW(wide, "") && doc.repairW(wide, ""));
        ASSERT_FALSE(doc.loadPageList());
        // The flattened render is the byte-for-byte reference for the pixmap written out below.
        // pdftoppm then checks the same bytes against its own drawing.
        page_render::PageRenderResult flat = page_render::renderPage(doc, 1, dpi);
        ASSERT_TRUE(flat.error.empty()) << flat.error;
        page_render::PagePixmapResult page = page_render::renderPagePixmap(doc, 1, dpi);
        ASSERT_TRUE(page.error.empty()) << page.error;
        const std::string out = dir.file("page.ppm");
        ASSERT_TRUE(page_render::writePpm(out, page.pixmap.get()));
        RgbImage streamed;
        ASSERT_TRUE(page_render::readPpm(out, streamed));
        EXPECT_EQ(streamed.width, flat.image.width);
        EXPECT_EQ(streamed.height, flat.image.height);
        EXPECT_TRUE(streamed.rgb == flat.image.rgb);
        RgbImage ref;
        ASSERT_TRUE(popplerRender(pdf, dpi, ref, dir.path()));
        Agreement a = compare(streamed, ref);
        ASSERT_TRUE(a.sameSize) << streamed.width << "x" << streamed.height << " vs " << ref.width << "x"
                                << ref.height;
        EXPECT_GE(a.psnr, 30);
        EXPECT_LE(a.badShare, 0.005);
    }
}

// ---- hostile pages

class HostileRender : public ::testing::Test {
protected:
    page_render::PageRenderResult timed(const std::string& content, const std::string& resources = "",
                                        const std::vector<std::string>& extra = {},
                                        const std::string& mediaBox = "0 0 200 200")
    {
        // Thread time is measured around the render. The bound is EXPECT, not ASSERT, so the
        // result is still returned and checked by the caller.
        const double t0 = threadSeconds();
        auto r = renderContent(content, resources, extra, mediaBox);
        EXPECT_LT(threadSeconds() - t0, 4 * hostileTimeLimit());
        return r;
    }
};

TEST_F(HostileRender, HugePageIsRefusedBySize)
{
    // At 72 dpi, this media box would need 1e9 by 1e9 pixels. The render must stop with this exact
    // error instead.
    auto r = timed("0 0 1 rg 0 0 10 10 re f", "", {}, "0 0 1000000000 1000000000");
    EXPECT_EQ(r.error, "page too large to render");
}

TEST_F(HostileRender, SingularImageMatrixDrawsNothing)
{
    const std::string image = stream(
        "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x10\x20\x30\x40");
    // The matrices are all zero, huge, zero with a translation, and vanishingly small. The image
    // may draw nothing, but the render must end without error and in time.
    for (const char* cm : {"0 0 0 0 0 0 cm", "1e300 0 0 1e300 0 0 cm", "0 0 0 0 50 50 cm", "1e-300 0 0 1e-300 9 9 cm"}) {
        SCOPED_TRACE(cm);
        auto r = timed(std::string(cm) + " /Im Do", "/XObject << /Im 5 0 R >>", {image});
        EXPECT_TRUE(r.error.empty()) << r.error;
    }
}

TEST_F(HostileRender, ThousandNestedTransparencyGroups)
{
    // Form n draws form n + 1; every form is a transparency group at half
    // alpha. Nested renderers stop at their depth cap, the rest draw in place.
    std::vector<std::string> forms;
    // The forms take objects 5 to 1004. Form i names object 6 + i as /F, so object 5 draws 6, and
    // so on. The last form paints blue instead of calling another form.
    const int count = 1000;
    for (int i = 0; i < count; ++i) {
        const std::string next = i + 1 < count ? "/F Do" : "0 0 1 rg 0 0 200 200 re f";
        forms.push_back(stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency >> "
                               "/Resources << /XObject << /F " + std::to_string(6 + i) + " 0 R >> >>",
                               "1 0 0 rg 0 0 10 10 re f " + next));
    }
    LogCapture log;
    auto r = timed("/F Do", "/XObject << /F 5 0 R >>", forms);
    EXPECT_TRUE(r.error.empty()) << r.error;
    // The depth cap must be reached and reported in the log, while the page still renders without
    // an error.
    EXPECT_TRUE(log.contains("nested too deep"));
}

TEST_F(HostileRender, ThousandNestedSaves)
{
    std::string content;
    // Each level scales by 0.999 and clips to a 0.5-unit box. After 1000 levels the scale is about
    // 0.37, so the 1000 nested clips and restores must unwind within the time limit.
    for (int i = 0; i < 1000; ++i) content += "q 0.999 0 0 0.999 0.1 0.1 cm 0 0 0.5 0.5 re W n ";
    content += "1 0 0 rg 0 0 200 200 re f";
    for (int i = 0; i < 1000; ++i) content += " Q";
    auto r = timed(content);
    EXPECT_TRUE(r.error.empty()) << r.error;
}

TEST_F(HostileRender, GroupInsideAlphaSoftMask)
{
    // Object 5, the mask, draws object 6, a transparency group that paints black from 50 to 150.
    // The red fill must show only inside that square.
    const std::string mask = stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency >> "
                                    "/Resources << /XObject << /G 6 0 R >> >>",
                                    "/G Do");
    const std::string group = stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency >>",
                                     "0 g 50 50 100 100 re f");
    auto r = timed("/SM gs 1 0 0 rg 0 0 200 200 re f", "/ExtGState << /SM << /SMask << /S /Alpha /G 5 0 R >> >> >>",
                   {mask, group});
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(rgbAt(r.image, 100, 100)[1], 0);
    EXPECT_EQ(rgbAt(r.image, 20, 20)[1], 255);
}

TEST_F(HostileRender, SoftMasksNestedInSoftMasks)
{
    // Each mask group selects the next mask: the renderers stop at the depth cap.
    std::vector<std::string> forms;
    const int count = 60;
    // Form i selects a mask whose group is object 6 + i. The last form, object 64, paints without
    // selecting a mask, so its reference to object 65 is never followed.
    for (int i = 0; i < count; ++i) {
        const std::string body = i + 1 < count ? "/SM gs 0 g 0 0 200 200 re f" : "0 g 0 0 200 200 re f";
        forms.push_back(stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency >> "
                               "/Resources << /ExtGState << /SM << /SMask << /S /Luminosity /G " +
                                   std::to_string(6 + i) + " 0 R >> >> >> >>",
                               body));
    }
    auto r = timed("/SM gs 1 0 0 rg 0 0 200 200 re f", "/ExtGState << /SM << /SMask << /S /Alpha /G 5 0 R >> >> >>",
                   forms);
    EXPECT_TRUE(r.error.empty()) << r.error;
}

TEST_F(HostileRender, PatternWithHugeCell)
{
    // One cell of 1e6 units covers the whole page, so the page centre must be red.
    const std::string pattern = stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1000000 1000000] "
                                       "/XStep 1000000 /YStep 1000000 /Resources << >>",
                                       "1 0 0 rg 0 0 1000000 1000000 re f");
    auto r = timed("/Pattern cs /P scn 0 0 200 200 re f", "/Pattern << /P 5 0 R >>", {pattern});
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(rgbAt(r.image, 100, 100)[1], 0);  // red
}

TEST_F(HostileRender, PatternTinySteps)
{
    // Steps of 1e-9 would need an enormous number of cells across the page. The render must still
    // end within the time bound and without error.
    const std::string pattern = stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1e-9 1e-9] "
                                       "/XStep 1e-9 /YStep 1e-9 /Resources << >>",
                                       "1 0 0 rg 0 0 1 1 re f");
    auto r = timed("/Pattern cs /P scn 0 0 200 200 re f", "/Pattern << /P 5 0 R >>", {pattern});
    EXPECT_TRUE(r.error.empty()) << r.error;
}

TEST_F(HostileRender, PatternThatUsesItself)
{
    // The pattern's own resources name object 5, the pattern itself. Painting with it inside the
    // cell must end without error.
    const std::string pattern = stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] "
                                       "/XStep 20 /YStep 20 /Resources << /Pattern << /P 5 0 R >> >>",
                                       "/Pattern cs /P scn 0 0 10 10 re f");
    auto r = timed("/Pattern cs /P scn 0 0 200 200 re f", "/Pattern << /P 5 0 R >>", {pattern});
    EXPECT_TRUE(r.error.empty()) << r.error;
}

TEST_F(HostileRender, GroupInsideUncolouredPatternCell)
{
    // The uncoloured pattern's cell draws a group that sets no colour. The blue given with scn
    // must reach the group's 10-unit square inside each 20-unit cell.
    const std::string pattern = stream("/PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 20 20] "
                                       "/XStep 20 /YStep 20 /Resources << /XObject << /G 6 0 R >> >>",
                                       "/G Do");
    const std::string group = stream("/Type /XObject /Subtype /Form /BBox [0 0 20 20] /Group << /S /Transparency >>",
                                     "0 0 10 10 re f");
    auto r = timed("/CsP cs 0 0 1 /P scn 0 0 200 200 re f",
                   "/ColorSpace << /CsP [/Pattern /DeviceRGB] >> /Pattern << /P 5 0 R >>", {pattern, group});
    ASSERT_TRUE(r.error.empty()) << r.error;
    // Page (5, 5), read at device (5, 195), lies in the first cell's square. Page (15, 15) lies in
    // the same cell but outside the square, so it stays white.
    EXPECT_EQ(rgbAt(r.image, 5, 195)[2], 255);  // the cell's square, blue
    EXPECT_EQ(rgbAt(r.image, 5, 195)[0], 0);
    EXPECT_EQ(rgbAt(r.image, 15, 185)[0], 255);  // outside it, white
}

}  // namespace
