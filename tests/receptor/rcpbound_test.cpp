// rcpbound end to end in a temporary working folder, on drawings from the
// fixture writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>

#include "boundary_raster.h"
#include "dxf_ring.h"
#include "errfile.h"
#include "receptor/dxf_fixture.h"
#include "receptor/work_dir.h"

using rcptest::RunResult;
using rcptest::WorkDir;

namespace {

// Path of the built program. DOCSEAL_BINARY_DIR must be defined by the build for this file to
// compile.
const std::string kExe = std::string(DOCSEAL_BINARY_DIR) + "/bin/rcpbound";

using Poly = std::vector<dxf::Vertex>;

// Layer "boundary" holds the site polyline. A line and a text on "building", placed just
// north-east of v[0], give the reader other entities to pass over.
dxf::Drawing siteDrawing(const Poly& v, const dxf::LwPolylineOptions& o = {}) {
    dxf::Drawing d;
    d.addLayer("boundary", 1);
    d.addLayer("building", 3);
    d.addEntity(dxf::line(d, "building", v[0].x + 1, v[0].y + 1, v[0].x + 2, v[0].y + 2));
    d.addEntity(dxf::lwpolyline(d, "boundary", v, o));
    d.addEntity(dxf::text(d, "building", v[0].x + 3, v[0].y + 3, 2.5, "office"));
    return d;
}

// Writes the drawing as boundary.dxf in the folder, then runs the program there and returns its
// status and captured streams.
RunResult runOn(const WorkDir& w, const dxf::Drawing& d) {
    d.writeFile(w.file("boundary.dxf"));
    return rcptest::run_in(w, kExe);
}

// The ASCII grid that the program writes to mid.txt, as read back by parseRaster.
struct Raster {
    int ncols = 0, nrows = 0;
    double xll = 0, yll = 0;
    std::vector<int> v;  // row-major, north row first, as in the file
    // i is the column counted from the west and j the row counted from the south, both 1-based.
    // Because the file lists the north row first, row j sits at index nrows - j; with 11 rows, j =
    // 1 is the eleventh row in the file.
    int at(int i, int j) const { return v[static_cast<std::size_t>(nrows - j) * ncols + (i - 1)]; }
    long count(int value) const { return std::count(v.begin(), v.end(), value); }
};

// Reads six label and value pairs, checks cell size 10 and nodata -9999, and then reads every
// remaining integer. The value count must equal ncols * nrows, or rows were lost or split wrongly.
Raster parseRaster(const std::string& text) {
    std::istringstream in(text);
    Raster r;
    std::string label;
    in >> label >> r.ncols >> label >> r.nrows >> label >> r.xll >> label >> r.yll;
    int cell = 0, nodata = 0;
    in >> label >> cell >> label >> nodata;
    EXPECT_EQ(cell, 10);
    EXPECT_EQ(nodata, -9999);
    int x;
    while (in >> x) r.v.push_back(x);
    EXPECT_EQ(r.v.size(), static_cast<std::size_t>(r.ncols) * r.nrows);
    return r;
}

// Independent expectation for a cell centre: inside the polygon or within
// 8.66 m of its edges it must be site (the band's sure reach with samples at
// most 10 m apart); outside and more than 10 m from the edges it must be
// outside. Between the two either is right.
double edgeDistance(const Poly& p, double x, double y) {
    // For each edge, projects the point onto the edge's line and clamps t to 0..1 so the nearest
    // point stays on the segment. A zero-length edge gives t = 0, the distance to its vertex.
    double best = 1e300;
    for (std::size_t k = 0; k < p.size(); ++k) {
        const auto& a = p[k];
        const auto& b = p[(k + 1) % p.size()];
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double len2 = dx * dx + dy * dy;
        double t = len2 > 0 ? ((x - a.x) * dx + (y - a.y) * dy) / len2 : 0;
        t = std::clamp(t, 0.0, 1.0);
        best = std::min(best, std::hypot(x - (a.x + t * dx), y - (a.y + t * dy)));
    }
    return best;
}
// Even-odd test with a ray toward +x: each edge that straddles the horizontal through y, with its
// crossing east of x, toggles the result. The strict > comparison counts a vertex on the ray once,
// and it skips horizontal edges, so their division by zero never runs.
bool inside(const Poly& p, double x, double y) {
    bool in = false;
    for (std::size_t k = 0, l = p.size() - 1; k < p.size(); l = k++) {
        if ((p[k].y > y) != (p[l].y > y) &&
            x < (p[l].x - p[k].x) * (y - p[k].y) / (p[l].y - p[k].y) + p[k].x)
            in = !in;
    }
    return in;
}
// Cell (i, j) is taken at xll + (i - 1) * 10, so xllcorner is the centre of the south-west cell.
// Cells in the ring from 8.66 to 10 m outside are not checked.
void expectSiteMask(const Raster& r, const Poly& p) {
    long sure = 0;
    for (int j = 1; j <= r.nrows; ++j) {
        for (int i = 1; i <= r.ncols; ++i) {
            const double x = r.xll + (i - 1) * 10.0, y = r.yll + (j - 1) * 10.0;
            const double d = edgeDistance(p, x, y);
            if (inside(p, x, y) || d <= 8.66) {
                EXPECT_EQ(r.at(i, j), 1) << "cell " << i << "," << j << " at " << x << "," << y;
                ++sure;
            } else if (d > 10.0) {
                EXPECT_EQ(r.at(i, j), -8888) << "cell " << i << "," << j << " at " << x << "," << y;
                ++sure;
            }
        }
    }
    // Requires more than half the cells to fall in a checked class, so a grid made mostly of
    // unchecked ring cells cannot pass by default.
    EXPECT_GT(sure, static_cast<long>(r.v.size()) / 2);
}

// Takes the polygon by value and returns the moved copy, so the caller's list is not changed.
Poly shifted(Poly p, double dx, double dy) {
    for (auto& v : p) {
        v.x += dx;
        v.y += dy;
    }
    return p;
}

// Builds the expected error file from the program's own table, in the form raise_error writes: a
// leading blank and CR LF on each line.
std::string errorBytes(int code) {
    std::string s;
    for (const std::string& l : rcp::error_lines(code)) s += " " + l + "\r\n";
    return s;
}

}  // namespace

