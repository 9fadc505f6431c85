// Strokes through the scan converter, the span blender, and hostile geometry.
#include <gtest/gtest.h>

#include <ctime>
#include <cmath>
#include <cstring>
#include <limits>

#include "render/scan_convert.h"
#include "render_test_util.h"
#include "support/log_capture.h"

namespace {

using namespace rtest;

std::vector<El> line(double x0, double y0, double x1, double y1) { return {{x0, y0, 1}, {x1, y1, 2}}; }

double columnSum(const Gf_Pixmap& p, int x)
{
    double s = 0;
    for (int y = 0; y < p.h; ++y) s += *p.pixel(x, y);
    return s / 255;
}

TEST(Stroke, ThinLinesAreDrawnAtLeast065PixelWide)
{
    Gf_Pixmap m(Gf_IRect(0, 0, 20, 20), 1, 0);
    const auto path = line(2, 10, 18, 10);
    Gf_StrokeStyle st;
    st.width = 0.1;
    gf_StrokePathMask(&m, Gf_PathView::of(path), st, m.area(), Gf_Matrix());
    EXPECT_NEAR(columnSum(m, 9), 0.65, 0.02);
}

TEST(Stroke, DashedStrokesFollowThePattern)
{
    // [3] on a 20-unit line under scale 1: 3 on, 3 off.
    Gf_Pixmap m(Gf_IRect(0, 0, 24, 8), 1, 0);
    const auto path = line(0, 4, 20, 4);
    Gf_StrokeStyle st;
    st.width = 2;
    st.dashCount = 1;
    st.dashes[0] = 3;
    gf_StrokePathMask(&m, Gf_PathView::of(path), st, m.area(), Gf_Matrix());
    for (int x = 0; x < 20; ++x) EXPECT_EQ(*m.pixel(x, 4), (x % 6) < 3 ? 255 : 0) << x;

    // Phase 2: every sub-path starts 2 units into the pattern.
    Gf_Pixmap p(Gf_IRect(0, 0, 24, 8), 1, 0);
    st.dashPhase = 2;
    gf_StrokePathMask(&p, Gf_PathView::of(path), st, p.area(), Gf_Matrix());
    EXPECT_EQ(*p.pixel(0, 4), 255);
    EXPECT_EQ(*p.pixel(2, 4), 0);
    EXPECT_EQ(*p.pixel(4, 4), 255);
    // A phase of 10^12 is reduced modulo the period (6): 10^12 mod 6 = 4.
    Gf_Pixmap q(Gf_IRect(0, 0, 24, 8), 1, 0), r(Gf_IRect(0, 0, 24, 8), 1, 0);
    st.dashPhase = 1e12;
    gf_StrokePathMask(&q, Gf_PathView::of(path), st, q.area(), Gf_Matrix());
    st.dashPhase = 4;
    gf_StrokePathMask(&r, Gf_PathView::of(path), st, r.area(), Gf_Matrix());
    EXPECT_EQ(0, std::memcmp(q.samples, r.samples, q.byteCount()));
}

TEST(Stroke, InvalidDashArraysStrokeSolidWithAWarning)
{
    const auto path = line(0, 4, 20, 4);
    Gf_Pixmap solid(Gf_IRect(0, 0, 24, 8), 1, 0);
    Gf_StrokeStyle st;
    st.width = 2;
    gf_StrokePathMask(&solid, Gf_PathView::of(path), st, solid.area(), Gf_Matrix());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::vector<double>> arrays = {{-1, -1}, {0, 0}, {3, -1}, {nan, 2}, {0}};
    for (const auto& a : arrays) {
        Gf_StrokeStyle d = st;
        d.dashCount = int(a.size());
        for (size_t i = 0; i < a.size(); ++i) d.dashes[i] = a[i];
        Gf_Pixmap m(Gf_IRect(0, 0, 24, 8), 1, 0);
        LogCapture log;
        gf_StrokePathMask(&m, Gf_PathView::of(path), d, m.area(), Gf_Matrix());
        EXPECT_EQ(0, std::memcmp(m.samples, solid.samples, m.byteCount())) << a[0];
        EXPECT_TRUE(log.contains("dash")) << a[0];
    }
}

TEST(Stroke, SpanBlenderAndMaskRoute)
{
    const auto path = line(1, 5, 15, 5);
    Gf_StrokeStyle st;
    st.width = 4;
    const unsigned char red[3] = {255, 0, 0};
    Gf_Pixmap base(Gf_IRect(0, 0, 16, 10), 4, 0);
    for (size_t i = 0; i < base.byteCount(); i += 4) {
        base.samples[i] = 255;
        base.samples[i + 3] = 200;  // opaque blue-ish
    }
    // Normal stroke: red inside.
    Gf_Pixmap normal(base);
    gf_StrokePath(Gf_PathView::of(path), st, &normal, red, nullptr, Gf_Pixmap::BlendNormal, Gf_Matrix(),
                  normal.area(), 1.0);
    EXPECT_EQ(normal.pixel(8, 5)[1], 255);
    EXPECT_EQ(normal.pixel(8, 5)[3], 0);
    EXPECT_EQ(normal.pixel(8, 1)[3], 200);

    // Modes 12 to 14 draw as Normal with one warning; 15 draws (not vanishes).
    for (int mode : {12, 13, 14}) {
        Gf_Pixmap p(base);
        LogCapture log;
        gf_StrokePath(Gf_PathView::of(path), st, &p, red, nullptr, Gf_Pixmap::BlendMode(mode), Gf_Matrix(), p.area(),
                      1.0);
        EXPECT_EQ(0, std::memcmp(p.samples, normal.samples, p.byteCount())) << mode;
        EXPECT_EQ(log.lines.size(), 1u);
    }
    Gf_Pixmap lum(base);
    gf_StrokePath(Gf_PathView::of(path), st, &lum, red, nullptr, Gf_Pixmap::BlendLuminosity, Gf_Matrix(), lum.area(),
                  1.0);
    EXPECT_NE(0, std::memcmp(lum.pixel(8, 5), base.pixel(8, 5), 4));
    EXPECT_EQ(0, std::memcmp(lum.pixel(8, 1), base.pixel(8, 1), 4));  // outside the stroke: untouched

    // A coverage mask of 128 over a full cover: half strength.
    Gf_Pixmap masked(Gf_IRect(0, 0, 16, 10), 4, 0), mask(Gf_IRect(0, 0, 16, 10), 1, 128);
    gf_StrokePath(Gf_PathView::of(path), st, &masked, red, &mask, Gf_Pixmap::BlendNormal, Gf_Matrix(),
                  masked.area(), 1.0);
    EXPECT_EQ(masked.pixel(8, 5)[0], 128);  // cover (255 * 128 + 255) >> 8 = 128

    // Two-channel targets go through the mask route.
    Gf_Pixmap grey(Gf_IRect(0, 0, 16, 10), 2, 0);
    const unsigned char g[1] = {100};
    gf_StrokePath(Gf_PathView::of(path), st, &grey, g, nullptr, Gf_Pixmap::BlendMultiply, Gf_Matrix(), grey.area(),
                  1.0);
    EXPECT_EQ(grey.pixel(8, 5)[0], 255);
    EXPECT_EQ(grey.pixel(8, 5)[1], 100);
}

// Each hostile case gets 50 ms of CPU.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kBudgetMs = 1000;  // sanitizers slow everything down about tenfold
#else
constexpr double kBudgetMs = 50;
#endif

// CPU time of the calling thread, so that other processes on the machine
// do not count.
double threadMs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The best of three runs: other jobs on the machine inflate single runs
// (shared caches, page faults), never all three alike.
template <class F>
double timeMs(F f)
{
    double best = 1e300;
    for (int i = 0; i < 3; ++i) {
        const double t0 = threadMs();
        f();
        best = std::min(best, threadMs() - t0);
    }
    return best;
}

TEST(HostileGeometry, EachCaseIsBoundedAndClean)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Gf_Pixmap m(Gf_IRect(0, 0, 400, 300), 1, 0);
    struct Case {
        const char* name;
        std::vector<El> path;
        double width;
        std::vector<double> dashes;
        double phase;
    };
    const std::vector<Case> cases = {
        {"NaN point", {{0, 0, 1}, {nan, 5, 2}, {100, 100, 2}}, 1, {}, 0},
        {"inf point", {{0, 0, 1}, {inf, 5, 2}, {100, 100, 2}}, 1, {}, 0},
        {"1e20 points", {{-1e20, -1e20, 1}, {1e20, 3e19, 2}, {5e19, 1e20, 2}, {0, 0, 79}}, 1, {}, 0},
        {"1e20 curve", {{-1e20, 150, 1}, {-1e20, -1e20, 3}, {1e20, 1e20, 3}, {1e20, 150, 3}}, 1, {}, 0},
        {"width 1e300", {{10, 10, 1}, {200, 100, 2}, {50, 250, 2}}, 1e300, {}, 0},
        {"width 1e15 round", {{10, 10, 1}, {200, 100, 2}, {50, 250, 2}}, 1e15, {}, 0},
        {"width NaN", {{10, 10, 1}, {200, 100, 2}}, nan, {}, 0},
        {"dash [-1 -1]", {{10, 10, 1}, {390, 290, 2}}, 2, {-1, -1}, 0},
        {"dash [0 0]", {{10, 10, 1}, {390, 290, 2}}, 2, {0, 0}, 0},
        {"phase 1e12", {{10, 10, 1}, {390, 290, 2}}, 2, {3, 1}, 1e12},
        {"tiny dashes on a huge line", {{-1e9, 10, 1}, {1e9, 10, 2}}, 2, {0.001, 0.001}, 0},
        // Dots far wider than the pixmap, a few pixels apart: every cap holds
        // the whole pixmap.
        {"wide round dots", {{0, 0, 1}, {400, 300, 2}, {0, 300, 2}, {400, 0, 2}}, 1e5, {0, 2}, 0},
    };
    for (const Case& c : cases) {
        Gf_StrokeStyle st;
        st.width = c.width;
        st.cap = 1;
        st.join = 1;
        st.dashCount = int(c.dashes.size());
        for (size_t i = 0; i < c.dashes.size(); ++i) st.dashes[i] = c.dashes[i];
        st.dashPhase = c.phase;
        LogCapture quiet;
        const double fillMs =
            timeMs([&] { gf_FillPathMask(&m, Gf_PathView::of(c.path), false, m.area(), Gf_Matrix()); });
        const double strokeMs =
            timeMs([&] { gf_StrokePathMask(&m, Gf_PathView::of(c.path), st, m.area(), Gf_Matrix()); });
        EXPECT_LT(fillMs, kBudgetMs) << c.name;
        EXPECT_LT(strokeMs, kBudgetMs) << c.name;
        RecordProperty(c.name, std::to_string(fillMs) + " / " + std::to_string(strokeMs));
    }
    // Infinite or NaN matrices draw nothing.
    std::memset(m.samples, 0, m.byteCount());
    const auto sq = toPath({{{1, 1}, {9, 1}, {9, 9}}});
    gf_FillPathMask(&m, Gf_PathView::of(sq), false, m.area(), Gf_Matrix(inf, 0, 0, 1, 0, 0));
    gf_FillPathMask(&m, Gf_PathView::of(sq), false, m.area(), Gf_Matrix(nan, 0, 0, 1, 0, 0));
    for (size_t i = 0; i < m.byteCount(); ++i) ASSERT_EQ(m.samples[i], 0);
}

