// The content writer and the inline-image writer: pages written back from
// their display trees render the same in pdftoppm as the originals, read
// back into the same tree, and inline images come back with the same
// samples and decode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/ustring.h"
#include "content/cs_interpreter.h"
#include "content/text_node.h"
#include "content/writer.h"
#include "document/pdf_doc.h"
#include "document/pdfpage.h"
#include "file/file.h"
#include "resources/colour/colorspace.h"
#include "resources/fonts/font.h"
#include "resources/fonts/font_engine.h"
#include "resources/image.h"
#include "resources/properties.h"
#include "resources/xobject.h"
#include "streams/stream.h"
#include "support/pdf_builder.h"
#include "support/test_util.h"

namespace {

// Builds the text of a stream object. /Length is the byte count of data, so binary samples with
// zero bytes are counted correctly. For data "abc" and no dict this gives "<< /Length 3
// >>\nstream\nabc\nendstream"; the newline before endstream is not part of the count. Any dict
// text is placed after the length and before the closing ">>".
std::string streamObject(const std::string& data, const std::string& dict = "")
{
    return "<< /Length " + std::to_string(data.size()) + " " + dict + " >>\nstream\n" + data + "\nendstream";
}

// A 200 x 200 one-page file: content as object 4, extra objects from 5.
std::string onePage(const std::string& content, const std::string& resources, const std::vector<std::string>& extra,
                    const std::string& catalogExtra = "")
{
    // The order here sets the object numbers the test cases rely on: catalog 1, page tree 2, page
    // 3, content 4. Each entry of extra follows from 5, so a case's "5 0 R" or "6 0 R" names its
    // first or second extra object.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources " + resources + " /Contents 4 0 R >>",
        streamObject(content)};
    objects.insert(objects.end(), extra.begin(), extra.end());
    // The trailer names object 1 as the root, matching the catalog placed first above.
    return test_support::classicPdf(objects, "/Root 1 0 R");
}

// Pixels are 3 bytes each, rows top to bottom; an empty rgb with zero size means the read failed.
struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

Image readPpm(const std::string& path)
{
    Image image;
    std::string bytes = test_support::readFile(path);
    int maxValue = 0, used = 0;
    // %n is not counted by sscanf, so a well-formed header gives exactly 3. It stores in used the
    // offset just past the max value.
    if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &image.width, &image.height, &maxValue, &used) != 3) return image;
    // One whitespace byte separates the header from the samples. For "P6\n2 2\n255\n", used is 10
    // and at is 11, and the 12 sample bytes must end by byte 23.
    size_t at = size_t(used) + 1;
    size_t size = size_t(image.width) * size_t(image.height) * 3;
    // A short file gives an empty image, not a partial one, so psnr and allWhite treat it as a
    // failed render.
    if (bytes.size() < at + size) return Image();
    image.rgb.assign(bytes.begin() + long(at), bytes.begin() + long(at + size));
    return image;
}

// At 72 dpi one pixel is one point, so the 200 x 200 media box renders as 200 x 200. -f 1 -l 1
// limits pdftoppm to the first page. -singlefile makes it write prefix.ppm with no page number,
// which is the name read back.
Image render(const std::string& pdf, const std::string& prefix)
{
    int status = test_support::run("pdftoppm -r 72 -f 1 -l 1 -singlefile " + test_support::shellQuote(pdf) + " " +
                                   test_support::shellQuote(prefix));
    // This is EXPECT and not ASSERT, so a failed run still reads whatever file exists. That yields
    // an empty image and a psnr of -1.
    EXPECT_EQ(status, 0) << pdf;
    return readPpm(prefix + ".ppm");
}

// Peak signal-to-noise ratio in decibels over every colour byte of the two images.
double psnr(const Image& a, const Image& b)
{
    // -1 for different sizes or an empty render fails any threshold check, so a broken render is
    // never taken as a match.
    if (a.width != b.width || a.height != b.height || a.rgb.empty()) return -1;
    double sum = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) {
        double d = double(a.rgb[i]) - double(b.rgb[i]);
        sum += d * d;
    }
    // Identical images have no error, and infinity passes any threshold.
    if (sum == 0) return INFINITY;
    double mse = sum / double(a.rgb.size());
    // With a mean squared error of 2 the result is 10 log10(65025 / 2), about 45.1 dB. The 45 dB
    // threshold used below therefore allows a mean squared error of about 2.06 per byte.
    return 10 * std::log10(255.0 * 255.0 / mse);
}

bool allWhite(const Image& image)
{
    for (unsigned char c : image.rgb)
        if (c != 255) return false;
    // An empty image counts as not white, so a failed render never passes as blank.
    return !image.rgb.empty();
}

// Loads a file's first page and interprets it; the document stays open.
struct LoadedPage {
    // If loading fails at any step, page stays null and root() returns null. Callers check root()
    // and not the error.
    explicit LoadedPage(const std::string& path)
    {
        doc = std::make_unique<Pdf_Document>();
        UString wide = gf_Utf8ToUString(path);
        // The || stops at the first step that returns an error, so the page list is read only
        // after the file loaded.
        if (doc->loadW(wide, "") || doc->loadPageList()) return;
        page = doc->loadPage();
        // The result of interpreting the page is kept in error. A page that loads but fails here
        // can still have a partial display list.
        if (page) error = page->loadContents(false);
    }
    // Null when there is no page or no display list, which is how every caller detects a failed
    // load.
    Gf_GroupNode* root() const
    {
        return page && page->getDisplayList() ? page->getDisplayList()->root : nullptr;
    }
    std::unique_ptr<Pdf_Document> doc;
    Pdf_Page* page = nullptr;
    Gf_Error* error = nullptr;
};