// A 100 m square gives 100 / 10 + 1 = 11 columns and rows, with the corner at the polygon's
// minimum. Every cell centre lies inside or on an edge, so all are 1. A successful run prints
// nothing on either stream.
TEST(Rcpbound, SquareGivesAllSiteCellsByteForByte) {
    WorkDir w;
    const Poly sq = {{200000, 450000}, {200100, 450000}, {200100, 450100}, {200000, 450100}};
    RunResult r = runOn(w, siteDrawing(sq));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    std::string expect =
        "ncols         11\r\n"
        "nrows         11\r\n"
        "xllcorner   200000.000\r\n"
        "yllcorner   450000.000\r\n"
        "cellsize      10\r\n"
        "NODATA_value  -9999\r\n";
    std::string row;
    // The first value takes five characters and each later one six, a blank before a five-wide
    // field, so "1" is padded to "    1" and "     1".
    for (int i = 0; i < 11; ++i) row += i ? "     1" : "    1";
    for (int j = 0; j < 11; ++j) expect += row + "\r\n";
    EXPECT_EQ(w.read("mid.txt"), expect);
    EXPECT_FALSE(w.exists("0error.txt"));
}

// Legs of 200 m give a 21 by 21 grid. Row j keeps 21 site cells for j <= 2 and 23 - j above that,
// so 2 * 21 + (20 + 19 + ... + 2) = 42 + 209 = 251 site cells and 441 - 251 = 190 outside.
TEST(Rcpbound, RightTriangle) {
    WorkDir w;
    const Poly tri = {{300000, 400000}, {300200, 400000}, {300000, 400200}};
    RunResult r = runOn(w, siteDrawing(tri));
    ASSERT_EQ(r.status, 0) << r.err;
    Raster g = parseRaster(w.read("mid.txt"));
    ASSERT_EQ(g.ncols, 21);
    ASSERT_EQ(g.nrows, 21);
    for (int j = 1; j <= 21; ++j) {
        // The band reaches past the hypotenuse x + y = 200. At j = 3 (y = 20), 20 cells are site;
        // the last, at x = 190, lies (190 + 20 - 200) / sqrt 2 = 7.07 m outside, within 8.66.
        const int ones = j <= 2 ? 21 : 23 - j;
        for (int i = 1; i <= 21; ++i) EXPECT_EQ(g.at(i, j), i <= ones ? 1 : -8888) << i << "," << j;
    }
    EXPECT_EQ(g.count(1), 251);
    EXPECT_EQ(g.count(-8888), 190);
    expectSiteMask(g, tri);
}

