// Display-tree path nodes through the scan converter: fills and strokes into
// masks and pixmaps, with colours converted from the node's colour space.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "content/display_tree.h"
#include "render/scan_convert.h"
#include "render/scan_convert_node.h"
#include "resources/colour/colorspace.h"

namespace {

class PathNodeRaster : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Pdf_ColorSpace::initDeviceColorSpaces(); }

    static bool samePixels(const Gf_Pixmap& a, const Gf_Pixmap& b)
    {
        return a.byteCount() == b.byteCount() && std::memcmp(a.samples, b.samples, a.byteCount()) == 0;
    }
};

Gf_PathNode* squares(bool evenOdd)
{
    auto* p = new Gf_PathNode;
    p->setPaintKind(evenOdd ? Gf_PathNode::PaintEvenOddFill : Gf_PathNode::PaintFill);
    for (double o : {2.0, 6.0}) {
        p->moveTo(o, o);
        p->lineTo(o + 8, o);
        p->lineTo(o + 8, o + 8);
        p->lineTo(o, o + 8);
        p->closePath();
    }
    return p;
}

TEST_F(PathNodeRaster, FillsFollowTheNodesRule)
{
    for (bool eo : {false, true}) {
        std::unique_ptr<Gf_PathNode> p(squares(eo));
        Gf_Pixmap m(Gf_IRect(0, 0, 20, 20), 1, 0);
        gf_FillPathMask(&m, p.get(), m.area(), Gf_Matrix());
        EXPECT_EQ(*m.pixel(3, 3), 255);
        EXPECT_EQ(*m.pixel(7, 7), eo ? 0 : 255) << "overlap, even-odd " << eo;
        EXPECT_EQ(*m.pixel(12, 12), 255);
        EXPECT_EQ(*m.pixel(15, 15), 0);
        EXPECT_EQ(*m.pixel(17, 3), 0);
    }
    // Curves, a matrix and a box that cuts the path: the same bytes as the
    // element view of the same path; pixels outside the box stay untouched.
    Gf_PathNode c;
    c.moveTo(1, 1);
    c.curveTo(30, 0, 0, 30, 25, 25);
    c.lineTo(2, 20);
    c.closePath();
    const Gf_Matrix ctm(1.5, 0.2, -0.3, 1.2, 3.25, -1.5);
    const Gf_IRect box(4, 2, 30, 25);
    Gf_Pixmap a(Gf_IRect(0, 0, 40, 40), 1, 7), b(Gf_IRect(0, 0, 40, 40), 1, 7);
    gf_FillPathMask(&a, &c, box, ctm);
    gf_FillPathMask(&b, Gf_PathView::of(c.elements.building(), c.elements.size()), false, box, ctm);
    EXPECT_TRUE(samePixels(a, b));
    EXPECT_EQ(*a.pixel(3, 10), 7);
    EXPECT_EQ(*a.pixel(10, 30), 7);
}

// The stroke is limited to the node's bounds under ctm: for random
// polylines with miter joins, square caps and skewed matrices, that limit
// must never cut the stroke (the bytes equal a stroke over the whole mask).
TEST_F(PathNodeRaster, StrokeBoundsHoldTheWholeLine)
{
    std::mt19937 rng(20);
    std::uniform_real_distribution<double> u(10, 90), m(-0.4, 0.4);
    for (int t = 0; t < 40; ++t) {
        Gf_PathNode p;
        p.setPaintKind(t % 3 == 0 ? Gf_PathNode::PaintCloseStroke : Gf_PathNode::PaintStroke);
        p.moveTo(u(rng), u(rng));
        for (int k = 0; k < 5; ++k) p.lineTo(u(rng), u(rng));
        if (p.close) p.closePath();
        p.editLineStyle().width = 1 + t % 7;
        p.editLineStyle().cap = t % 3;
        p.editLineStyle().join = t % 4 == 3 ? 0 : t % 3;
        p.editLineStyle().miterLimit = t % 2 ? 10 : 3;
        const Gf_Matrix ctm(1 + m(rng), m(rng), m(rng), 1 + m(rng), 20, 20);
        Gf_Pixmap a(Gf_IRect(0, 0, 160, 160), 1, 0), b(Gf_IRect(0, 0, 160, 160), 1, 0);
        gf_StrokePathMask(&a, &p, a.area(), ctm);
        gf_StrokePathMask(&b, Gf_PathView::of(p.elements.building(), p.elements.size()), Gf_StrokeStyle::of(*p.lineStyle()), b.area(), ctm);
        ASSERT_TRUE(samePixels(a, b)) << "case " << t;
    }
}

