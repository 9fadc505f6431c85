// DXF boundary reading: version test, layer and marker search, vertices and
// resampling, on drawings from the fixture writer.
#include <gtest/gtest.h>

#include <cmath>

#include "dxf_ring.h"
#include "receptor/dxf_fixture.h"
#include "receptor/work_dir.h"

using namespace rcp;
using rcptest::WorkDir;

namespace {

// Writes over boundary.dxf in the work dir, then opens it for reading.
RecordFile openDrawing(const WorkDir& d, const dxf::Drawing& dr) {
    dr.writeFile(d.file("boundary.dxf"));
    RecordFile f;
    open_file(f, d.file("boundary.dxf"), OpenMode::OpenOrCreate);
    return f;
}

// The boundary polyline sits between a road line and a text entity, so the reader must skip
// unrelated entities on both sides.
dxf::Drawing boundaryDrawing(const std::vector<dxf::Vertex>& v,
                             const dxf::LwPolylineOptions& o = {}) {
    dxf::Drawing d;
    d.addLayer("boundary", 1);
    d.addLayer("road");
    d.addEntity(dxf::line(d, "road", 0, -50, 500, -50));
    d.addEntity(dxf::lwpolyline(d, "boundary", v, o));
    d.addEntity(dxf::text(d, "road", 10, -60, 2.5, "site"));
    return d;
}

// Runs the version check, the search and the vertex reading, in that order, on the same open file.
// expect lets a case require a failure result, and the ring is returned either way.
template <typename Real>
Ring<Real> readRing(const WorkDir& wd, const dxf::Drawing& dr, const DxfBuild& build,
                    RingResult expect = RingResult::Found) {
    RecordFile f = openDrawing(wd, dr);
    EXPECT_TRUE(check_dxf_version(f));
    EXPECT_EQ(find_boundary_polyline(f, build), RingResult::Found);
    Ring<Real> ring;
    EXPECT_EQ(read_ring_vertices(f, build, ring), expect);
    return ring;
}

}  // namespace

TEST(DxfRing, VersionTable) {
    struct Case {
        const char* version;
        bool match;
    };
    // The expectations show a match on a leading "AC1021": a longer value passes, while a shorter
    // value, lower case or another release fails.
    for (const Case& c : {Case{"AC1021", true}, Case{"AC1018", false}, Case{"AC10210", true},
                          Case{"AC1024", false}, Case{"ac1021", false}, Case{"AC102", false}}) {
        WorkDir wd;
        dxf::Drawing dr = boundaryDrawing({{0, 0}, {10, 0}, {10, 10}});
        dr.version = c.version;
        RecordFile f = openDrawing(wd, dr);
        EXPECT_EQ(check_dxf_version(f), c.match) << c.version;
    }
}

TEST(DxfRing, NoVersionLineIsFatal) {
    WorkDir wd;
    // A header with no $ACADVER makes the check throw instead of returning false.
    wd.write("boundary.dxf", "  0\r\nSECTION\r\n  2\r\nHEADER\r\n  0\r\nENDSEC\r\n  0\r\nEOF\r\n");
    RecordFile f;
    open_file(f, wd.file("boundary.dxf"), OpenMode::OpenOrCreate);
    EXPECT_THROW(check_dxf_version(f), FatalError);
}

TEST(DxfRing, LayerLineMatching) {
    // Upper case or a leading blank is not the layer; trailing blanks are.
    struct Case {
        const char* layer;
        bool found;
    };
    for (const Case& c : {Case{"boundary", true}, Case{"BOUNDARY", false}, Case{" boundary", false},
                          Case{"boundary   ", true}, Case{"boundary2", false}}) {
        WorkDir wd;
        dxf::Drawing dr;
        dr.addLayer(c.layer);
        dr.addEntity(dxf::lwpolyline(dr, c.layer, {{0, 0}, {10, 0}, {10, 10}}));
        RecordFile f = openDrawing(wd, dr);
        ASSERT_TRUE(check_dxf_version(f));
        EXPECT_EQ(find_boundary_polyline(f, kBoundBuild),
                  c.found ? RingResult::Found : RingResult::LayerMissing)
            << c.layer;
    }
    // The grid build has no layer-missing result: the end of the file is fatal.
    WorkDir wd;
    dxf::Drawing dr;
    dr.addLayer("site");
    dr.addEntity(dxf::lwpolyline(dr, "site", {{0, 0}, {10, 0}, {10, 10}}));
    RecordFile f = openDrawing(wd, dr);
    ASSERT_TRUE(check_dxf_version(f));
    EXPECT_THROW(find_boundary_polyline(f, kGridBuild), FatalError);
}

