// The scan converter's coverage against exact pixel areas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/rasterizer.h"
#include "render/scan_convert.h"
#include "render_test_util.h"

namespace {

using namespace rtest;

constexpr int kW = 48, kH = 40;

Gf_Pixmap fill(const std::vector<Poly>& polys, bool evenOdd, const Gf_Matrix& ctm = Gf_Matrix())
{
    Gf_Pixmap p(Gf_IRect(0, 0, kW, kH), 1, 0);
    const auto path = toPath(polys);
    gf_FillPathMask(&p, Gf_PathView::of(path), evenOdd, p.area(), ctm);
    return p;
}

// Pixels that hold a crossing of two edges (the winding number changes by
// two around it).
std::vector<bool> crossingPixels(const Poly& p)
{
    std::vector<bool> mark(kW * kH, false);
    const size_t n = p.size();
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1) continue;
            const Pt a = p[i], b = p[(i + 1) % n], c = p[j], d = p[(j + 1) % n];
            const double den = (b.x - a.x) * (d.y - c.y) - (b.y - a.y) * (d.x - c.x);
            if (den == 0) continue;
            const double t = ((c.x - a.x) * (d.y - c.y) - (c.y - a.y) * (d.x - c.x)) / den;
            const double u = ((c.x - a.x) * (b.y - a.y) - (c.y - a.y) * (b.x - a.x)) / den;
            if (t < 0 || t > 1 || u < 0 || u > 1) continue;
            const int x = int(std::floor(a.x + t * (b.x - a.x))), y = int(std::floor(a.y + t * (b.y - a.y)));
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (x + dx >= 0 && x + dx < kW && y + dy >= 0 && y + dy < kH) mark[(y + dy) * kW + x + dx] = true;
        }
    return mark;
}

// Coverage of a pixel when the winding number inside it stays within one
// sign and |w| <= 1: then it equals the pixel's area; otherwise -1.
double exactCoverage(const std::vector<Poly>& polys, int px, int py, bool checkWinding)
{
    if (checkWinding) {
        int lo = 0, hi = 0;
        for (int i = 0; i <= 4; ++i)
            for (int j = 0; j <= 4; ++j) {
                const int w = winding(polys, px + (i + 0.013) / 4.1, py + (j + 0.017) / 4.1);
                lo = std::min(lo, w);
                hi = std::max(hi, w);
            }
        if (hi - lo > 1 || hi > 1 || lo < -1) return -1;
    }
    double a = 0;
    for (const Poly& p : polys) a += pixelArea(p, px, py);
    if (checkWinding && std::fabs(a) > 1 + 1e-9) return -1;  // |w| > 1 somewhere inside
    return std::fabs(a);
}

void expectCoverage(const std::vector<Poly>& polys, const char* what, bool selfIntersecting)
{
    for (bool evenOdd : {false, true}) {
        const Gf_Pixmap p = fill(polys, evenOdd);
        const std::vector<bool> crossings =
            selfIntersecting ? crossingPixels(polys[0]) : std::vector<bool>(kW * kH, false);
        int checked = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                if (crossings[y * kW + x]) continue;
                const double want = exactCoverage(polys, x, y, selfIntersecting);
                if (want < 0) {
                    ASSERT_TRUE(selfIntersecting) << what;
                    continue;
                }
                ++checked;
                ASSERT_LE(std::fabs(*p.pixel(x, y) - want * 255), 2.0)
                    << what << (evenOdd ? " even-odd" : " non-zero") << " at " << x << "," << y << " got "
                    << int(*p.pixel(x, y)) << " want " << want * 255;
            }
        EXPECT_GT(checked, kW * kH / 3);
    }
}

TEST(ScanConverter, RandomSimplePolygonsMatchExactArea)
{
    Rng rng(7);
    for (int n = 0; n < 40; ++n) {
        // Star-shaped around a centre: simple whatever the radii.
        const int count = 3 + int(rng.next() * 30);
        std::vector<double> angles;
        for (int i = 0; i < count; ++i) angles.push_back(rng.next() * 2 * M_PI);
        std::sort(angles.begin(), angles.end());
        const double cx = 10 + rng.next() * 28, cy = 10 + rng.next() * 20;
        Poly p;
        for (double a : angles) {
            const double r = 2 + rng.next() * 25;
            p.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});  // may leave the box
        }
        if (n % 2) std::reverse(p.begin(), p.end());
        expectCoverage({p}, "star", false);
    }
}

TEST(ScanConverter, SelfIntersectingPolygonsMatchWhereWindingIsPlain)
{
    Rng rng(11);
    for (int n = 0; n < 30; ++n) {
        Poly p;
        const int count = 4 + int(rng.next() * 8);
        for (int i = 0; i < count; ++i) p.push_back({-5 + rng.next() * 58, -5 + rng.next() * 50});
        expectCoverage({p}, "random", true);
    }
}

TEST(ScanConverter, WorkedCases)
{
    // A unit square at half-pixel offset: a quarter (63.75) in four pixels.
    Gf_Pixmap m(Gf_IRect(0, 0, 3, 3), 1, 0);
    const auto sq = toPath({{{0.5, 0.5}, {1.5, 0.5}, {1.5, 1.5}, {0.5, 1.5}}});
    gf_FillPathMask(&m, Gf_PathView::of(sq), false, m.area(), Gf_Matrix());
    const unsigned char want[9] = {64, 64, 0, 64, 64, 0, 0, 0, 0};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(m.samples[i], want[i]) << i;

    // Whole pixels: 255 inside, 0 outside, nothing partial.
    const Gf_Pixmap r = fill({{{3, 4}, {20, 4}, {20, 30}, {3, 30}}}, false);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            ASSERT_EQ(*r.pixel(x, y), (x >= 3 && x < 20 && y >= 4 && y < 30) ? 255 : 0) << x << "," << y;

    // Two overlapping squares wound the same way.
    const std::vector<Poly> two = {{{2, 2}, {12, 2}, {12, 12}, {2, 12}}, {{6, 6}, {16, 6}, {16, 16}, {6, 16}}};
    EXPECT_EQ(*fill(two, false).pixel(8, 8), 255);
    EXPECT_EQ(*fill(two, true).pixel(8, 8), 0);
    EXPECT_EQ(*fill(two, true).pixel(3, 3), 255);
}