// The dash budget counts every dash of one stroke, whatever sub-path makes
// it: with room for 1,000, ten sub-paths of 200 dashes give five dashed rows
// and five solid ones, and one warning.
TEST(Stroke, TheDashBudgetCountsEverySubpathOfAStroke)
{
    const double old = gf_SetMaxDashesPerStroke(1000);
    std::vector<El> path;
    for (int i = 0; i < 10; ++i) {
        path.push_back({0, 5 + 10.0 * i, 1});
        path.push_back({400, 5 + 10.0 * i, 2});
    }
    Gf_StrokeStyle st;
    st.width = 2;
    st.dashCount = 2;
    st.dashes[0] = st.dashes[1] = 1;
    Gf_Pixmap m(Gf_IRect(0, 0, 400, 100), 1, 0);
    LogCapture log;
    gf_StrokePathMask(&m, Gf_PathView::of(path), st, m.area(), Gf_Matrix());
    gf_SetMaxDashesPerStroke(old);
    EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(),
                            [](const LogCapture::Line& l) { return l.text.find("Too many dashes") != std::string::npos; }),
              1);
    for (int i = 0; i < 10; ++i) {
        int lit = 0;
        for (int x = 10; x < 390; ++x) lit += *m.pixel(x, 5 + 10 * i) == 255;
        EXPECT_EQ(lit, i < 5 ? 190 : 380) << "row " << i;
    }
}