// The uneven shift keeps edges off round coordinates. A 300 m extent gives 300 / 10 + 1 = 31
// columns and rows.
TEST(Rcpbound, ConcaveSiteWithBentNotchIsFilledBySpreading) {
    // The notch enters from the east and turns south: its southern part is
    // reached from no edge of the grid in a straight line.
    const Poly p = shifted({{0, 0}, {300, 0}, {300, 205}, {105, 205}, {105, 55}, {55, 55},
                            {55, 255}, {300, 255}, {300, 300}, {0, 300}},
                           512345.5, 298765.25);
    WorkDir w;
    RunResult r = runOn(w, siteDrawing(p));
    ASSERT_EQ(r.status, 0) << r.err;
    Raster g = parseRaster(w.read("mid.txt"));
    EXPECT_EQ(g.ncols, 31);
    EXPECT_EQ(g.nrows, 31);
    expectSiteMask(g, p);
    // A cell deep in the southern arm of the notch is outside.
    EXPECT_EQ(g.at(9, 10), -8888);
}

// In a 15 m inlet every point is at most 7.5 m from an edge, inside the band's 8.66 m reach, so no
// cell can be outside.
TEST(Rcpbound, NarrowInletIsClosedByTheBand) {
    // A 15 m inlet: every cell in it lies within the band.
    const Poly p = shifted({{0, 0}, {300, 0}, {300, 145}, {100, 145}, {100, 160}, {300, 160},
                            {300, 300}, {0, 300}},
                           100000, 100000);
    WorkDir w;
    RunResult r = runOn(w, siteDrawing(p));
    ASSERT_EQ(r.status, 0) << r.err;
    Raster g = parseRaster(w.read("mid.txt"));
    expectSiteMask(g, p);
    EXPECT_EQ(g.count(-8888), 0);
    // A 40 m inlet keeps its middle outside.
    const Poly q = shifted({{0, 0}, {300, 0}, {300, 135}, {100, 135}, {100, 175}, {300, 175},
                            {300, 300}, {0, 300}},
                           100000, 100000);
    RunResult r2 = runOn(w, siteDrawing(q));
    ASSERT_EQ(r2.status, 0) << r2.err;
    Raster g2 = parseRaster(w.read("mid.txt"));
    expectSiteMask(g2, q);
    // In the 40 m inlet (y 135 to 175), cell (25, 16) is at (240, 150), 15 m from both inlet
    // edges, so it must be outside.
    EXPECT_EQ(g2.at(25, 16), -8888);
}

TEST(Rcpbound, UShapedSiteDoesNotLeakAtItsFirstVertex) {
    // Vertex 1 lies mid-edge on the bottom of the U's notch, on a line halfway
    // between two rows of cell centres; the perimeter of 1,419 m leaves 9 m
    // from the last sample to vertex 1 and 19 m to the second sample.
    const double x0 = 250000, y0 = 350000;
    // Edge lengths 100.5 + 95 + 100 + 200 + 414.5 + 200 + 100 + 95 + 114 sum to the 1,419 m
    // perimeter.
    const Poly u = shifted({{200.5, 105}, {100, 105}, {100, 200}, {0, 200}, {0, 0},
                            {414.5, 0}, {414.5, 200}, {314.5, 200}, {314.5, 105}},
                           x0, y0);
    WorkDir w;
    RunResult r = runOn(w, siteDrawing(u));
    ASSERT_EQ(r.status, 0) << r.err;
    Raster g = parseRaster(w.read("mid.txt"));
    expectSiteMask(g, u);
    const long site = g.count(1);

    // Without vertex 1 in the band the outside floods in through the two
    // unmarked cells across the edge: the fixture does show the leak.
    rcp::Ring<float> ring;
    for (const auto& v : u) {
        ring.x.push_back(static_cast<float>(v.x));
        ring.y.push_back(static_cast<float>(v.y));
    }
    ring.count = static_cast<std::int32_t>(u.size());
    ring.x.push_back(ring.x[0]);
    ring.y.push_back(ring.y[0]);
    ring.xmin = *std::min_element(ring.x.begin(), ring.x.end());
    ring.xmax = *std::max_element(ring.x.begin(), ring.x.end());
    ring.ymin = *std::min_element(ring.y.begin(), ring.y.end());
    ring.ymax = *std::max_element(ring.y.begin(), ring.y.end());
    rcp::Samples<float> s = rcp::resample_ring(ring, 10.0f);
    // With 10 m steps the samples sit at 0, 10, ..., 1,410, which is 142 values, and 1,419 - 1,410
    // leaves 9 m to vertex 1.
    ASSERT_EQ(s.size(), 142u);  // arc lengths 0 to 1,410
    // Dropping the sample at vertex 1 opens a 19 m gap from arc length 1,410 around to 10, which
    // is wider than the band can close.
    s.x.erase(s.x.begin());
    s.y.erase(s.y.begin());
    rcp::SiteRaster leaky(g.ncols, g.nrows, ring.xmin, ring.ymin);
    rcp::mark_band(leaky, s.x, s.y);
    rcp::mark_outside(leaky);
    // With the gap, outside fill runs through into the site, so less than half of the correct site
    // count is left.
    EXPECT_LT(static_cast<long>(leaky.count(rcp::SiteRaster::Site)), site / 2);
}

