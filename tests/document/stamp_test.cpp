// Watermark stamps without fonts: the placement of an XObject stamp (anchor,
// rotation, rotated pages, tiles, background), the names it takes, the
// optional-content group and the graphics-state dictionary it writes, and
// the anchor table.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "content/compose.h"
#include "document/doc_test_util.h"
#include "document/pdf_stamp.h"

namespace {

struct OnePage {
    TempDir dir;
    std::unique_ptr<Pdf_Document> doc;
    Pdf_Page* page = nullptr;
    Pdf_File* file = nullptr;
};

// Page 3 with pageDict; object 4 is a form XObject with /BBox [0 0 100 50].
std::unique_ptr<OnePage> onePage(const std::string& pageDict)
{
    auto p = std::make_unique<OnePage>();
    std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R " + pageDict + " >>",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 100 50] /Length 0 >>\nstream\n\nendstream",
        "<< /Length 5 >>\nstream\n0 0 m\nendstream"};
    p->doc = openObjects(p->dir, "stamp.pdf", objects);
    EXPECT_EQ(errorText(p->doc->loadPageList()), "");
    p->page = p->doc->loadPage();
    p->file = p->doc->getFile();
    return p;
}

// The decoded streams of /Contents, each followed by "|".
std::string contentsText(Pdf_File* file, Gf_ObjectR contents)
{
    std::string text;
    Gf_ArrayR array = file->resolve(contents).asArray();
    for (const Gf_ObjectR& r : array.items()) {
        std::vector<unsigned char> data;
        file->loadStream(r.asRef(), data);
        text.append(data.begin(), data.end());
        text += '|';
    }
    return text;
}

// The six numbers of every "cm" in text.
std::vector<std::vector<double>> matrices(const std::string& text)
{
    std::vector<std::vector<double>> out;
    std::regex re("([-0-9.]+) ([-0-9.]+) ([-0-9.]+) ([-0-9.]+) ([-0-9.]+) ([-0-9.]+) cm");
    for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) {
        std::vector<double> m;
        for (int i = 1; i <= 6; ++i) m.push_back(std::stod((*it)[i]));
        out.push_back(m);
    }
    return out;
}

WatermarkTextStyle imageStyle(int anchor, double x, double y)
{
    WatermarkTextStyle s;
    s.fontSize = 12;
    s.anchor = anchor;
    s.x = x;
    s.y = y;
    return s;
}

TEST(StampAnchor, TableOfCodes)
{
    struct Row {
        int code;
        double cx, cy;
    } rows[] = {
        {0, 10 + 50, 20 + 10}, {7, 60, 30},        {1, 10 + 306, 20 + 396}, {2, 60, 20 + 792 - 10},
        {3, 316, 802},        {4, 10 + 612 - 50, 802}, {5, 60, 416}, {6, 572, 416},
        {8, 316, 30},          {9, 572, 30},       {10, 306, 396},          {11, 10, 20},
        {-1, 10, 20},
    };
    for (const Row& r : rows) {
        double cx = 0, cy = 0, angle = -1;
        pdf_StampAnchorPoint(r.code, 10, 20, 612, 792, 100, 20, cx, cy, angle);
        EXPECT_DOUBLE_EQ(cx, r.cx) << r.code;
        EXPECT_DOUBLE_EQ(cy, r.cy) << r.code;
        if (r.code == 10)
            EXPECT_NEAR(angle, std::atan(792.0 / 612.0) * 180 / M_PI, 1e-9);
        else
            EXPECT_EQ(angle, -1) << r.code;
    }
}