// The page road of `pagetool rewrite`: interpret, mark modified, save (the
// save writes the tree back). Returns the new content text.
std::string rewrite(const std::string& in, const std::string& out)
{
    LoadedPage loaded(in);
    EXPECT_TRUE(loaded.root()) << in;
    // An empty result makes the caller's search for the expected piece fail as well.
    if (!loaded.root()) return std::string();
    std::string text;
    // The text is produced from the tree before the save, on its own. It is what the caller
    // checks, while the save below writes the file that gets rendered.
    pdf_WriteContentStream(text, loaded.page->getDisplayList());
    // Without the modified flag the save would not write the tree back, and the output file would
    // carry the original content unchanged.
    loaded.page->setModified(true);
    EXPECT_EQ(loaded.doc->saveW(gf_Utf8ToUString(out)), nullptr);
    // A save that wrote the page back is expected to clear the flag. A flag still set would show
    // the page was skipped.
    EXPECT_FALSE(loaded.page->isModified());
    return text;
}

// ---- tree comparison ----

bool near(double a, double b)
{
    // The tolerance is absolute and not relative. A value like 1234567.5 must therefore come back
    // with all its digits, not rounded to six significant figures.
    return std::fabs(a - b) <= 1e-4;
}

void expectSameMaterial(const Pdf_Material& a, const Pdf_Material& b, const std::string& where)
{
    // ASSERT_* inside a helper only returns from the helper, so the calling test carries on with
    // its other checks.
    EXPECT_EQ(a.kind, b.kind) << where;
    // The two trees come from two files, so spaces are compared by kind.
    ASSERT_EQ(a.colorSpace.get() != nullptr, b.colorSpace.get() != nullptr) << where;
    if (a.colorSpace) {
        // The spaces are separate objects loaded from two files, so their names are compared as C
        // strings by content.
        EXPECT_STREQ(a.colorSpace.get()->name, b.colorSpace.get()->name) << where;
        EXPECT_EQ(a.colorSpace.get()->componentCount, b.colorSpace.get()->componentCount) << where;
    }
    // The count is capped at PDF_MAX_COLOR_COMPONENTS so the loop stays inside the components
    // array. It is zero when there is no colour space.
    int n = a.colorSpace ? std::min(a.colorSpace.get()->componentCount, PDF_MAX_COLOR_COMPONENTS) : 0;
    for (int i = 0; i < n; ++i) EXPECT_TRUE(near(a.components[i], b.components[i])) << where << " component " << i;
    EXPECT_EQ(a.patternName, b.patternName) << where;
}

void expectSameLineStyle(const Pdf_StrokeState& a, const Pdf_StrokeState& b, const std::string& where)
{
    EXPECT_TRUE(near(a.width, b.width)) << where;
    EXPECT_EQ(a.cap, b.cap) << where;
    EXPECT_EQ(a.join, b.join) << where;
    EXPECT_TRUE(near(a.miterLimit, b.miterLimit)) << where;
    EXPECT_EQ(a.dashCount, b.dashCount) << where;
    // Both bounds are needed: dashCount can exceed the array size, and the loop must stop at the
    // shorter of the two.
    for (int i = 0; i < a.dashCount && i < Pdf_StrokeState::kMaxDashes; ++i)
        EXPECT_TRUE(near(a.dashes[i], b.dashes[i])) << where;
}

void expectSameImage(const Pdf_Image* a, const Pdf_Image* b, const std::string& where)
{
    // Both images must exist, because every later line dereferences them.
    ASSERT_TRUE(a && b) << where;
    EXPECT_EQ(a->width, b->width) << where;
    EXPECT_EQ(a->height, b->height) << where;
    EXPECT_EQ(a->bitsPerComponent, b->bitsPerComponent) << where;
    EXPECT_EQ(a->imageMask, b->imageMask) << where;
    EXPECT_EQ(a->components, b->components) << where;
    EXPECT_EQ(a->colorSpace.get() != nullptr, b->colorSpace.get() != nullptr) << where;
    EXPECT_EQ(a->indexedSpace.get() != nullptr, b->indexedSpace.get() != nullptr) << where;
    // Whether the samples were inline is compared, so an image XObject written back as an inline
    // image would fail here.
    EXPECT_EQ(a->inlineData, b->inlineData) << where;
    // The decode array holds a pair per component: 6 entries for RGB, 2 for grey. The max with 1
    // makes sure the first pair is still compared when components is 0.
    for (int i = 0; i < 2 * std::max(a->components, 1); ++i) EXPECT_EQ(a->decode[i], b->decode[i]) << where << " " << i;
}

