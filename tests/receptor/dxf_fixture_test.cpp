// The fixture drawings are read by an independent DXF reader (ezdxf) in
// strict mode and pass its audit: AutoCAD 2007 version, the layers, and one
// closed lightweight polyline on "boundary" with the vertices written.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "receptor/dxf_fixture.h"
#include "receptor/work_dir.h"

namespace {

// The interpreter is taken from a fixed path.
const char* const kPython = "/usr/bin/python3";

// Success means the import finished with exit status 0. All output is discarded.
bool haveEzdxf() {
    std::string cmd = std::string(kPython) + " -c 'import ezdxf' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// If popen fails, the result is an empty string, so the comparison below fails instead of
// crashing.
std::string capture(const std::string& cmd) {
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

}  // namespace

TEST(DxfFixture, IndependentReaderAcceptsTheDrawing) {
    // Without the reader the test is skipped rather than failed.
    if (!haveEzdxf()) GTEST_SKIP() << "python3-ezdxf is not installed";
    rcptest::WorkDir w;
    dxf::Drawing d;
    d.addLayer("boundary", 1);
    d.addLayer("building", 3);
    d.addEntity(dxf::line(d, "building", 10, 10, 20, 20));
    // The fractional x, the bulge of 0.25 and the widths on the third vertex check that these
    // groups neither shift nor lose vertices.
    std::vector<dxf::Vertex> v = {{200000.5, 450000}, {200100, 450000, 0.25}, {200100, 450100}, {200000.5, 450100}};
    v[2].startWidth = 1.5;
    v[2].endWidth = 2.0;
    dxf::LwPolylineOptions o;
    o.elevation = 12.5;
    d.addEntity(dxf::lwpolyline(d, "boundary", v, o));
    d.addEntity(dxf::text(d, "building", 15, 15, 2.5, "office"));
    d.writeFile(w.file("boundary.dxf"));

    const std::string script =
        "import ezdxf\n"
        "doc = ezdxf.readfile('boundary.dxf')\n"
        "a = doc.audit()\n"
        "print(doc.dxfversion, len(a.errors), len(a.fixes))\n"
        "print(sorted(l.dxf.name for l in doc.layers))\n"
        "for e in doc.modelspace():\n"
        "    if e.dxftype() == 'LWPOLYLINE':\n"
        "        print(e.dxf.layer, e.closed, e.dxf.elevation, [tuple(p) for p in e.get_points('xyb')])\n"
        "    else:\n"
        "        print(e.dxftype(), e.dxf.layer)\n";
    w.write("check.py", script);
    // The script opens boundary.dxf by a relative name, hence the cd into the work dir. 2>&1 puts
    // any Python error into the compared text.
    const std::string out = capture("cd '" + w.path() + "' && " + kPython + " check.py 2>&1");
    // 'Defpoints' is expected in the layer list even though the drawing does not write it. The
    // 'xyb' points leave out widths.
    EXPECT_EQ(out,
              "AC1021 0 0\n"
              "['0', 'Defpoints', 'boundary', 'building']\n"
              "LINE building\n"
              "boundary True 12.5 [(200000.5, 450000.0, 0.0), (200100.0, 450000.0, 0.25), "
              "(200100.0, 450100.0, 0.0), (200000.5, 450100.0, 0.0)]\n"
              "TEXT building\n");
}