TEST(ScanConverter, OpenPolygonsAreClosedBeforeTheNextMoveAndTheSweep)
{
    const std::vector<Poly> polys = {{{1, 1}, {10, 1}, {10, 10}}, {{20, 1}, {30, 1}, {30, 10}, {20, 10}}};
    Gf_Pixmap open(Gf_IRect(0, 0, kW, kH), 1, 0);
    const auto path = toPath(polys, false);
    gf_FillPathMask(&open, Gf_PathView::of(path), false, open.area(), Gf_Matrix());
    const Gf_Pixmap closed = fill(polys, false);
    EXPECT_EQ(0, std::memcmp(open.samples, closed.samples, open.byteCount()));
    EXPECT_EQ(*open.pixel(9, 3), 255);
    EXPECT_EQ(*open.pixel(25, 5), 255);
}

// A line 20,000 pixels across is split in halves; the coverage of a long
// thin triangle still matches its exact area.
TEST(ScanConverter, WideEdgesAreSplitWithoutLosingCoverage)
{
    const Poly tri = {{-19990, 0}, {30, 0.5}, {30, 6}};
    expectCoverage({tri}, "wide", false);
    // The cells of the unclipped rasterizer sum to the polygon's area.
    Gf_Rasterizer ras;
    ras.addVertex(0, 0, 1);
    ras.addVertex(20000, 3, 2);
    ras.addVertex(0, 3, 2);
    ASSERT_TRUE(ras.rewindScanlines());
    Gf_Scanline sl;
    sl.reset(ras.minX(), ras.maxX());
    double total = 0;
    while (ras.sweepScanline(sl))
        for (const auto& sp : sl)
            for (int i = 0; i < std::abs(sp.len); ++i) total += sp.len < 0 ? sp.covers[0] : sp.covers[i];
    EXPECT_NEAR(total / 256, 30000, 30000 * 0.01);
}

// Rasterizers are kept between paths: whatever the paths before left behind
// (a clip box, the even-odd rule, many cells, an unfinished polygon), a
// cleared rasterizer gives what a new one gives.
TEST(ScanConverter, AClearedRasterizerActsAsANewOne)
{
    auto sweep = [](Gf_Rasterizer& ras) {
        std::vector<int> out;
        if (!ras.rewindScanlines()) return out;
        Gf_Scanline sl;
        sl.reset(ras.minX(), ras.maxX());
        while (ras.sweepScanline(sl))
            for (const auto& sp : sl) {
                out.push_back(sp.x);
                out.push_back(sp.len);
                for (int i = 0; i < std::abs(sp.len); ++i) out.push_back(sp.len < 0 ? sp.covers[0] : sp.covers[i]);
            }
        return out;
    };
    // Two overlapping squares: the even-odd rule would leave a hole.
    auto squares = [](Gf_Rasterizer& ras) {
        for (double o : {0.0, 3.0}) {
            ras.addVertex(1.5 + o, 1.25 + o, 1);
            ras.addVertex(9.5 + o, 1.25 + o, 2);
            ras.addVertex(9.5 + o, 9.75 + o, 2);
            ras.addVertex(1.5 + o, 9.75 + o, 2);
        }
    };
    Gf_Rasterizer fresh;
    squares(fresh);
    const std::vector<int> expected = sweep(fresh);
    ASSERT_FALSE(expected.empty());

    Gf_Rasterizer used;
    for (int round = 0; round < 3; ++round) {
        used.setClipBox(0, 0, 6, 6);
        used.setEvenOdd(true);
        // Enough cells for several blocks, in a fan of thin triangles.
        for (int i = 0; i < 400; ++i) {
            used.addVertex(0, 0, 1);
            used.addVertex(200, i * 0.5, 2);
            used.addVertex(200, i * 0.5 + 0.3, 2);
        }
        sweep(used);
        used.addVertex(2, 2, 1);
        used.addVertex(5, 2, 2);  // left open
        used.trim();
        used.clear();
        squares(used);
        EXPECT_EQ(sweep(used), expected) << "round " << round;
    }
}

TEST(ScanConverter, CtmAndBoxPlaceThePath)
{
    // Scale 2 and translate, into a box that starts at (10, 8) of a larger pixmap.
    Gf_Pixmap p(Gf_IRect(0, 0, 40, 30), 1, 7);
    const auto path = toPath({{{0, 0}, {5, 0}, {5, 5}, {0, 5}}});
    gf_FillPathMask(&p, Gf_PathView::of(path), false, Gf_IRect(10, 8, 30, 25), Gf_Matrix(2, 0, 0, 2, 12, 10));
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool inBox = x >= 10 && x < 30 && y >= 8 && y < 25;
            const bool inSq = x >= 12 && x < 22 && y >= 10 && y < 20;
            ASSERT_EQ(*p.pixel(x, y), inSq ? 255 : 7) << x << "," << y << " box " << inBox;
        }
}

}  // namespace