// Font, size, text state, matrix, colours and every entry: codes, kinds and
// positions within 1e-4.
void expectSameRun(const Gf_TextString* a, const Gf_TextString* b, const std::string& where)
{
    const Pdf_TextState& s = a->textState;
    const Pdf_TextState& t = b->textState;
    EXPECT_EQ(s.fontName, t.fontName) << where;
    // Fonts come from two files, so only their presence, kind and base font are compared.
    ASSERT_EQ(s.font.get() != nullptr, t.font.get() != nullptr) << where;
    if (s.font) {
        EXPECT_EQ(s.font.get()->kind, t.font.get()->kind) << where;
        EXPECT_EQ(s.font.get()->baseFont, t.font.get()->baseFont) << where;
    }
    EXPECT_TRUE(near(s.fontSize, t.fontSize)) << where;
    EXPECT_TRUE(near(s.charSpacing, t.charSpacing)) << where;
    EXPECT_TRUE(near(s.wordSpacing, t.wordSpacing)) << where;
    EXPECT_TRUE(near(s.horizontalScale, t.horizontalScale)) << where;
    EXPECT_TRUE(near(s.rise, t.rise)) << where;
    EXPECT_EQ(s.renderMode, t.renderMode) << where;
    EXPECT_EQ(a->addsToClip(), b->addsToClip()) << where;
    EXPECT_EQ(a->invisible(), b->invisible()) << where;
    const Gf_Matrix& m = a->textMatrix;
    const Gf_Matrix& n = b->textMatrix;
    EXPECT_TRUE(near(m.a, n.a) && near(m.b, n.b) && near(m.c, n.c) && near(m.d, n.d) && near(m.e, n.e) &&
                near(m.f, n.f))
        << where;
    expectSameMaterial(a->fillMaterial, b->fillMaterial, where + " fill");
    expectSameMaterial(a->strokeMaterial, b->strokeMaterial, where + " stroke");
    // Modes 1, 2, 5 and 6 (1 and 2 modulo 4) stroke the glyphs, so only they need equal line
    // styles. Other modes leave the stroke state unused.
    if (s.renderMode % 4 == 1 || s.renderMode % 4 == 2) expectSameLineStyle(a->strokeState, b->strokeState, where);
    // The counts must agree first, because the loop below stops as soon as either cursor runs out.
    ASSERT_EQ(a->glyphs.size(), b->glyphs.size()) << where;
    Gf_TextCursor onA(*a), onB(*b);
    Gf_TextGlyph g, h;
    double gx, gy, hx, hy;
    // Both cursors advance in step and give each entry together with its computed position.
    // Positions are compared as well as codes, so spacing, kerning or matrix changes that move a
    // glyph are caught.
    for (size_t i = 0; onA.next(&g, &gx, &gy) && onB.next(&h, &hx, &hy); ++i) {
        EXPECT_EQ(g.kind, h.kind) << where << " entry " << i;
        EXPECT_EQ(g.code, h.code) << where << " entry " << i;
        EXPECT_TRUE(near(g.adjustment, h.adjustment)) << where << " entry " << i;
        EXPECT_TRUE(near(gx, hx) && near(gy, hy)) << where << " entry " << i << ": " << gx << "," << gy << " vs "
                                                  << hx << "," << hy;
    }
}