// The placement of a box (0, -12, 100, 1.2): a top-centre stamp touching the
// top of the page, a bottom-left one at an offset, the page centre, and a
// rotated box whose turned extent decides the anchor point.
TEST(StampPlacement, AnchorsOnAnUnrotatedPage)
{
    struct Row {
        int anchor;
        double x, y, rotation;
        double centreX, centreY;  // where the box's centre must land
    } rows[] = {
        {3, 0, 0, 0, 306, 785.4},
        {0, 42, 761, 0, 92, 767.6},
        {10, 500, 500, 0, 306, 396},
        {0, 42, 761, 45, 0, 0},  // centre computed below from the rotated box
    };
    for (const Row& r : rows) {
        auto p = onePage("");
        Pdf_PageStamper stamper(p->page);
        stamper.placeStamp(r.x, r.y, Gf_Rect(0, -12, 100, 1.2), r.rotation, 0.5, 1, 1, r.anchor, "Im0", "Prop0",
                           true, false, 0, 0);
        auto ms = matrices(contentsText(p->file, p->page->getDict().getItem("Contents")));
        ASSERT_EQ(ms.size(), 1u);
        const auto& m = ms[0];
        // The box's centre (50, -5.4) through the matrix.
        double cx = 50 * m[0] + -5.4 * m[2] + m[4], cy = 50 * m[1] + -5.4 * m[3] + m[5];
        double wantX = r.centreX, wantY = r.centreY;
        if (r.rotation == 45) {
            // The rotated box's width and height decide the anchor point.
            double c = std::cos(M_PI / 4), s = std::sin(M_PI / 4);
            double xs[] = {0 * c - -12 * s, 100 * c - -12 * s, 0 * c - 1.2 * s, 100 * c - 1.2 * s};
            double ys[] = {0 * s + -12 * c, 100 * s + -12 * c, 0 * s + 1.2 * c, 100 * s + 1.2 * c};
            double w = *std::max_element(xs, xs + 4) - *std::min_element(xs, xs + 4);
            double h = *std::max_element(ys, ys + 4) - *std::min_element(ys, ys + 4);
            wantX = 42 + w / 2;
            wantY = 761 + h / 2;
            EXPECT_NEAR(m[0], c, 1e-6);
            EXPECT_NEAR(m[1], s, 1e-6);
        }
        EXPECT_NEAR(cx, wantX, 1e-4) << r.anchor;
        EXPECT_NEAR(cy, wantY, 1e-4) << r.anchor;
    }
    // The top-centre stamp to the digit.
    auto p = onePage("");
    Pdf_PageStamper stamper(p->page);
    stamper.placeStamp(0, 0, Gf_Rect(0, -12, 100, 1.2), 0, 1, 1, 1, 3, "Im0", "Prop0", true, false, 0, 0);
    std::string text = contentsText(p->file, p->page->getDict().getItem("Contents"));
    EXPECT_NE(text.find("/OC /Prop0 BDC q\n 1 0 0 1 256 790.8 cm\n /GS0 gs\n /Im0 Do \n Q EMC\n"), std::string::npos)
        << text;
}

TEST(StampPlacement, RotatedPageTurnsTheStampUpright)
{
    auto p = onePage("/Rotate 90");
    Pdf_PageStamper stamper(p->page);
    double w = 0, h = 0;
    stamper.getRotatedPageSize(w, h);
    EXPECT_EQ(w, 792);
    EXPECT_EQ(h, 612);
    // Anchor 2 (top left as seen) becomes 7 (bottom left) in page space.
    stamper.placeStamp(0, 0, Gf_Rect(0, -12, 100, 1.2), 0, 1, 1, 1, 2, "Im0", "", true, false, 0, 0);
    auto ms = matrices(contentsText(p->file, p->page->getDict().getItem("Contents")));
    ASSERT_EQ(ms.size(), 1u);
    const auto& m = ms[0];
    // Rotated by 90 degrees: [0 1 -1 0 e f].
    EXPECT_NEAR(m[0], 0, 1e-6);
    EXPECT_NEAR(m[1], 1, 1e-6);
    EXPECT_NEAR(m[2], -1, 1e-6);
    EXPECT_NEAR(m[3], 0, 1e-6);
    // The box's upper-left corner (0, 1.2) reaches the page's lower-left
    // region, which the reader sees at the top left.
    double x = 0 * m[0] + 1.2 * m[2] + m[4], y = 0 * m[1] + 1.2 * m[3] + m[5];
    EXPECT_NEAR(x, 0, 1e-5);
    EXPECT_NEAR(y, 0, 1e-5);
}