TEST(DxfRing, CurrentLayerInTheHeaderFindsTheFirstPolyline) {
    // $CLAYER boundary is met first; the polyline taken is the first one after
    // it, whatever its layer.
    WorkDir wd;
    dxf::Drawing dr;
    dr.currentLayer = "boundary";
    dr.addLayer("site");
    dr.addEntity(dxf::lwpolyline(dr, "site", {{5, 5}, {25, 5}, {25, 25}}));
    Ring<float> r = readRing<float>(wd, dr, kBoundBuild);
    ASSERT_EQ(r.count, 3);
    EXPECT_EQ(r.x[1], 25.0f);
}

TEST(DxfRing, VerticesBoundingBoxAndClosingEntry) {
    WorkDir wd;
    dxf::LwPolylineOptions o;
    o.elevation = 12.5;
    dxf::Drawing dr = boundaryDrawing({{200000.5, 450000.25}, {200100.5, 450000.25},
                                       {200100.5, 450050.75}, {200000.5, 450050.75}}, o);
    // The ring holds count vertices plus a closing copy of vertex 0. The bounds are compared as
    // floats, and these values are exactly representable in float.
    Ring<double> r = readRing<double>(wd, dr, kGridBuild);
    ASSERT_EQ(r.count, 4);
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r.x[2], 200100.5);
    EXPECT_EQ(r.y[2], 450050.75);
    EXPECT_EQ(r.x[4], r.x[0]);
    EXPECT_EQ(r.y[4], r.y[0]);
    EXPECT_EQ(r.elevation, 12.5f);
    EXPECT_EQ(r.xmin, 200000.5f);
    EXPECT_EQ(r.xmax, 200100.5f);
    EXPECT_EQ(r.ymin, 450000.25f);
    EXPECT_EQ(r.ymax, 450050.75f);
}

TEST(DxfRing, BulgeAndWidthGroupsDoNotShiftVertices) {
    WorkDir wd;
    std::vector<dxf::Vertex> v = {{0, 0}, {100, 0}, {100, 50}, {0, 50}};
    // Bulge and width groups fall between the 10/20 pairs of the vertices they belong to.
    v[0].bulge = 0.5;
    v[1].startWidth = 2.0;
    v[1].endWidth = 3.0;
    v[2].bulge = -0.25;
    v[3].startWidth = 1.0;  // the last vertex too
    Ring<float> r = readRing<float>(wd, boundaryDrawing(v), kBoundBuild);
    ASSERT_EQ(r.count, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(r.x[i], v[i].x) << i;
        EXPECT_EQ(r.y[i], v[i].y) << i;
    }
}

TEST(DxfRing, ClosedFlagAndVertexCount) {
    struct Case {
        dxf::LwPolylineOptions o;
        RingResult expect;
    };
    // Flag 129 (128 + 1) is closed and 128 is not, so only bit 1 of group 70 decides.
    std::vector<Case> cases(6);
    cases[0].o.flag = 1;
    cases[0].expect = RingResult::Found;
    cases[1].o.flag = 129;
    cases[1].expect = RingResult::Found;
    cases[2].o.flag = 0;
    cases[2].expect = RingResult::NotClosed;
    cases[3].o.flag = 128;
    cases[3].expect = RingResult::NotClosed;
    cases[4].o.writeCount = false;  // no 90 anywhere after the marker
    cases[4].expect = RingResult::NoVertices;
    // A count of zero fails in the same way as a missing group 90.
    cases[5].o.count = 0;
    cases[5].expect = RingResult::NoVertices;
    for (const Case& c : cases) {
        WorkDir wd;
        readRing<float>(wd, boundaryDrawing({{0, 0}, {10, 0}, {10, 10}}, c.o), kBoundBuild, c.expect);
    }
    // The grid build does not test the flag.
    WorkDir wd;
    dxf::LwPolylineOptions open;
    open.closed = false;
    // An open polyline is accepted by the grid build and keeps its 3 vertices.
    Ring<double> r = readRing<double>(wd, boundaryDrawing({{0, 0}, {10, 0}, {10, 10}}, open), kGridBuild);
    EXPECT_EQ(r.count, 3);
}