// Children of a and b agree node by node (kinds, matrices, paths within
// 1e-4, colours, line styles, images, resource names), subtrees included.
void expectSameChildren(const Gf_ContainerNode* a, const Gf_ContainerNode* b, const std::string& where)
{
    // With unequal child counts an index comparison would be meaningless, so this helper stops.
    ASSERT_EQ(a->children.size(), b->children.size()) << where;
    for (size_t i = 0; i < a->children.size(); ++i) {
        const Gf_DisplayNode* x = a->children[i];
        const Gf_DisplayNode* y = b->children[i];
        std::string here = where + "/" + std::to_string(i);
        // A type mismatch leaves this helper at once. Later siblings are then not compared, and
        // the casts below are only made on matching types.
        ASSERT_EQ(x->type, y->type) << here;
        EXPECT_EQ(x->owner.get() != nullptr, y->owner.get() != nullptr) << here;
        EXPECT_EQ(x->owner.name(), y->owner.name()) << here;
        switch (x->type) {
        case Gf_DisplayNode::NodeGroup:
            // Groups recurse, so the "where" path grows as "/0/2/1" and points at the differing
            // node.
            expectSameChildren(static_cast<const Gf_ContainerNode*>(x), static_cast<const Gf_ContainerNode*>(y),
                               here);
            break;
        case Gf_DisplayNode::NodeTransform: {
            const Gf_Matrix& m = static_cast<const Gf_TransformNode*>(x)->matrix;
            const Gf_Matrix& n = static_cast<const Gf_TransformNode*>(y)->matrix;
            EXPECT_TRUE(near(m.a, n.a) && near(m.b, n.b) && near(m.c, n.c) && near(m.d, n.d) && near(m.e, n.e) &&
                        near(m.f, n.f))
                << here;
            break;
        }
        case Gf_DisplayNode::NodeGState:
            EXPECT_EQ(static_cast<const Gf_GStateNode*>(x)->name, static_cast<const Gf_GStateNode*>(y)->name) << here;
            break;
        case Gf_DisplayNode::NodeXObject: {
            auto* p = static_cast<const Gf_XObjectNode*>(x);
            auto* q = static_cast<const Gf_XObjectNode*>(y);
            EXPECT_EQ(p->name, q->name) << here;
            EXPECT_EQ(p->xobject.get() != nullptr, q->xobject.get() != nullptr) << here;
            expectSameMaterial(p->fillColor, q->fillColor, here + " fill");
            break;
        }
        case Gf_DisplayNode::NodeShade:
            EXPECT_EQ(static_cast<const Gf_ShadeNode*>(x)->name, static_cast<const Gf_ShadeNode*>(y)->name) << here;
            break;
        case Gf_DisplayNode::NodeImage: {
            auto* p = static_cast<const Gf_ImageNode*>(x);
            auto* q = static_cast<const Gf_ImageNode*>(y);
            expectSameImage(p->image.get(), q->image.get(), here);
            // A stencil mask is painted with the current fill colour, so its colour matters. An
            // ordinary image carries its own colours.
            if (p->image && p->image.get()->isMask()) expectSameMaterial(p->fillColor, q->fillColor, here + " fill");
            break;
        }
        case Gf_DisplayNode::NodePath: {
            auto* p = static_cast<const Gf_PathNode*>(x);
            auto* q = static_cast<const Gf_PathNode*>(y);
            EXPECT_EQ(p->paint, q->paint) << here;
            EXPECT_EQ(p->clip, q->clip) << here;
            EXPECT_EQ(p->clipEvenOdd, q->clipEvenOdd) << here;
            // The elements are copied into vectors so they can be sized and indexed side by side.
            const std::vector<Gf_PathElement> pe(p->elements.begin(), p->elements.end());
            const std::vector<Gf_PathElement> qe(q->elements.begin(), q->elements.end());
            ASSERT_EQ(pe.size(), qe.size()) << here;
            for (size_t k = 0; k < pe.size(); ++k) {
                EXPECT_EQ(pe[k].command, qe[k].command) << here;
                EXPECT_TRUE(near(pe[k].x, qe[k].x) && near(pe[k].y, qe[k].y)) << here << " element " << k;
            }
            // The line style matters only when the path is stroked, either as part of its paint or
            // as PaintStroke.
            if (p->stroke || p->paint == Gf_PathNode::PaintStroke)
                expectSameLineStyle(p->lineStyle(), q->lineStyle(), here);
            // A path with PaintNone only clips, so its colours are not compared.
            if (p->paint != Gf_PathNode::PaintNone) {
                expectSameMaterial(p->fillColor(), q->fillColor(), here + " fill");
                expectSameMaterial(p->strokeColor(), q->strokeColor(), here + " stroke");
            }
            break;
        }
        case Gf_DisplayNode::NodeTextGroup: {
            auto* p = static_cast<const Gf_TextGroupNode*>(x);
            auto* q = static_cast<const Gf_TextGroupNode*>(y);
            ASSERT_EQ(p->children.size(), q->children.size()) << here;
            for (size_t k = 0; k < p->children.size(); ++k)
                expectSameRun(p->children[k], q->children[k], here + " run " + std::to_string(k));
            break;
        }
        // Any other node type is checked only for its type and owner, above.
        default: break;
        }
    }
}

class ContentWriter : public ::testing::Test {
protected:
    // Runs once before the suite's first test. Every page load below depends on the interpreter,
    // font engine and resources set up here.
    static void SetUpTestSuite()
    {
        pdf_InstallContentInterpreter();
        initEngine();  // FreeType and the built-in faces
        pdf_InitContentResources();
    }
};

// Used as object 5 by the text cases and as object 6 by one writer case.
const char kHelvetica[] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
// Tiling pattern dictionaries with a 10 by 10 cell, coloured (PaintType 1) and uncoloured
// (PaintType 2). They are given to streamObject as the pattern's stream dictionary text.
const char kTile[] = "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
                     "/Resources << >>";
const char kUncolouredTile[] = "<< /PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 10 10] /XStep 10 "
                               "/YStep 10 /Resources << >>";

struct WriterCase {
    const char* label;
    std::string content;
    std::string resources;
    std::vector<std::string> extra;
    std::string catalogExtra;
    // A substring the writer's output must contain. It shows that the case's feature went through
    // the writer and was not lost.
    const char* written;  // a piece the written text must hold
    // Set when the original must render all white, as with hidden optional content. The written
    // page must then also be exactly white.
    bool blank;           // the page shows nothing
};

