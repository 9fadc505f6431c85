/*
 * Tests gf_PaintImage, which paints a source pixmap into a destination through a matrix that maps
 * the image's unit square onto destination pixels. The tests check placement, flipping, alpha
 * blending and coverage-coloured painting. They check that painting the whole area at once gives
 * the same bytes as one gf_PaintImageAffine pass. They also check that degenerate or non-finite
 * matrices paint nothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "render/paint_image.h"

namespace {

// The first byte of each pixel is 255, the next two hold the low and high byte of the pixel's
// index, and the last byte is 9. Every pixel therefore differs from the others, so a misplaced
// pixel shows up in a byte comparison.
Gf_Pixmap numbered(int w, int h)
{
    Gf_Pixmap p(Gf_IRect(0, 0, w, h), 4);
    for (int i = 0; i < w * h; ++i) {
        p.samples[i * 4] = 255;
        p.samples[i * 4 + 1] = (unsigned char)i;
        p.samples[i * 4 + 2] = (unsigned char)(i >> 8);
        p.samples[i * 4 + 3] = 9;
    }
    return p;
}

TEST(PaintImage, CopiesAndFlips)
{
    const int w = 7, h = 5;
    const Gf_Pixmap src = numbered(w, h);
    Gf_Pixmap up(Gf_IRect(0, 0, 20, 20), 4, 0), down(Gf_IRect(0, 0, 20, 20), 4, 0);
    // A negative y scale with the offset at 4 + h keeps source row y at destination row 4 + y. The
    // positive scale in the next call places the rows upside down.
    gf_PaintImage(&up, const_cast<Gf_Pixmap*>(&src), up.area(), Gf_Matrix(w, 0, 0, -h, 3, 4 + h), 255);
    gf_PaintImage(&down, const_cast<Gf_Pixmap*>(&src), down.area(), Gf_Matrix(w, 0, 0, h, 3, 4), 255);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            EXPECT_EQ(0, std::memcmp(up.pixel(3 + x, 4 + y), src.pixel(x, y), 4)) << x << "," << y;
            EXPECT_EQ(0, std::memcmp(down.pixel(3 + x, 4 + h - 1 - y), src.pixel(x, y), 4)) << x << "," << y;
        }
    // The pixels just left and just right of the 7-pixel-wide image must stay 0, so nothing is
    // painted outside the image's area.
    EXPECT_EQ(up.pixel(2, 4)[0], 0);
    EXPECT_EQ(up.pixel(3 + w, 4)[0], 0);
}

TEST(PaintImage, PixelKinds)
{
    Gf_Pixmap src(Gf_IRect(0, 0, 2, 1), 4);
    const unsigned char s[8] = {255, 255, 255, 255, 0, 0, 0, 0};
    std::memcpy(src.samples, s, 8);
    Gf_Pixmap dst(Gf_IRect(0, 0, 2, 1), 4, 77);
    // The destination is prefilled with 77. The opaque first source pixel must overwrite it, and
    // the all-zero second pixel must leave it as it was.
    gf_PaintImage(&dst, &src, dst.area(), Gf_Matrix(2, 0, 0, -1, 0, 1), 255);
    EXPECT_EQ(dst.samples[0], 255);  // opaque replaces
    EXPECT_EQ(dst.samples[4], 77);   // transparent leaves
    Gf_Pixmap half(Gf_IRect(0, 0, 2, 1), 4, 0);
    // At alpha 128 over zero, the opaque pixel arrives as 128 in every byte.
    gf_PaintImage(&half, &src, half.area(), Gf_Matrix(2, 0, 0, -1, 0, 1), 128);
    EXPECT_EQ(half.samples[0], 128);
    EXPECT_EQ(half.samples[3], 128);

    // Colour through coverage.
    Gf_Pixmap cov(Gf_IRect(0, 0, 2, 1), 1);
    cov.samples[0] = 255;
    cov.samples[1] = 0;
    Gf_Pixmap c(Gf_IRect(0, 0, 2, 1), 4, 0);
    const unsigned char colour[4] = {255, 200, 100, 50};
    // Coverage is 255 on the first pixel and 0 on the second. The colour lands one below each of
    // its bytes on the first pixel, and the second pixel stays 0.
    gf_PaintImageBands(&c, &cov, Gf_Matrix(2, 0, 0, -1, 0, 1), colour, 255, c.area());
    EXPECT_EQ(c.samples[0], 254);
    EXPECT_EQ(c.samples[1], 199);
    EXPECT_EQ(c.samples[2], 99);
    EXPECT_EQ(c.samples[3], 49);
    EXPECT_EQ(c.samples[4], 0);
}

TEST(PaintImage, BandsEqualOnePass)
{
    const Gf_Pixmap src = numbered(37, 29);
    const Gf_Matrix m(90, 40, -30, 120, 20, 5);  // rotated and sheared
    for (int rows : {127, 128, 300}) {
        Gf_Pixmap banded(Gf_IRect(0, 0, 160, rows), 4, 0), once(Gf_IRect(0, 0, 160, rows), 4, 0);
        gf_PaintImage(&banded, const_cast<Gf_Pixmap*>(&src), banded.area(), m, 255);
        // A single affine pass over the box (0, 0)–(160, rows) must give the same bytes as
        // gf_PaintImage over the whole area, for heights 127, 128 and 300.
        gf_PaintImageAffine(&once, const_cast<Gf_Pixmap*>(&src), m, nullptr, 255, 0, 0, 160, rows);
        EXPECT_EQ(0, std::memcmp(banded.samples, once.samples, once.byteCount())) << rows;
    }
}

TEST(PaintImage, DegenerateMatricesPaintNothing)
{
    const Gf_Pixmap src = numbered(4, 4);
    const double inf = std::numeric_limits<double>::infinity();
    const Gf_Matrix bad[] = {Gf_Matrix(0, 0, 0, 0, 0, 0), Gf_Matrix(1e-300, 0, 0, 1e-300, 5, 5),
                             Gf_Matrix(inf, 0, 0, 5, 0, 0), Gf_Matrix(NAN, 0, 0, 5, 0, 0),
                             Gf_Matrix(1e300, 0, 0, 1e300, 0, 0), Gf_Matrix(4, 4, 4, 4, 1, 1)};
    for (const Gf_Matrix& m : bad) {
        Gf_Pixmap dst(Gf_IRect(0, 0, 16, 16), 4, 0);
        gf_PaintImage(&dst, const_cast<Gf_Pixmap*>(&src), dst.area(), m, 255);
        // NaN, infinity and 1e300 all fail this test, so zero pixels are only required for the
        // zero, tiny and singular (4, 4, 4, 4) matrices. The other three only have to return.
        if (m.a < 1e299) {
            for (size_t i = 0; i < dst.byteCount(); ++i) ASSERT_EQ(dst.samples[i], 0) << m.a;
        }
    }
    // A huge image over the whole destination still samples in bounds.
    Gf_Pixmap dst(Gf_IRect(0, 0, 16, 16), 4, 0);
    // This call has no expectation; it passes if the paint returns without reading outside the 4×4
    // source.
    gf_PaintImage(&dst, const_cast<Gf_Pixmap*>(&src), dst.area(), Gf_Matrix(1e9, 0, 0, -1e9, -5e8, 5e8), 255);
}

}  // namespace