// A repeated first vertex makes a zero-length edge. The run must still succeed and give the 100 m
// square's 11 * 11 = 121 site cells.
TEST(Rcpbound, FirstVertexCoincidingWithTheSecond) {
    const Poly p = {{600000, 100000}, {600000, 100000}, {600100, 100000}, {600100, 100100},
                    {600000, 100100}};
    WorkDir w;
    RunResult r = runOn(w, siteDrawing(p));
    ASSERT_EQ(r.status, 0) << r.err;
    Raster g = parseRaster(w.read("mid.txt"));
    EXPECT_EQ(g.count(1), 121);
}

// Each failure must exit with status 0 and no output, and leave the numbered error file. Every
// case runs twice, with and without a stale mid.txt.
TEST(Rcpbound, NumberedErrorsTable) {
    struct Case {
        const char* name;
        int code;
        std::function<void(const WorkDir&)> make;
    };
    const Poly sq = {{1000, 1000}, {1100, 1000}, {1100, 1100}, {1000, 1100}};
    const Case cases[] = {
        {"missing drawing", 1, [](const WorkDir&) {}},
        {"two polylines", 1,
         [&](const WorkDir& w) {
             dxf::Drawing d = siteDrawing(sq);
             d.addEntity(dxf::lwpolyline(d, "building", {{0, 0}, {5, 0}, {5, 5}}));
             d.writeFile(w.file("boundary.dxf"));
         }},
        {"two polylines in an old version", 1,
         [&](const WorkDir& w) {
             dxf::Drawing d = siteDrawing(sq);
             d.version = "AC1018";
             d.addEntity(dxf::lwpolyline(d, "boundary", sq));
             d.writeFile(w.file("boundary.dxf"));
         }},
        {"no polyline", 1,
         [&](const WorkDir& w) {
             dxf::Drawing d;
             d.addLayer("boundary");
             d.addEntity(dxf::line(d, "boundary", 0, 0, 10, 10));
             d.writeFile(w.file("boundary.dxf"));
         }},
        {"version AC1018", 2,
         [&](const WorkDir& w) {
             dxf::Drawing d = siteDrawing(sq);
             d.version = "AC1018";
             d.writeFile(w.file("boundary.dxf"));
         }},
        {"no vertices", 3,
         [&](const WorkDir& w) {
             dxf::LwPolylineOptions o;
             o.writeCount = false;
             siteDrawing(sq, o).writeFile(w.file("boundary.dxf"));
         }},
        {"vertex count 0", 3,
         [&](const WorkDir& w) {
             dxf::LwPolylineOptions o;
             o.count = 0;
             siteDrawing(sq, o).writeFile(w.file("boundary.dxf"));
         }},
        {"open polyline", 4,
         [&](const WorkDir& w) {
             dxf::LwPolylineOptions o;
             o.closed = false;
             siteDrawing(sq, o).writeFile(w.file("boundary.dxf"));
         }},
        {"no boundary layer", 5,
         [&](const WorkDir& w) {
             dxf::Drawing d;
             d.addLayer("Boundary");
             d.addEntity(dxf::lwpolyline(d, "Boundary", sq));
             d.writeFile(w.file("boundary.dxf"));
         }},
    };
    for (const Case& c : cases) {
        for (bool oldRaster : {false, true}) {
            WorkDir w;
            c.make(w);
            // A stale raster shows whether a failed run truncates or removes an existing mid.txt.
            if (oldRaster) w.write("mid.txt", "old raster\r\n");
            RunResult r = rcptest::run_in(w, kExe);
            EXPECT_EQ(r.status, 0) << c.name;
            EXPECT_EQ(r.out + r.err, "") << c.name;
            ASSERT_TRUE(w.exists("0error.txt")) << c.name;
            EXPECT_EQ(w.read("0error.txt"), errorBytes(c.code)) << c.name;
            EXPECT_TRUE(w.exists("boundary.dxf")) << c.name;  // created when missing
            // An existing raster keeps its bytes, so opening does not truncate. Without one, code
            // 1 leaves mid.txt absent, and the other codes leave an empty file behind.
            if (oldRaster) {
                EXPECT_EQ(w.read("mid.txt"), "old raster\r\n") << c.name;
            } else if (c.code == 1) {
                EXPECT_FALSE(w.exists("mid.txt")) << c.name;   // untouched
            } else {
                EXPECT_EQ(w.read("mid.txt"), "") << c.name;    // opened, not written
            }
        }
    }
}