std::vector<WriterCase> writerCases()
{
    // Two bytes for the 8 x 2 one-bit images below: the first row has four 0 bits then four 1
    // bits, and the second row the reverse.
    std::string bits("\x0F\xF0", 2);
    // Each expected piece pins a transition: a solid "[] 0 d" after a dash, "1 w" after an
    // ExtGState that set the width to 12, and "2 scn" for the second indexed fill. In "one layer
    // under two names" the form uses /B and the page uses /A for the same OCG, which is off. So
    // both fills stay hidden and the page is blank.
    return {
        {"dash then solid", "6 w [12 6] 0 d 20 40 m 180 40 l S [] 0 d 20 120 m 180 120 l S", "<< >>", {}, "",
         "[] 0 d", false},
        {"one-element dash", "6 w [9] 0 d 20 100 m 180 100 l S", "<< >>", {}, "", "[9] 0 d", false},
        {"even-odd clip",
         "20 20 160 160 re 60 60 80 80 re W* n 0 0 1 rg 0 0 200 200 re f", "<< >>", {}, "", "W* \n", false},
        {"stroke pattern after a named space",
         "12 w /CS0 CS 1 0 0 SCN 20 30 m 180 30 l S /Pattern CS /P1 SCN 20 150 m 180 150 l S",
         "<< /ColorSpace << /CS0 [/CalRGB << /WhitePoint [0.9505 1 1.089] >>] >> /Pattern << /P1 5 0 R >> >>",
         {streamObject("1 0 0 rg 0 0 5 5 re f", kTile + std::string(""))}, "", "/Pattern CS /P1 SCN", false},
        {"uncoloured pattern", "/PCS cs 0 0.5 1 /P2 scn 20 20 160 160 re f",
         "<< /ColorSpace << /PCS [/Pattern /DeviceRGB] >> /Pattern << /P2 5 0 R >> >>",
         {streamObject("0 0 5 5 re f", kUncolouredTile + std::string(""))}, "", "/PCS cs 0 0.5 1 /P2 scn", false},
        {"indexed", "/I0 cs 1 sc 20 20 80 160 re f 2 sc 100 20 80 160 re f",
         "<< /ColorSpace << /I0 [/Indexed /DeviceRGB 2 <FF0000 00FF00 0000FF>] >> >>", {}, "", "/I0 cs 2 scn",
         false},
        {"lab", "/L0 cs 50 60 -40 sc 20 20 160 160 re f",
         "<< /ColorSpace << /L0 [/Lab << /WhitePoint [0.9505 1 1.089] /Range [-100 100 -100 100] >>] >> >>", {},
         "", "/L0 cs 50 60 -40 scn", false},
        {"large translation", "q 1 0 0 1 1234567.5 0 cm 1 0 0 1 -1234517.5 0 cm 0 0 1 rg 0 0 50 50 re f Q",
         "<< >>", {}, "", "1234567.5 0 cm", false},
        {"name with a blank", "/A#20B gs 1 0 0 rg 20 20 160 160 re f",
         "<< /ExtGState << /A#20B << /ca 0.5 /CA 0.5 >> >> >>", {}, "", "/A#20B gs", false},
        {"inline image with decode 1 0",
         "q 160 0 0 160 20 20 cm BI /W 8 /H 2 /BPC 1 /CS /G /D [1 0] ID\n" + bits + "\nEI Q", "<< >>", {}, "",
         "BI", false},
        {"inline mask with decode 1 0",
         "0 0 1 rg q 160 0 0 160 20 20 cm BI /W 8 /H 2 /IM true /D [1 0] ID\n" + bits + "\nEI Q", "<< >>", {}, "",
         "/IM true", false},
        {"inline mask", "1 0 0 rg q 160 0 0 160 20 20 cm BI /W 8 /H 2 /IM true ID\n" + bits + "\nEI Q", "<< >>", {},
         "", "/IM true", false},
        {"optional content that is off", "/OC /oc1 BDC 1 0 0 rg 20 20 160 160 re f EMC",
         "<< /Properties << /oc1 5 0 R >> >>", {"<< /Type /OCG /Name (Hidden) >>"},
         "/OCProperties << /OCGs [5 0 R] /D << /OFF [5 0 R] >> >>", "/OC /oc1 BDC", true},
        {"graphics state sets the width", "/GS0 gs 1 w 20 100 m 180 100 l S",
         "<< /ExtGState << /GS0 << /LW 12 >> >> >>", {}, "", "1 w", false},
        {"one layer under two names",
         "/Fm0 Do /OC /A BDC 1 0 0 rg 20 20 160 160 re f EMC",
         "<< /XObject << /Fm0 6 0 R >> /Properties << /A 5 0 R >> >>",
         {"<< /Type /OCG /Name (Hidden) >>",
          streamObject("/OC /B BDC 0 1 0 rg 0 0 50 50 re f EMC",
                       "/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << /Properties << /B 5 0 R >> "
                       ">>")},
         "/OCProperties << /OCGs [5 0 R] /D << /OFF [5 0 R] >> >>", "/OC /A BDC", true},
        {"inline properties inside a hidden layer",
         "/OC /oc1 BDC /OC << /Type /OCMD >> BDC 1 0 0 rg 20 20 160 160 re f EMC /Span << /MCID 0 >> BDC "
         "BT /F1 30 Tf 20 100 Td (Gone) Tj ET EMC EMC",
         "<< /Properties << /oc1 5 0 R >> /Font << /F1 6 0 R >> >>",
         {"<< /Type /OCG /Name (Hidden) >>", kHelvetica},
         "/OCProperties << /OCGs [5 0 R] /D << /OFF [5 0 R] >> >>", "/OC /oc1 BDC", true},
    };
}