TEST(StampPlacement, BackgroundAndTiles)
{
    auto p = onePage("");
    Pdf_PageStamper stamper(p->page);
    stamper.placeStamp(0, 0, Gf_Rect(0, -12, 100, 1.2), 0, 1, 1, 1, 0, "Im0", "", false, false, 0, 0);
    std::string text = contentsText(p->file, p->page->getDict().getItem("Contents"));
    EXPECT_EQ(text.find("q\n "), 0u) << text;
    EXPECT_EQ(text.find("q |"), std::string::npos) << text;  // no wrapping
    EXPECT_NE(text.find("|0 0 m|"), std::string::npos);

    // Steps 200 x 400 on 612 x 792: columns 0..3, rows 0..2.
    auto t = onePage("");
    Pdf_PageStamper tiles(t->page);
    tiles.placeStamp(0, 0, Gf_Rect(0, -12, 100, 1.2), 0, 1, 1, 1, 0, "Im0", "", true, false, 200, 400);
    auto ms = matrices(contentsText(t->file, t->page->getDict().getItem("Contents")));
    ASSERT_EQ(ms.size(), 12u);
    EXPECT_NEAR(ms[3][4] - ms[0][4], 600, 1e-6);
    EXPECT_NEAR(ms[4][5] - ms[0][5], -400, 1e-6);

    // A step of 0 in one direction: no tile at all.
    auto z = onePage("");
    Pdf_PageStamper none(z->page);
    none.placeStamp(0, 0, Gf_Rect(0, -12, 100, 1.2), 0, 1, 1, 1, 0, "Im0", "", true, false, 200, 0);
    EXPECT_EQ(z->page->getDict().getItem("Contents").asRef().getNum(), 5);
}

TEST(Stamp, ImageStampsTakeFreshNamesAndGroups)
{
    auto p = onePage("/Resources << >>");
    Pdf_PageStamper stamper(p->page);
    WatermarkTextStyle style = imageStyle(0, 42, 761);
    style.opacity = 0.25;
    style.ocgPrint = false;
    EXPECT_EQ(stamper.addTextStamp(style, Gf_RefR(4, 0)).asRef().getNum(), 4);
    EXPECT_EQ(stamper.addTextStamp(style, Gf_RefR(4, 0)).asRef().getNum(), 4);
    Gf_DictR res = p->page->getDict().getItem("Resources").asDict();
    for (const char* cat : {"XObject", "ExtGState", "Properties"}) {
        Gf_DictR d = p->file->resolve(res.getItem(cat)).asDict();
        ASSERT_TRUE(d) << cat;
        EXPECT_EQ(d.size(), 2) << cat;
    }
    std::string text = contentsText(p->file, p->page->getDict().getItem("Contents"));
    EXPECT_NE(text.find("/OC /Prop1 BDC"), std::string::npos);
    EXPECT_NE(text.find("/GS1 gs"), std::string::npos);
    EXPECT_NE(text.find("/Im1 Do"), std::string::npos);

    Gf_DictR gs = p->file->resolve(res.getItem("ExtGState").asDict().getItem("GS0")).asDict();
    EXPECT_DOUBLE_EQ(gs.getItem("ca").toReal(), 0.25);
    EXPECT_DOUBLE_EQ(gs.getItem("CA").toReal(), 0.25);
    Gf_DictR ocg = p->file->resolve(res.getItem("Properties").asDict().getItem("Prop0")).asDict();
    EXPECT_EQ(ocg.getItem("Name").asString().toUString(), u"Watermark");
    Gf_DictR usage = ocg.getItem("Usage").asDict();
    EXPECT_STREQ(usage.getItem("View").asDict().getItem("ViewState").asName().toName(), "ON");
    EXPECT_STREQ(usage.getItem("Print").asDict().getItem("PrintState").asName().toName(), "OFF");

    // The saved document passes qpdf.
    std::string out = p->dir.file("out.pdf");
    ASSERT_EQ(errorText(p->doc->saveW(widen(out))), "");
    int status = -1;
    std::string log = runCommand("qpdf --check " + shellQuote(out) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << log;
}

TEST(Stamp, ImageWithoutBBoxThrows)
{
    auto p = onePage("");
    Pdf_PageStamper stamper(p->page);
    EXPECT_THROW(stamper.addTextStamp(imageStyle(0, 0, 0), Gf_RefR(5, 0)), PdfException);
}

} // namespace