// Unreadable drawings end with a nonzero status and a message naming boundary.dxf. They remove
// mid.txt and leave no numbered error file.
TEST(Rcpbound, FatalReadsEndWithStatusAndRemoveTheRaster) {
    struct Case {
        const char* name;
        std::string drawing;
    };
    const Poly sq = {{1000, 1000}, {1100, 1000}, {1100, 1100}, {1000, 1100}};
    dxf::Drawing noVersion = siteDrawing(sq);
    std::string nv = noVersion.str();
    // The replacement has the same 8 bytes as $ACADVER, so nothing else in the drawing moves.
    nv.replace(nv.find("$ACADVER"), 8, "$ACADXXX");
    std::string badNumber = siteDrawing(sq).str();
    // The 11-byte match is the first group 20 with value 1000.0. The letter O replaces a zero, so
    // the value is the same length but not a number.
    badNumber.replace(badNumber.find(" 20\r\n1000.0"), 11, " 20\r\n1O00.0");
    dxf::Drawing markerFirst;  // the only polyline comes before the layer line
    markerFirst.addEntity(dxf::lwpolyline(markerFirst, "0", sq));
    std::string mf = markerFirst.str();
    // A group 8 naming boundary is appended after the whole drawing, so nothing follows the layer
    // line.
    mf += "  8\r\nboundary\r\n";
    const Case cases[] = {
        {"no $ACADVER", nv},
        {"coordinate not a number", badNumber},
        {"no marker after the layer", mf},
    };
    for (const Case& c : cases) {
        WorkDir w;
        w.write("boundary.dxf", c.drawing);
        w.write("mid.txt", "stale raster of an earlier run\r\n");
        RunResult r = rcptest::run_in(w, kExe);
        EXPECT_NE(r.status, 0) << c.name;
        EXPECT_NE(r.err.find("boundary.dxf"), std::string::npos) << c.name << ": " << r.err;
        EXPECT_FALSE(w.exists("mid.txt")) << c.name;
        EXPECT_FALSE(w.exists("0error.txt")) << c.name;
    }
}

// The first two corners need more than the ten characters of the F10.3 corner field, as
// fits_real_field shows for 1000000 and -100000. 100 km at 10 m gives 10,001 columns, which the
// program reports as too large.
TEST(Rcpbound, CornerOrSizeTheRasterCannotHoldStops) {
    struct Case {
        const char* name;
        Poly p;
        const char* says;
    };
    const Case cases[] = {
        {"x of a million", {{1000000, 5000}, {1000100, 5000}, {1000100, 5100}}, "corner"},
        {"y below -99999.999", {{5000, -100000}, {5100, -100000}, {5100, -99900}}, "corner"},
        {"100 km wide", {{0, 0}, {100000, 0}, {100000, 100}}, "too large"},
    };
    for (const Case& c : cases) {
        WorkDir w;
        w.write("mid.txt", "stale\r\n");
        RunResult r = runOn(w, siteDrawing(c.p));
        EXPECT_NE(r.status, 0) << c.name;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
        EXPECT_FALSE(w.exists("mid.txt")) << c.name;
    }
    // -99999.5 still fits (-99999.999 is -100000 in single precision).
    WorkDir w;
    RunResult r = runOn(w, siteDrawing({{-99999.5, 0}, {-99899.5, 0}, {-99899.5, 100}}));
    EXPECT_EQ(r.status, 0) << r.err;
    // -99999.5 is exact in single precision and writes as -99999.500 in ten characters.
    EXPECT_NE(w.read("mid.txt").find("xllcorner   -99999.500\r\n"), std::string::npos);
}