// Straight strokes of a wide line over a white destination: the pixel in
// the middle of the line holds the colour converted into the target space,
// weighted by the stroke alpha and the coverage mask.
TEST_F(PathNodeRaster, StrokeColoursAreConvertedIntoTheTargetSpace)
{
    Gf_PathNode p;
    p.setPaintKind(Gf_PathNode::PaintStroke);
    p.moveTo(2, 10);
    p.lineTo(30, 10);
    p.editLineStyle().width = 8;
    const Pdf_ColorSpaceR rgb = Pdf_ColorSpace::deviceRgb;
    struct Case {
        Pdf_ColorSpaceR space;
        double c[4];
        double alpha;
        unsigned char expect[4];  // premultiplied: alpha, r, g, b
    };
    const Case cases[] = {
        {Pdf_ColorSpace::deviceRgb, {1, 0, 0}, 1.0, {255, 255, 0, 0}},
        {Pdf_ColorSpace::deviceGray, {0.25}, 1.0, {255, 64, 64, 64}},
        {Pdf_ColorSpace::deviceCmyk, {0, 0, 0, 0}, 1.0, {255, 255, 255, 255}},
        {Pdf_ColorSpace::deviceRgb, {0, 0, 1}, 0.5, {255, 127, 127, 255}},
    };
    for (const Case& k : cases) {
        Gf_Pixmap dst(Gf_IRect(0, 0, 32, 20), 4, 255);
        gf_StrokePath(&p, &dst, rgb, k.space, k.c, nullptr, Gf_Pixmap::BlendNormal, Gf_Matrix(), dst.area(), k.alpha);
        const unsigned char* px = dst.pixel(16, 10);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(px[i], k.expect[i], 1) << k.space->componentCount << " " << i;
        EXPECT_EQ(dst.pixel(16, 2)[1], 255);  // outside the line
    }
    // CMYK black through the CMYK conversion into RGB.
    const double k[4] = {0, 0, 0, 1};
    unsigned char want[3];
    Pdf_ColorSpace::deviceCmyk->convertColorToBytes(rgb, k, want);
    Gf_Pixmap dst(Gf_IRect(0, 0, 32, 20), 4, 255);
    gf_StrokePath(&p, &dst, rgb, Pdf_ColorSpace::deviceCmyk, k, nullptr, Gf_Pixmap::BlendNormal, Gf_Matrix(),
                  dst.area(), 1.0);
    EXPECT_EQ(0, std::memcmp(dst.pixel(16, 10) + 1, want, 3));
    EXPECT_LT(want[0], 64);

    // A coverage mask of 0 on the left half keeps those pixels; Multiply of
    // red over white gives red.
    Gf_Pixmap mask(Gf_IRect(0, 0, 32, 20), 1, 255);
    for (int y = 0; y < 20; ++y) std::memset(mask.pixel(0, y), 0, 16);
    Gf_Pixmap d2(Gf_IRect(0, 0, 32, 20), 4, 255);
    const double red[3] = {1, 0, 0};
    gf_StrokePath(&p, &d2, rgb, rgb, red, &mask, Gf_Pixmap::BlendMultiply, Gf_Matrix(), d2.area(), 1.0);
    EXPECT_EQ(d2.pixel(8, 10)[2], 255);
    EXPECT_EQ(d2.pixel(24, 10)[1], 255);
    EXPECT_EQ(d2.pixel(24, 10)[2], 0);
}

TEST_F(PathNodeRaster, OneChannelTargetsTakeTheGrayLevelAsCoverage)
{
    Gf_PathNode p;
    p.setPaintKind(Gf_PathNode::PaintStroke);
    p.moveTo(2, 10);
    p.lineTo(30, 10);
    p.editLineStyle().width = 8;
    const double gray[1] = {0.25};
    Gf_Pixmap m(Gf_IRect(0, 0, 32, 20), 1, 0);
    gf_StrokePath(&p, &m, Pdf_ColorSpace::deviceGray, Pdf_ColorSpace::deviceGray, gray, nullptr,
                  Gf_Pixmap::BlendNormal, Gf_Matrix(), m.area(), 1.0);
    EXPECT_EQ(*m.pixel(16, 10), 191);
    EXPECT_EQ(*m.pixel(16, 2), 0);
}

TEST_F(PathNodeRaster, BadArgumentsDrawNothing)
{
    Gf_PathNode p;
    p.setPaintKind(Gf_PathNode::PaintStroke);
    p.moveTo(2, 10);
    p.lineTo(30, 10);
    const double c[4] = {0.5, 0.5, 0.5, 0.5};
    const Gf_Pixmap clean(Gf_IRect(0, 0, 32, 20), 4, 255);
    Gf_Pixmap dst(clean);
    const Pdf_ColorSpaceR rgb = Pdf_ColorSpace::deviceRgb;
    gf_StrokePath(nullptr, &dst, rgb, rgb, c, nullptr, Gf_Pixmap::BlendNormal, Gf_Matrix(), dst.area(), 1);
    gf_StrokePath(&p, &dst, rgb, rgb, nullptr, nullptr, Gf_Pixmap::BlendNormal, Gf_Matrix(), dst.area(), 1);
    gf_StrokePath(&p, &dst, rgb, Pdf_ColorSpaceR(), c, nullptr, Gf_Pixmap::BlendNormal, Gf_Matrix(), dst.area(), 1);
    // A CMYK target space does not fit a three-colour pixmap.
    gf_StrokePath(&p, &dst, Pdf_ColorSpace::deviceCmyk, rgb, c, nullptr, Gf_Pixmap::BlendNormal, Gf_Matrix(),
                  dst.area(), 1);
    EXPECT_EQ(0, std::memcmp(dst.samples, clean.samples, clean.byteCount()));
    gf_FillPathMask(nullptr, &p, dst.area(), Gf_Matrix());
    Gf_Pixmap m(Gf_IRect(0, 0, 32, 20), 1, 0);
    gf_FillPathMask(&m, nullptr, m.area(), Gf_Matrix());
    gf_StrokePathMask(&m, nullptr, m.area(), Gf_Matrix());
    // A NaN colour component counts as 0.
    const double nan[1] = {std::nan("")};
    p.editLineStyle().width = 4;
    gf_StrokePath(&p, &m, Pdf_ColorSpace::deviceGray, Pdf_ColorSpace::deviceGray, nan, nullptr,
                  Gf_Pixmap::BlendNormal, Gf_Matrix(), m.area(), 1.0);
    EXPECT_EQ(*m.pixel(16, 10), 255);
}

}  // namespace
