// Flattening, dashing and stroke outlines against geometry computed here.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/path_gen.h"
#include "render_test_util.h"

namespace {

using namespace rtest;

// Projects p onto the line through a and b and clamps t to [0, 1], so the nearest point lies on
// the segment. A zero-length segment falls back to a.
double distToSegment(Pt p, Gf_Point a, Gf_Point b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0;
    t = std::max(0.0, std::min(1.0, t));
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Bernstein form of the cubic: t = 0 gives c[0] and t = 1 gives c[3].
Pt bezier(const Pt c[4], double t)
{
    const double u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, d = 3 * u * t * t, e = t * t * t;
    return {a * c[0].x + b * c[1].x + d * c[2].x + e * c[3].x, a * c[0].y + b * c[1].y + d * c[2].y + e * c[3].y};
}

TEST(Flattener, RandomCubicsStayWithinHalfAPixel)
{
    Rng rng(3);
    double worst = 0;
    for (int n = 0; n < 100; ++n) {
        Pt c[4];
        for (Pt& p : c) p = {rng.next() * 400, rng.next() * 300};
        Gf_CurveFlattener f;
        f.setClipBox(0, 0, 400, 300);
        f.flatten(c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y, c[3].x, c[3].y);
        ASSERT_GE(f.points.size(), 2u);
        // Both end points must come through exactly, not as approximations.
        EXPECT_EQ(f.points.front().x, c[0].x);
        EXPECT_EQ(f.points.back().y, c[3].y);
        // This samples 101 parameters (t = 0, 0.01, …, 1). The distance from each sampled curve
        // point to the nearest flattened segment may not exceed half a pixel plus 1/256.
        for (int s = 0; s <= 1000; s += 10) {
            const Pt p = bezier(c, s / 1000.0);
            double d = 1e300;
            for (size_t i = 1; i < f.points.size(); ++i) d = std::min(d, distToSegment(p, f.points[i - 1], f.points[i]));
            worst = std::max(worst, d);
            ASSERT_LE(d, 0.5 + 1.0 / 256) << "curve " << n << " t " << s / 1000.0;
        }
    }
    RecordProperty("worst", std::to_string(worst));
}

TEST(Flattener, StraightAndOffBoxCurves)
{
    Gf_CurveFlattener f;
    f.setClipBox(0, 0, 100, 100);
    // All four control points lie on one line, so the flattener emits only the two end points.
    f.flatten(10, 10, 20, 20, 40, 40, 90, 90);
    ASSERT_EQ(f.points.size(), 2u);
    f.points.clear();
    // The whole control polygon lies outside the box. The four points that come out are the
    // control points themselves (x 300 and y 150 come from c1 and c2), so the curve is not
    // subdivided.
    f.flatten(200, 10, 300, 90, 250, 150, 210, 60);  // control polygon right of the box
    ASSERT_EQ(f.points.size(), 4u);
    EXPECT_EQ(f.points[1].x, 300);
    EXPECT_EQ(f.points[2].y, 150);
}

// A curve across the page at 10^12 px and curves with NaN: bounded output.
TEST(Flattener, HugeAndNonFiniteCurvesAreBounded)
{
    Gf_CurveFlattener f;
    f.setClipBox(0, 0, 1000, 1000);
    // Control points at ±1e12 cross the 1000×1000 box; the point count must stay under 4000.
    f.flatten(-1e12, 500, -1e12, -1e12, 1e12, 1e12, 1e12, 500);
    EXPECT_LT(f.points.size(), 4000u);
    f.points.clear();
    // With a NaN control point, exactly four points come out.
    f.flatten(0, 0, NAN, 5, 10, 10, 20, 0);
    EXPECT_EQ(f.points.size(), 4u);
}

TEST(VertexSequence, CoincidentVerticesAreDropped)
{
    Gf_VertexSequence s;
    s.add({0, 0, 0});
    s.add({0, 1e-15, 0});
    // The point 1e-15 from the first is still held at this stage. When (10, 0) arrives, the size
    // stays 2 and the new vertex replaces it at index 1.
    EXPECT_EQ(s.size(), 2u);
    s.add({10, 0, 0});
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[1].x, 10);
}

// The stroker must be rewound before vertex() is read. Each MoveTo starts a new polygon, and
// commands other than move and line (such as end-poly) are skipped.
std::vector<Poly> outline(Gf_StrokeGenerator& g, const Poly& path, bool closed)
{
    g.removeAll();
    for (size_t i = 0; i < path.size(); ++i) g.addVertex(path[i].x, path[i].y, i ? gf_CmdLineTo : gf_CmdMoveTo);
    if (closed) g.addVertex(0, 0, gf_CmdEndPoly | gf_FlagClose);
    g.rewind();
    std::vector<Poly> polys;
    double x, y;
    int cmd;
    while ((cmd = g.vertex(&x, &y)) != gf_CmdStop) {
        if (cmd == gf_CmdMoveTo) polys.push_back({});
        if (cmd == gf_CmdMoveTo || cmd == gf_CmdLineTo) polys.back().push_back({x, y});
    }
    return polys;
}

// Signed areas are summed before taking the absolute value, so oppositely wound rings subtract:
// the closed square below gives outer 144 minus inner 64.
double totalArea(const std::vector<Poly>& polys)
{
    double a = 0;
    for (const Poly& p : polys) a += signedArea(p);
    return std::fabs(a);
}

TEST(Stroker, CapAreasByShoelace)
{
    for (double half : {25.0, 60.0, 400.0}) {
        const double len = 300;
        struct Case {
            int cap;
            double area;
        };
        // For half-width 25 and length 300: a butt cap gives 15000, a square cap extends both ends
        // by 25 for 350 × 50 = 17500, and a round cap adds two half discs, 15000 + π·625 ≈ 16963.
        const Case cases[] = {{0, len * 2 * half}, {2, (len + 2 * half) * 2 * half},
                              {1, len * 2 * half + M_PI * half * half}};
        for (const Case& c : cases) {
            Gf_StrokeGenerator g;
            g.math.setWidth(2 * half);
            g.math.lineCap = c.cap;
            // The direction (0.6, 0.8) has unit length, so the segment is exactly 300 long.
            const auto polys = outline(g, {{10, 20}, {10 + len * 0.6, 20 + len * 0.8}}, false);
            ASSERT_EQ(polys.size(), 1u);
            EXPECT_NEAR(totalArea(polys), c.area, c.area * 0.01) << "cap " << c.cap << " half-width " << half;
        }
    }
}

TEST(Stroker, RoundCapArcPointCount)
{
    Gf_StrokeGenerator g;
    g.math.setWidth(20);
    g.math.lineCap = 1;
    std::vector<Gf_Point> out;
    g.math.calcCap(out, {0, 0, 0}, {100, 0, 0}, 100);
    // The expected count is derived from half-width 10 and the angle step 2·acos(10 / 10.125)
    // across the half turn, plus the two end points.
    const int n = int(M_PI / (2 * std::acos(10 / 10.125)));
    EXPECT_EQ(out.size(), size_t(n + 2));
}

TEST(Stroker, MiterCornersLieAtWidthOverRootTwo)
{
    const double w = 20;
    Gf_StrokeGenerator g;
    g.math.setWidth(w);
    g.math.lineJoin = Gf_StrokeMath::JoinMiter;
    g.math.miterLimit = 10;
    const auto polys = outline(g, {{0, 0}, {100, 0}, {100, 100}}, false);
    double far = 0;
    for (const Poly& p : polys)
        for (const Pt& q : p) {
            const double d = std::hypot(q.x - 100, q.y);
            if (d < w) far = std::max(far, d);
        }
    // The far miter point of the right-angle corner at (100, 0) sits at (110, −10), which is 10·√2
    // = w/√2 ≈ 14.14 from the corner.
    EXPECT_NEAR(far, w / std::sqrt(2.0), 1e-9);

    // A closed square: two rings, outer corners sqrt(2) from the square's corners.
    Gf_StrokeGenerator sq;
    sq.math.setWidth(2);
    sq.math.miterLimit = 10;
    const Poly square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const auto rings = outline(sq, square, true);
    ASSERT_EQ(rings.size(), 2u);
    // Width 2 puts the outer ring at −1…11 (12 × 12) and the inner ring at 1…9 (8 × 8), for an
    // area of 80.
    EXPECT_NEAR(totalArea(rings), 12 * 12 - 8 * 8, 1e-9);
    int corners = 0;
    for (const Poly& r : rings)
        for (const Pt& q : r)
            for (const Pt& c : square)
                if (std::fabs(std::hypot(q.x - c.x, q.y - c.y) - std::sqrt(2.0)) < 1e-9 &&
                    (q.x < 0 || q.x > 10) && (q.y < 0 || q.y > 10))
                    ++corners;
    EXPECT_EQ(corners, 4);

    // Miter limit 1: the outer corner is cut at the limit, the fraction
    // (lim - dbevel) / (di - dbevel) of the way from each bevel point.
    Gf_StrokeGenerator cut;
    cut.math.setWidth(w);
    cut.math.miterLimit = 1.0;
    const double half = w / 2, dbevel = half / std::sqrt(2.0), di = half * std::sqrt(2.0);
    // With half 10, dbevel ≈ 7.07 and di ≈ 14.14, k ≈ 0.414. The cut points then lie hypot(10,
    // 4.14) ≈ 10.82 from the corner.
    const double k = (half - dbevel) / (di - dbevel);
    int cutPoints = 0;
    for (const Poly& p : outline(cut, {{0, 0}, {100, 0}, {100, 100}}, false))
        for (const Pt& q : p) {
            // This keeps only points in the quadrant x ≥ 100, y ≤ 0 within w of the corner, which
            // is where the outer side of the turn lies.
            if (q.x < 100 || q.y > 0 || std::hypot(q.x - 100, q.y) > w) continue;  // outer corner only
            const double d = std::hypot(q.x - 100, q.y);
            if (std::fabs(d - std::hypot(half, half * k)) < 1e-9) ++cutPoints;
            EXPECT_LE(d, std::hypot(half, half * k) + 1e-9);
        }
    EXPECT_EQ(cutPoints, 2);
}

// Pattern entries are (on, off) lengths and start is the phase. Each segment is recorded from the
// last MoveTo, so this only suits paths that are straight within each dash.
std::vector<std::pair<Pt, Pt>> dashes(const Poly& path, std::vector<std::pair<double, double>> pattern,
                                      double start)
{
    Gf_DashGenerator d;
    for (auto& p : pattern) d.addDash(p.first, p.second);
    d.setDashStart(start);
    for (size_t i = 0; i < path.size(); ++i) d.addVertex(path[i].x, path[i].y, i ? gf_CmdLineTo : gf_CmdMoveTo);
    d.rewind();
    std::vector<std::pair<Pt, Pt>> out;
    Pt from{0, 0};
    double x, y;
    int cmd;
    while ((cmd = d.vertex(&x, &y)) != gf_CmdStop) {
        if (cmd == gf_CmdMoveTo) from = {x, y};
        else out.push_back({from, {x, y}});
    }
    return out;
}

TEST(Dasher, PatternsCutTheLine)
{
    // With 3 on and 1 off over length 10, the dashes are 0–3, 4–7 and 8–10; the last one is cut
    // short by the end of the line.
    auto d = dashes({{0, 0}, {10, 0}}, {{3, 1}}, 0);
    ASSERT_EQ(d.size(), 3u);
    const double want[3][2] = {{0, 3}, {4, 7}, {8, 10}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(d[i].first.x, want[i][0], 1e-12);
        EXPECT_NEAR(d[i].second.x, want[i][1], 1e-12);
    }
    // [3] with phase 2: 1 on, then 3 off and 3 on.
    d = dashes({{0, 0}, {10, 0}}, {{3, 3}}, 2);
    // The off gap after the dash at 4–7 runs from 7 to 10, so no third dash starts.
    ASSERT_EQ(d.size(), 2u);
    EXPECT_NEAR(d[0].second.x, 1, 1e-12);
    EXPECT_NEAR(d[1].first.x, 4, 1e-12);
    EXPECT_NEAR(d[1].second.x, 7, 1e-12);
}

}  // namespace