// Text: every case draws with Helvetica (F1) or an embedded DejaVu Sans as
// a Type0 font with Identity-H (F2).
std::vector<WriterCase> textCases()
{
    // F1, F2 and F3 are objects 5, 6 and 8, following the order of fonts below. Object 7 is the
    // embedded font file that both Type0 fonts point at.
    const std::string resources = "<< /Font << /F1 5 0 R /F2 6 0 R /F3 8 0 R >> >>";
    const std::string ttf = test_support::readFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    // The order fixes the object numbers used in resources: Helvetica, the Identity-H font, the
    // font file stream, then the Shift-JIS font.
    const std::vector<std::string> fonts = {
        kHelvetica,
        "<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H /DescendantFonts [ << /Type "
        "/Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDSystemInfo << /Registry (Adobe) /Ordering "
        "(Identity) /Supplement 0 >> /FontDescriptor << /Type /FontDescriptor /FontName /DejaVuSans /Flags 4 "
        "/FontBBox [-1021 -463 1793 1232] /ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 "
        "/FontFile2 7 0 R >> /CIDToGIDMap /Identity /DW 1000 /W [36 [684 686 698 770]] >> ] >>",
        streamObject(ttf, "/Length1 " + std::to_string(ttf.size())),
        // One- and two-byte codes (Shift-JIS) over the same face.
        "<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /90ms-RKSJ-H /DescendantFonts [ << /Type "
        "/Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) "
        "/Supplement 2 >> /FontDescriptor << /Type /FontDescriptor /FontName /DejaVuSans /Flags 4 /FontBBox [-1021 "
        "-463 1793 1232] /ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 7 0 R >> "
        "/CIDToGIDMap /Identity /DW 600 >> ] >>"};
    // Every text case shares the same resources and font objects and has no catalog additions. It
    // draws something unless blank is passed.
    auto text = [&](const char* label, const std::string& content, const char* written, bool blank = false) {
        return WriterCase{label, content, resources, fonts, "", written, blank};
    };
    return {
        text("simple font, two runs", "BT /F1 24 Tf 20 100 Td (Hello) Tj ( World) Tj ET", "<48656C6C6F>] TJ"),
        text("Type0 font with Identity-H", "BT /F2 30 Tf 20 100 Td <0024002500260027> Tj ET",
             "<0024002500260027>] TJ"),
        text("one- and two-byte codes", "BT /F3 30 Tf 20 100 Td <41824F8260> Tj ET", "<41><824F><8260>]"),
        text("TJ with kerning", "BT /F1 30 Tf 20 100 Td [(A) -250 (V) 120 (AV)] TJ ET", "[<41>-250 <56>120 <4156>]"),
        text("word spacing", "BT /F1 20 Tf 12 Tw 20 100 Td (A B  C) Tj 0 -30 Td [(D E) 300 ( F)] TJ ET",
             "<412042202043>]"),
        text("scale, spacing and rise", "BT /F1 20 Tf 150 Tz 3 Tc 6 Ts 10 100 Td (Hello) Tj ET", "150 Tz"),
        text("stroked and invisible text",
             "BT /F1 40 Tf 1 Tr 2 w 1 0 0 RG 20 120 Td (Out) Tj 3 Tr 0 -60 Td (None) Tj 2 Tr 0 0 1 rg (Both) Tj ET",
             "3 Tr"),
        text("text clip",
             "BT /F1 50 Tf 5 Tr 2 w 1 0 0 RG 10 120 Td (Ab) Tj 7 Tr 0 -80 Td (Cd) Tj ET 0 0 1 rg 0 0 100 200 re f",
             "7 Tr"),
        text("text clip without glyphs", "BT /F1 50 Tf 7 Tr ET 0 0 1 rg 0 0 200 200 re f", "BT"),
        text("large text matrix",
             "q 1 0 0 1 -1234517.5 0 cm BT /F1 30 Tf 1 0 0 1 1234567.5 100 Tm (Far) Tj ET Q", "1234567.5 100 Tm"),
        text("delimiters and high bytes", "BT /F1 30 Tf 20 100 Td (\\(\\)\\\\\\351\\374x) Tj ET", "<28295CE9FC78>"),
        text("negative size and a skewed matrix", "BT /F1 -30 Tf 1 0.3 -0.2 1 150 120 Tm (Turn) Tj ET", "-30 Tf"),
    };
}

std::vector<WriterCase> allCases()
{
    std::vector<WriterCase> all = writerCases();
    // The temporary from textCases() lives for the whole loop, so its elements can be moved from.
    for (WriterCase& c : textCases()) all.push_back(std::move(c));
    return all;
}

}  // namespace

// Each case is written back and rendered by pdftoppm beside the original:
// the two agree at 45 dB or more, and what the text holds shows the case
// was exercised.
TEST_F(ContentWriter, WrittenPagesRenderLikeTheOriginals)
{
    // A missing pdftoppm fails the test rather than skipping it.
    ASSERT_TRUE(test_support::haveTool("pdftoppm"));
    test_support::TempDir dir("content-writer");
    // Each case gets its own numbered input and output files, so one case cannot read another's
    // render.
    int n = 0;
    for (const WriterCase& c : allCases()) {
        SCOPED_TRACE(c.label);
        std::string in = dir.file("in" + std::to_string(n) + ".pdf");
        std::string out = dir.file("out" + std::to_string(n) + ".pdf");
        ++n;
        // The original is written from the case's pieces; the rewrite then produces the output
        // file and the written text.
        test_support::writeFile(in, onePage(c.content, c.resources, c.extra, c.catalogExtra));
        std::string text = rewrite(in, out);
        EXPECT_NE(text.find(c.written), std::string::npos) << text;
        // The prefix gives renders named like "in0.pdf.r.ppm", kept apart from the PDFs in the
        // same directory.
        Image before = render(in, in + ".r");
        Image after = render(out, out + ".r");
        // This checks the input itself. A case meant to be blank must really hide something, and
        // other cases must draw something.
        EXPECT_EQ(allWhite(before), c.blank);
        EXPECT_GE(psnr(before, after), 45.0) << text;
        // 45 dB still allows small differences, so blank cases also require the written page to be
        // exactly white.
        if (c.blank) {
            EXPECT_TRUE(allWhite(after)) << text;
        }
    }
}