// Only the parts of a dashed line near the pixmap are dashed: a zig-zag
// leaving and entering a small pixmap many times, with every cap and join,
// gives the pixels it gives inside a pixmap that holds the whole line.
TEST(Stroke, DashesOutsideThePixmapKeepThePatternInside)
{
    std::vector<El> path = {{-300, 20, 1}};
    for (int i = 0; i < 12; ++i) path.push_back({-250 + 60.0 * i, i % 2 ? -200.0 : 260.0, 2});
    path.push_back({0, 0, 79});
    for (int cap = 0; cap < 3; ++cap) {
        Gf_StrokeStyle st;
        st.width = 3;
        st.cap = cap;
        st.join = cap;
        st.dashCount = 3;
        st.dashes[0] = 7;
        st.dashes[1] = 3.5;
        st.dashes[2] = 1;
        st.dashPhase = 2.5;
        const Gf_Matrix ctm(1, 0.1, -0.2, 1, 3, 2);
        Gf_Pixmap small(Gf_IRect(0, 0, 64, 48), 1, 0), large(Gf_IRect(-400, -400, 500, 500), 1, 0);
        gf_StrokePathMask(&small, Gf_PathView::of(path), st, small.area(), ctm);
        gf_StrokePathMask(&large, Gf_PathView::of(path), st, large.area(), ctm);
        int differ = 0, lit = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                differ += std::abs(*small.pixel(x, y) - *large.pixel(x, y)) > 1;
                lit += *small.pixel(x, y) > 0;
            }
        EXPECT_EQ(differ, 0) << "cap " << cap;
        EXPECT_GT(lit, 100);
    }
}

