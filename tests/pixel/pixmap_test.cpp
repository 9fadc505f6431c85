/*
 * Unit tests for integer device rectangles and pixmaps, each building its inputs directly and
 * checking exact results. The rectangle tests cover intersection with empty and unbounded
 * rectangles, rounding from real rectangles and transforms, and clamping of huge, infinite or NaN
 * values. The pixmap tests cover construction, copying, size limits against the image byte budget,
 * reference dropping, mask and alpha-union arithmetic over the overlapping area, and
 * unpremultiplying. The budget test changes a process-wide limit, so it restores the saved value
 * after its last check.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "base/error.h"
#include "base/pixmap.h"
#include "streams/filter_image.h"

namespace {

// Checks each corner separately, so a failure names the coordinate that differs.
void expectRect(const Gf_IRect& r, int x0, int y0, int x1, int y1)
{
    EXPECT_EQ(r.x0, x0);
    EXPECT_EQ(r.y0, y0);
    EXPECT_EQ(r.x1, x1);
    EXPECT_EQ(r.y1, y1);
}

TEST(DeviceRect, IntersectHonoursEmptyAndUnbounded)
{
    // Overlap gives 5..10. Edges that only touch give the zero-width 10..10 rather than the empty
    // rectangle. Disjoint rectangles give 0,0,0,0. With x1 < x0 ({1,1,-1,-1}), the free function
    // returns the other operand, while the member intersect is expected to return the empty
    // rectangle.
    expectRect(gf_IntersectIRect({0, 0, 10, 10}, {5, 5, 20, 20}), 5, 5, 10, 10);
    expectRect(gf_IntersectIRect({0, 0, 10, 10}, {10, 0, 20, 10}), 10, 0, 10, 10);
    expectRect(gf_IntersectIRect({0, 0, 10, 10}, {20, 20, 30, 30}), 0, 0, 0, 0);
    expectRect(gf_IntersectIRect({1, 1, -1, -1}, {3, 4, 5, 6}), 3, 4, 5, 6);
    expectRect(gf_IntersectIRect({3, 4, 5, 6}, {1, 1, -1, -1}), 3, 4, 5, 6);
    expectRect(Gf_IRect(3, 4, 5, 6).intersect({1, 1, -1, -1}), 0, 0, 0, 0);
}

TEST(DeviceRect, FromRectAndTransform)
{
    // The expected results are rounded outward: 2.3 becomes 2 for x0 and 3 for x1, 7.5 becomes 8
    // for y1, and ±0.5 becomes ±1.
    expectRect(gf_IRectFromRect({2.3, 4.0, 2.3, 7.5}), 2, 4, 3, 8);
    expectRect(gf_IRectFromRect({-0.5, -0.5, 0.5, 0.5}), -1, -1, 1, 1);
    // The translated corners -3.7, 6.3, 2.2 and 12.2 are expected as -3, 6, 2 and 12, so
    // transformed rectangles are not floored outward the way gf_IRectFromRect results are.
    expectRect(gf_TransformIRect({0, 0, 10, 10}, Gf_Matrix(1, 0, 0, 1, -3.7, 2.2)), -3, 2, 6, 12);
    // Mirrored: corners are ordered, then -9.5 truncates toward zero.
    expectRect(gf_TransformIRect({0, 0, 10, 10}, Gf_Matrix(-1, 0, 0, -1, 0, 0)), -9, -9, 0, 0);
}

// Values that reach device rectangles from files: huge reals, inf, NaN.
TEST(DeviceRect, HostileDoublesAreClampedOrEmpty)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const int L = gf_DeviceCoordLimit;
    // Finite but huge values and infinities are both clamped to ±gf_DeviceCoordLimit.
    expectRect(gf_IRectFromRect({-1e300, -inf, 1e300, inf}), -L, -L, L, L);
    // A NaN in any one coordinate makes the whole result the empty rectangle.
    expectRect(gf_IRectFromRect({nan, 0, 10, 10}), 0, 0, 0, 0);
    expectRect(gf_IRectFromRect({0, 0, 10, nan}), 0, 0, 0, 0);
    // An unbounded rectangle stays unbounded.
    Gf_IRect u = gf_IRectFromRect({1, 1, -1, -1});
    EXPECT_LT(u.x1, u.x0);
    // Corner 0 stays 0, while 10 * 1e300 is clamped to the limit.
    expectRect(gf_TransformIRect({0, 0, 10, 10}, Gf_Matrix(1e300, 0, 0, 1e300, 0, 0)), 0, 0, L, L);
    expectRect(gf_TransformIRect({0, 0, 10, 10}, Gf_Matrix(inf, 0, 0, 1, 0, 0)), 0, 0, 0, 0);  // 0*inf
    expectRect(gf_TransformIRect({0, 0, 10, 10}, Gf_Matrix(nan, 0, 0, 1, 0, 0)), 0, 0, 0, 0);
}

TEST(Pixmap, ConstructorsAndCopy)
{
    // Corners x 10..4 and y 20..25 are expected to give width 6 and height 5. A new pixmap starts
    // with one reference and owns its samples.
    Gf_Pixmap p(Gf_IRect(10, 20, 4, 25), 1);
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.y, 20);
    EXPECT_EQ(p.w, 6);
    EXPECT_EQ(p.h, 5);
    EXPECT_EQ(p.refs, 1);
    EXPECT_TRUE(p.ownsSamples);

    // The third argument fills every byte, as checked over the full byteCount().
    Gf_Pixmap f(Gf_IRect(0, 0, 3, 2), 4, 0x5A);
    for (size_t i = 0; i < f.byteCount(); ++i) ASSERT_EQ(f.samples[i], 0x5A);
    f.samples[5] = 7;
    // The copy is expected to get its own buffer with the same bytes and a fresh reference count
    // of 1.
    Gf_Pixmap c(f);
    EXPECT_EQ(c.byteCount(), f.byteCount());
    EXPECT_NE(c.samples, f.samples);
    EXPECT_EQ(c.samples[5], 7);
    EXPECT_EQ(c.refs, 1);

    // An empty rectangle still yields a non-null samples pointer, with zero bytes.
    Gf_Pixmap empty(Gf_IRect(), 4);
    EXPECT_EQ(empty.byteCount(), 0u);
    EXPECT_NE(empty.samples, nullptr);
}

TEST(Pixmap, SizesAreCheckedAgainstTheImageBudget)
{
    // w * h * n overflows an int: refused before any allocation.
    EXPECT_THROW(Gf_Pixmap(0, 0, 40000, 40000, 4), PdfException);
    // 40000 * 40000 * 4 is 6.4e9, which is above INT_MAX. Here the width alone, 4e9, does not fit
    // an int.
    EXPECT_THROW(Gf_Pixmap(Gf_IRect(-2000000000, 0, 2000000000, 10), 1), PdfException);
    EXPECT_THROW(Gf_Pixmap(0, 0, -1, 10, 1), PdfException);
    EXPECT_THROW(Gf_Pixmap(0, 0, 1, 1, 0), PdfException);
    // 10 * 25 * 4 is exactly 1000 bytes and is accepted, while 10 * 26 * 4 = 1040 is refused.
    // EXPECT_THROW does not abort, so the restore below always runs.
    const int64_t saved = streams::imageByteLimit();
    streams::setImageByteLimit(1000);
    EXPECT_NO_THROW(Gf_Pixmap(0, 0, 10, 25, 4));
    EXPECT_THROW(Gf_Pixmap(0, 0, 10, 26, 4), PdfException);
    streams::setImageByteLimit(saved);
}

TEST(Pixmap, DropCountsShares)
{
    auto* p = new Gf_Pixmap(0, 0, 2, 2, 1);
    // refs is raised by hand, so the first drop only decrements and the second frees.
    p->refs = 2;
    gf_DropPixmap(p);
    EXPECT_EQ(p->refs, 1);
    gf_DropPixmap(p);  // frees; ASan reports a leak otherwise
    gf_DropPixmap(nullptr);
}

TEST(Pixmap, ApplyMaskAndUnionAlphaOverTheCommonArea)
{
    struct Case {
        unsigned char d, m, masked, united;
    };
    // masked is d*m/255, for example 200*128/255 = 100.4 giving 100. united is d + m - d*m/255,
    // for example 200 + 128 - 100 = 228 and 128 + 128 - 64 = 192.
    const Case cases[] = {
        {200, 255, 200, 255}, {200, 0, 0, 200}, {200, 128, 100, 228},
        {100, 255, 100, 255}, {0, 60, 0, 60},    {128, 128, 64, 192},
    };
    for (const Case& c : cases) {
        // Separate pixmaps d and d2 keep the two operations from seeing each other's result.
        Gf_Pixmap d(Gf_IRect(0, 0, 1, 1), 1, c.d), d2(Gf_IRect(0, 0, 1, 1), 1, c.d);
        Gf_Pixmap m(Gf_IRect(0, 0, 1, 1), 1, c.m);
        d.applyMask(&m);
        d2.unionAlpha(&m);
        EXPECT_EQ(d.samples[0], c.masked) << int(c.d) << " " << int(c.m);
        EXPECT_EQ(d2.samples[0], c.united) << int(c.d) << " " << int(c.m);
    }
    // Only the overlap (2..4 x 1..3) changes.
    Gf_Pixmap d(Gf_IRect(0, 0, 4, 3), 1, 200);
    Gf_Pixmap m(Gf_IRect(2, 1, 6, 5), 1, 0);
    d.applyMask(&m);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(*d.pixel(x, y), (x >= 2 && y >= 1) ? 0 : 200) << x << "," << y;
    // A mask that does not overlap the pixmap changes nothing.
    Gf_Pixmap far(Gf_IRect(10, 10, 12, 12), 1, 0);
    d.applyMask(&far);
    EXPECT_EQ(*d.pixel(0, 0), 200);
}

TEST(Pixmap, Unpremultiply)
{
    // The expectations treat the first byte of each pixel as alpha. With alpha 128, 64 becomes 127
    // (64*255/128 = 127.5) and 128 becomes 255. Alpha 0 and alpha 255 leave the pixel as it is.
    Gf_Pixmap p(0, 0, 3, 1, 4);
    const unsigned char in[12] = {128, 64, 0, 128, 0, 10, 20, 30, 255, 1, 2, 3};
    const unsigned char out[12] = {128, 127, 0, 255, 0, 10, 20, 30, 255, 1, 2, 3};
    std::copy(in, in + 12, p.samples);
    p.unpremultiply();
    for (int i = 0; i < 12; ++i) EXPECT_EQ(p.samples[i], out[i]) << i;
}

}  // namespace