// Interpreting the written page gives the original tree under the group
// the writer adds.
TEST_F(ContentWriter, WrittenStreamsReadBackAsTheSameTree)
{
    test_support::TempDir dir("content-writer-tree");
    int n = 0;
    for (const WriterCase& c : allCases()) {
        SCOPED_TRACE(c.label);
        std::string in = dir.file("in" + std::to_string(n) + ".pdf");
        std::string out = dir.file("out" + std::to_string(n) + ".pdf");
        ++n;
        test_support::writeFile(in, onePage(c.content, c.resources, c.extra, c.catalogExtra));
        // Only the output file matters here; the returned text was checked by the rendering test.
        rewrite(in, out);
        LoadedPage original(in), written(out);
        ASSERT_TRUE(original.root() && written.root());
        // The writer wraps the whole page in a single group. The original root's children are
        // compared with that group's children.
        ASSERT_EQ(written.root()->children.size(), 1u);
        ASSERT_EQ(written.root()->children[0]->type, Gf_DisplayNode::NodeGroup);
        expectSameChildren(original.root(), static_cast<const Gf_ContainerNode*>(written.root()->children[0]), "");
    }
}

namespace {

// The first image node below node, depth first.
const Gf_ImageNode* findImage(const Gf_DisplayNode* node)
{
    // A null node or a non-container that is not an image gives null. Children are searched in
    // order, so the first image found depth first is returned.
    if (!node) return nullptr;
    if (node->type == Gf_DisplayNode::NodeImage) return static_cast<const Gf_ImageNode*>(node);
    if (!node->isContainer()) return nullptr;
    for (const Gf_DisplayNode* child : static_cast<const Gf_ContainerNode*>(node)->children)
        if (const Gf_ImageNode* found = findImage(child)) return found;
    return nullptr;
}

struct MemoryPage {
    // The stream reads from bytes.data(). bytes is declared before doc, so it is destroyed after
    // the document that reads it.
    explicit MemoryPage(const std::string& pdf) : bytes(pdf)
    {
        doc = std::make_unique<Pdf_Document>();
        // As in LoadedPage, a failed load leaves page null and root() null.
        if (doc->load(new streams::MemoryInputStream(bytes.data(), bytes.size()), "") || doc->loadPageList()) return;
        page = doc->loadPage();
        if (page) page->loadContents(false);
    }
    Gf_GroupNode* root() const { return page && page->getDisplayList() ? page->getDisplayList()->root : nullptr; }
    std::string bytes;
    std::unique_ptr<Pdf_Document> doc;
    Pdf_Page* page = nullptr;
};

}  // namespace