// 14,990 / 10 + 1 = 1,500 columns and 100 / 10 + 1 = 11 rows. Each row is split into records of
// 1,000 and 500 values, so the file has 6 + 2 * 11 lines.
TEST(Rcpbound, RasterWiderThanAThousandColumns) {
    // 1,500 columns: each row is written as records of at most 1,000 values
    // and reads back whole.
    WorkDir w;
    const Poly p = {{10000, 20000}, {24990, 20000}, {24990, 20100}, {10000, 20100}};
    RunResult r = runOn(w, siteDrawing(p));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = w.read("mid.txt");
    Raster g = parseRaster(text);
    EXPECT_EQ(g.ncols, 1500);
    EXPECT_EQ(g.nrows, 11);
    EXPECT_EQ(g.count(1), 1500 * 11);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6 + 2 * 11);
    rcp::RecordFile f;
    rcp::open_file(f, w.file("mid.txt"), rcp::OpenMode::OpenOrCreate);
    // A read_list with no items skips one line, here each of the six header lines.
    for (int k = 0; k < 6; ++k) rcp::read_list(f, {});
    std::vector<std::int32_t> row(1500);
    // One read of 1,500 integers takes both records of a row, since a list continues over lines.
    for (int j = 0; j < 11; ++j) ASSERT_TRUE(rcp::read_list(f, {rcp::integers(row.data(), row.size())}));
    EXPECT_FALSE(rcp::read_list(f, {}, rcp::AtEnd::Report));
}

// 9,990 / 10 + 1 = 1,000 columns and rows. The first y, 4000000 - 3700000, is 300000 like the
// others.
TEST(Rcpbound, FortyKilometrePerimeter) {
    // A square of 9,990 m: a 1,000 by 1,000 raster, all site.
    WorkDir w;
    const Poly p = {{300000, 4000000 - 3700000}, {309990, 300000}, {309990, 309990}, {300000, 309990}};
    RunResult r = runOn(w, siteDrawing(p));
    ASSERT_EQ(r.status, 0) << r.err;
    Raster g = parseRaster(w.read("mid.txt"));
    EXPECT_EQ(g.ncols, 1000);
    EXPECT_EQ(g.nrows, 1000);
    EXPECT_EQ(g.count(1), 1000 * 1000);
}

TEST(Rcpbound, OldErrorFileStaysAfterASuccessfulRun) {
    // rcpbound checks no earlier step; its own old error file stays and keeps
    // blocking the later steps until the user removes it.
    WorkDir w;
    w.write("0error.txt", errorBytes(2));
    RunResult r = runOn(w, siteDrawing({{0, 0}, {100, 0}, {100, 100}, {0, 100}}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(w.read("0error.txt"), errorBytes(2));
    EXPECT_TRUE(w.exists("mid.txt"));
}

TEST(Rcpbound, LfLineEndsAndBulgesReadTheSame) {
    const Poly base = {{200000, 450000}, {200100, 450000}, {200100, 450100}, {200000, 450100}};
    WorkDir a;
    RunResult ra = runOn(a, siteDrawing(base));
    ASSERT_EQ(ra.status, 0);
    Poly withGroups = base;
    // A bulge and a width on the square must not change the grid, and neither must LF line ends
    // instead of CR LF.
    withGroups[0].bulge = 0.1;
    withGroups[1].startWidth = 1.0;
    withGroups[1].endWidth = 1.0;
    withGroups[3].bulge = -0.2;
    dxf::Drawing d = siteDrawing(withGroups);
    d.crlf = false;
    WorkDir b;
    RunResult rb = runOn(b, d);
    ASSERT_EQ(rb.status, 0) << rb.err;
    EXPECT_EQ(a.read("mid.txt"), b.read("mid.txt"));
}