TEST(DxfRing, MissingClosedFlagEndsTheFileSearch) {
    // No group 70 and nothing after the polyline: end of file before a 70 is 004.
    WorkDir wd;
    // A minimal file: the version, the layer line, the subclass marker and a count of 3, with no
    // group 70 and no vertices.
    wd.write("boundary.dxf",
             "  9\n$ACADVER\n  1\nAC1021\n  8\nboundary\n100\nAcDbPolyline\n 90\n3\n");
    RecordFile f;
    open_file(f, wd.file("boundary.dxf"), OpenMode::OpenOrCreate);
    ASSERT_TRUE(check_dxf_version(f));
    ASSERT_EQ(find_boundary_polyline(f, kBoundBuild), RingResult::Found);
    Ring<float> r;
    EXPECT_EQ(read_ring_vertices(f, kBoundBuild, r), RingResult::NotClosed);
}

TEST(DxfRing, ResampleCounts) {
    // 100 m by 50 m: 31 samples at 10 m, the last back at vertex 1; 7 at 50 m.
    Ring<float> r;
    r.count = 4;
    r.x = {0, 100, 100, 0, 0};
    r.y = {0, 0, 50, 50, 0};
    // Perimeter 300 at spacing 10 gives 30 steps and 31 samples. Sample 10 is (100,0), so sample
    // 12 is (100,20).
    Samples<float> s = resample_ring(r, 10.0f);
    ASSERT_EQ(s.size(), 31u);
    EXPECT_EQ(s.x[0], 0.0f);
    EXPECT_EQ(s.y[0], 0.0f);
    EXPECT_EQ(s.x[12], 100.0f);
    EXPECT_EQ(s.y[12], 20.0f);
    EXPECT_EQ(s.x[30], 0.0f);
    EXPECT_EQ(s.y[30], 0.0f);
    Ring<double> rd;
    rd.count = 4;
    rd.x = {0, 100, 100, 0, 0};
    rd.y = {0, 0, 50, 50, 0};
    // 300 / 50 = 6 steps, giving 7 samples. Both counts fit floor(perimeter / spacing) + 1.
    EXPECT_EQ(resample_ring(rd, 50.0f).size(), 7u);
    // Capacity: only the first K samples.
    EXPECT_EQ(resample_ring(r, 10.0f, 5).size(), 5u);
}

TEST(DxfRing, ResampleDegenerateRings) {
    // Zero vertices: one entry, no samples.
    Ring<float> empty;
    // count is 0, with only the single closing entry.
    empty.x = {0};
    empty.y = {0};
    EXPECT_EQ(resample_ring(empty, 10.0f).size(), 0u);
    // Two coincident first vertices: the first sample is vertex 1, no NaN.
    Ring<float> r;
    r.count = 4;
    // The first edge has zero length, so the resampling must skip it without dividing by zero. The
    // other edges, 20 + 20 + 28.3, give 68.3 m, and floor(6.83) + 1 = 7 samples.
    r.x = {5, 5, 25, 25, 5};
    r.y = {5, 5, 5, 25, 5};
    Samples<float> s = resample_ring(r, 10.0f);
    ASSERT_FALSE(s.x.empty());
    EXPECT_EQ(s.x[0], 5.0f);
    EXPECT_EQ(s.y[0], 5.0f);
    for (std::size_t k = 0; k < s.size(); ++k) {
        EXPECT_TRUE(std::isfinite(s.x[k]) && std::isfinite(s.y[k])) << k;
    }
    EXPECT_EQ(s.size(), 7u);  // perimeter about 68.3 m
}