// write -> read back through the inline-image loader: the same samples and
// decode for grey, RGB, Indexed, a 1-bit image with Decode [1 0], and image
// masks with and without Decode [1 0].
TEST_F(ContentWriter, InlineImagesReadBackWithTheSameSamplesAndDecode)
{
    // An indexed space with hival 3, holding four RGB entries, named for the "indexed by name"
    // case.
    const std::string resources = "<< /ColorSpace << /Pal [/Indexed /DeviceRGB 3 <000000FF000000FF000000FF>] >> >>";
    // With 2 bits per sample, 0x1B is 00 01 10 11, indices 0 to 3 of /Pal, and 0x44 is indices 1,
    // 0, 1, 0. Long keys such as /Decode and /ImageMask come back abbreviated. For the mask with
    // Decode [1 0] the expected text has the samples inverted, 0F 3C to F0 C3, with no entry
    // between /IM true and ID.
    struct Case {
        const char* label;
        std::string dict;
        std::string data;
        const char* written;  // what the written dictionary holds
    } cases[] = {
        {"gray", "/W 3 /H 2 /BPC 8 /CS /G", std::string("\x00\x80\xFF\x10\x20\x30", 6), "/CS /G\n"},
        {"rgb", "/W 2 /H 1 /BPC 8 /CS /DeviceRGB", std::string("\xFF\x00\x00\x00\x00\xFF", 6), "/CS /DeviceRGB\n"},
        {"indexed by name", "/W 4 /H 1 /BPC 2 /CS /Pal", std::string("\x1B", 1), "/CS /Pal\n"},
        {"indexed array", "/W 4 /H 1 /BPC 2 /CS [/I /RGB 1 <FF000000FF00>]", std::string("\x44", 1),
         "/CS [/I/RGB 1<FF000000FF00>]\n"},
        {"gray with decode", "/W 3 /H 1 /BPC 8 /CS /G /Decode [1 0]", std::string("\x00\x40\xFF", 3), "/D [1 0]"},
        {"1-bit with decode 1 0", "/W 8 /H 1 /BPC 1 /CS /G /D [1 0]", std::string("\xA5", 1), "/BPC 1\n"},
        {"mask", "/W 8 /H 2 /IM true", std::string("\x0F\x3C", 2), "/IM true\nID\n\x0F\x3C"},
        {"mask with decode 1 0", "/W 8 /H 2 /IM true /D [1 0]", std::string("\x0F\x3C", 2), "/IM true\nID\n\xF0\xC3"},
        {"mask with bits", "/W 8 /H 1 /ImageMask true /BitsPerComponent 1", std::string("\x81", 1), "/BPC 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The image is scaled to 100 x 100 at (50, 50) inside q and Q, so the state change stays
        // local.
        MemoryPage original(onePage("q 100 0 0 100 50 50 cm BI " + c.dict + " ID\n" + c.data + "\nEI Q", resources,
                                    {}));
        const Gf_ImageNode* node = findImage(original.root());
        ASSERT_TRUE(node && node->image);
        std::string text;
        // Appends the BI ... ID ... EI text of the loaded image.
        node->image.get()->writeInlineImage(text);
        EXPECT_NE(text.find(c.written), std::string::npos) << text;
        // Q follows the written text directly, so this relies on the written image ending with
        // whitespace after EI.
        MemoryPage again(onePage("q 100 0 0 100 50 50 cm " + text + "Q", resources, {}));
        const Gf_ImageNode* back = findImage(again.root());
        ASSERT_TRUE(back && back->image) << text;
        // Width, height, depth, mask flag, components, spaces, inline flag and decode must survive
        // the round trip.
        expectSameImage(node->image.get(), back->image.get(), c.label);
    }
}

// Image XObjects are written by name; an image without inline samples is
// never written as an inline image.
TEST_F(ContentWriter, ImageXObjectsAreWrittenByName)
{
    // A 2 x 2 eight-bit grey image XObject as object 5, four sample bytes, drawn by name.
    MemoryPage page(onePage("q 100 0 0 100 50 50 cm /Im0 Do Q", "<< /XObject << /Im0 5 0 R >> >>",
                            {streamObject(std::string("\x10\x20\x30\x40", 4),
                                          "/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 "
                                          "/ColorSpace /DeviceGray")}));
    ASSERT_TRUE(page.root());
    std::string text;
    pdf_WriteContentStream(text, page.page->getDisplayList());
    EXPECT_NE(text.find("/Im0 Do"), std::string::npos) << text;
    // No inline image may appear anywhere in the page's text.
    EXPECT_EQ(text.find("BI"), std::string::npos) << text;
    const Gf_ImageNode* node = findImage(page.root());
    ASSERT_TRUE(node && node->image);
    std::string inlineText;
    // The image has no inline samples, so asking for its inline form throws PdfException rather
    // than writing an empty BI.
    EXPECT_THROW(node->image.get()->writeInlineImage(inlineText), PdfException);
    // The node alone (as a writer reaching it would) writes nothing.
    Pdf_WriteTracker tracker;
    std::string alone;
    // const_cast is needed because the writer takes a non-const node. This checks that an image
    // node alone produces no output.
    pdf_WriteDisplayNode(alone, &tracker, const_cast<Gf_ImageNode*>(node));
    EXPECT_EQ(alone, "");
}

// Numbers in fixed notation: no exponents, no "nan", small values keep their
// digits.
TEST(ContentWriterNumbers, FixedNotation)
{
    // The cases show the rules. -0.0, NaN and infinity all print as "0". 1/3 stops at six
    // decimals, "0.333333", while 1e-7 still keeps its one significant digit, "0.0000001". 1e21
    // prints all 22 digits, with no exponent.
    struct {
        double value;
        const char* text;
    } cases[] = {{1234567.5, "1234567.5"}, {1.0, "1"},         {-0.0, "0"},       {0.5, "0.5"},
                 {1e-7, "0.0000001"},      {1e21, "1000000000000000000000"},      {std::nan(""), "0"},
                 {INFINITY, "0"},          {-2.25, "-2.25"},  {1.0 / 3, "0.333333"}};
    for (const auto& c : cases) {
        std::string out;
        // Appends to the string, which is fresh for each case, so the whole output is compared.
        pdf_AppendFixedNumber(out, c.value);
        EXPECT_EQ(out, c.text) << c.value;
    }
}

// An empty tree is one group; a list without a root only the colour space.
TEST_F(ContentWriter, EmptyTrees)
{
    // A list with no root writes only the initial colour space selection.
    Gf_DisplayList empty;
    std::string text;
    pdf_WriteContentStream(text, &empty);
    EXPECT_EQ(text, "/DeviceRGB cs\n");
    // A list from gf_NewDisplayList has a root group, which the writer brackets with q and Q. It
    // is released with gf_DropDisplayList, unlike the stack list above.
    Gf_DisplayList* list = gf_NewDisplayList();
    text.clear();
    pdf_WriteContentStream(text, list);
    EXPECT_EQ(text, "/DeviceRGB cs\nq \nQ \n");
    gf_DropDisplayList(list);
}