// Round caps and joins whose circle holds the whole pixmap, or misses it,
// are drawn with a few points outside it: the pixels must equal those of the
// finely divided arc, which a pixmap large enough to see the arc still gets.
TEST(Stroke, CoarseArcsFarFromThePixmapChangeNoPixel)
{
    struct Case {
        const char* name;
        double x0, y0, x1, y1, width;
    };
    const Case cases[] = {
        {"cap holds the area", 30, 20, 30, 400, 300},
        {"join holds the area", -200, 25, 32, 25, 600},
        {"cap misses the area", 30, 300, 200, 300, 200},
    };
    for (const Case& c : cases) {
        const std::vector<El> path = {{c.x0, c.y0, 1}, {c.x1, c.y1, 2}, {c.x1 + 50, c.y1 + 170, 2}};
        Gf_StrokeStyle st;
        st.width = c.width;
        st.cap = 1;
        st.join = 1;
        // Small: every arc is far from the area. Large: the same pixels lie
        // inside an area that every arc crosses.
        Gf_Pixmap small(Gf_IRect(0, 0, 64, 48), 1, 0);
        Gf_Pixmap large(Gf_IRect(-2000, -2000, 2000, 2000), 1, 0);
        gf_StrokePathMask(&small, Gf_PathView::of(path), st, small.area(), Gf_Matrix());
        gf_StrokePathMask(&large, Gf_PathView::of(path), st, large.area(), Gf_Matrix());
        int differ = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) differ += std::abs(*small.pixel(x, y) - *large.pixel(x, y)) > 1;
        EXPECT_EQ(differ, 0) << c.name;
    }
}

TEST(HostileGeometry, WideSpansAndCoincidentSubpaths)
{
    // A 40,000 px solid span.
    Gf_Pixmap wide(Gf_IRect(0, 0, 40000, 2), 1, 0);
    const auto bar = toPath({{{0, 0}, {40000, 0}, {40000, 2}, {0, 2}}});
    const double wideMs = timeMs([&] { gf_FillPathMask(&wide, Gf_PathView::of(bar), false, wide.area(), Gf_Matrix()); });
    EXPECT_LT(wideMs, kBudgetMs);
    RecordProperty("wide span", std::to_string(wideMs));
    for (int x = 0; x < 40000; ++x) ASSERT_EQ(*wide.pixel(x, 1), 255) << x;

    // 20,000 coincident sub-paths: cover and area sums beyond an int.
    std::vector<Poly> many(20000, Poly{{2.5, 2.5}, {30.25, 2.5}, {30.25, 20.75}, {2.5, 20.75}});
    const auto path = toPath(many);
    for (bool evenOdd : {false, true}) {
        Gf_Pixmap m(Gf_IRect(0, 0, 40, 30), 1, 0);
        const double ms = timeMs([&] { gf_FillPathMask(&m, Gf_PathView::of(path), evenOdd, m.area(), Gf_Matrix()); });
        EXPECT_LT(ms, kBudgetMs);
        RecordProperty(evenOdd ? "coincident even-odd" : "coincident non-zero", std::to_string(ms));
        EXPECT_EQ(*m.pixel(10, 10), evenOdd ? 0 : 255);  // 20,000 is even
        EXPECT_EQ(*m.pixel(35, 25), 0);
    }
}

}  // namespace
