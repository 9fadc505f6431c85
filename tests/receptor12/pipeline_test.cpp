// The three programs end to end in a temporary working folder: receptor counts,
// the exact progress lines with a pinned clock, skip reports, the receptor file,
// the error files byte for byte and the chaining of the steps.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "receptor/work_dir.h"
#include "topo_fixture.h"

namespace {

using rcptest::RunResult;
using rcptest::WorkDir;

const std::string kBin = std::string(DOCSEAL_BINARY_DIR) + "/bin/";
const std::string kRcpbound = kBin + "rcpbound";
const std::string kRcpgrid = kBin + "rcpgrid";
const std::string kRcpmerge = kBin + "rcpmerge";

// Error files in CP949, one record per line: a blank, the text, CR LF.
// 버전 저장 오류 / CAD 2007버전(topy.dxf)으로 저장하세요. / 코드 : 101[메뉴얼 부록5. 확인]
const std::string kError101 =
    " \xb9""\xf6""\xc0""\xfc"" \xc0""\xfa""\xc0""\xe5"" \xbf""\xc0""\xb7""\xf9""\x0d""\x0a"""
    " CAD 2007\xb9""\xf6""\xc0""\xfc""(topy.dxf)\xc0""\xb8""\xb7""\xce"" \xc0""\xfa""\xc0""\xe5""\xc7""\xcf""\xbc""\xbc""\xbf""\xe4"".\x0d""\x0a"""
    " \xc4""\xda""\xb5""\xe5"" : 101[\xb8""\xde""\xb4""\xba""\xbe""\xf3"" \xba""\xce""\xb7""\xcf""5. \xc8""\xae""\xc0""\xce""]\x0d""\x0a"""
;
// 버전 저장 오류 / CAD 2007버전(boundary.dxf)으로 저장하세요. / 코드 : 002[메뉴얼 부록5. 확인]
const std::string kError002 =
    " \xb9""\xf6""\xc0""\xfc"" \xc0""\xfa""\xc0""\xe5"" \xbf""\xc0""\xb7""\xf9""\x0d""\x0a"""
    " CAD 2007\xb9""\xf6""\xc0""\xfc""(boundary.dxf)\xc0""\xb8""\xb7""\xce"" \xc0""\xfa""\xc0""\xe5""\xc7""\xcf""\xbc""\xbc""\xbf""\xe4"".\x0d""\x0a"""
    " \xc4""\xda""\xb5""\xe5"" : 002[\xb8""\xde""\xb4""\xba""\xbe""\xf3"" \xba""\xce""\xb7""\xcf""5. \xc8""\xae""\xc0""\xce""]\x0d""\x0a"""
;
// 지형도 오류 또는 boundary 이름 미지정 / 지형(topy.dxf)은 부지경계서 20km로 생성 / 및 사업장경계(boundary.dxf)와 좌표체계 동일여부 / 또는 boundary layer 이름 확인하세요. / 코드 : 201[메뉴얼 부록5. 확인]
const std::string kError201 =
    " \xc1""\xf6""\xc7""\xfc""\xb5""\xb5"" \xbf""\xc0""\xb7""\xf9"" \xb6""\xc7""\xb4""\xc2"" boundary \xc0""\xcc""\xb8""\xa7"" \xb9""\xcc""\xc1""\xf6""\xc1""\xa4""\x0d""\x0a"""
    " \xc1""\xf6""\xc7""\xfc""(topy.dxf)\xc0""\xba"" \xba""\xce""\xc1""\xf6""\xb0""\xe6""\xb0""\xe8""\xbc""\xad"" 20km\xb7""\xce"" \xbb""\xfd""\xbc""\xba""\x0d""\x0a"""
    " \xb9""\xd7"" \xbb""\xe7""\xbe""\xf7""\xc0""\xe5""\xb0""\xe6""\xb0""\xe8""(boundary.dxf)\xbf""\xcd"" \xc1""\xc2""\xc7""\xa5""\xc3""\xbc""\xb0""\xe8"" \xb5""\xbf""\xc0""\xcf""\xbf""\xa9""\xba""\xce""\x0d""\x0a"""
    " \xb6""\xc7""\xb4""\xc2"" boundary layer \xc0""\xcc""\xb8""\xa7"" \xc8""\xae""\xc0""\xce""\xc7""\xcf""\xbc""\xbc""\xbf""\xe4"".\x0d""\x0a"""
    " \xc4""\xda""\xb5""\xe5"" : 201[\xb8""\xde""\xb4""\xba""\xbe""\xf3"" \xba""\xce""\xb7""\xcf""5. \xc8""\xae""\xc0""\xce""]\x0d""\x0a"""
;

std::vector<std::string> splitLines(const std::string& text, const std::string& end) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t e = text.find(end, pos);
    if (e == std::string::npos) {
      lines.push_back(text.substr(pos));
      break;
    }
    lines.push_back(text.substr(pos, e - pos));
    pos = e + end.size();
  }
  return lines;
}

std::string realDir(const WorkDir& dir) {
  char buf[PATH_MAX];
  return ::realpath(dir.path().c_str(), buf) ? std::string(buf) : dir.path();
}

// A 100 m by 100 m square site with its south-west corner at (x0, y0).
std::string squareBoundary(double x0, double y0, const std::string& version = "AC1021") {
  dxf::Drawing d;
  d.version = version;
  d.addLayer("boundary", 1);
  d.addEntity(dxf::lwpolyline(
      d, "boundary", topo::vertices({{x0, y0}, {x0 + 100, y0}, {x0 + 100, y0 + 100}, {x0, y0 + 100}})));
  return d.str();
}

// The raster rcpbound writes for that square.
std::string squareRaster(double x0, double y0) {
  char head[256];
  std::snprintf(head, sizeof head,
                "ncols         11\r\nnrows         11\r\nxllcorner   %10.3f\r\nyllcorner   %10.3f\r\n"
                "cellsize      10\r\nNODATA_value  -9999\r\n",
                x0, y0);
  std::string s = head;
  for (int r = 0; r < 11; ++r) {
    for (int i = 0; i < 11; ++i) s += "    1 ";
    s.pop_back();
    s += "\r\n";
  }
  return s;
}

constexpr double kX0 = 200000.0, kY0 = 300000.0;

// The topographic drawing of the main scenario. Points written: 23 from
// lightweight polylines, 12 from vertex entities; two skip reports.
std::string mainTopography() {
  dxf::Drawing d = topo::topoDrawing();
  d.addLayer("F0017111X", 3);
  // A hill over the site: rings 1, 2, 4, 5 lightweight (16 points), 3 and 6 of
  // vertex entities (5 points each).
  topo::addSquareHill(d, kX0 + 50, kY0 + 50, 6, 100.0, 300.0, 20.0);
  // No group 38: height 0.
  d.addEntity(topo::lwContour(d, topo::kContourLayer, 0.0,
                              topo::vertices({{kX0 + 3000, kY0}, {kX0 + 3100, kY0}, {kX0 + 3200, kY0}}), false));
  // Third vertex at x = -5: two points, one skip report, the rest read as lines.
  d.addEntity(topo::lwContour(d, topo::kIndexLayer, 40.0,
                              topo::vertices({{kX0 - 3000, kY0}, {kX0 - 3000, kY0 + 100}, {-5, kY0 + 200},
                               {kX0 - 3000, kY0 + 300}, {kX0 - 3000, kY0 + 400}})));
  // Vertex entities, one of them at y = 0: two points and a skip report.
  d.addEntity(topo::polylineContour(d, topo::kContourLayer,
                                    {{kX0, kY0 - 3000, 10.0}, {kX0 + 123.5, 0.0, 11.0},
                                     {kX0 + 200, kY0 - 3000, 12.0}}));
  // A layer line F0017111X is taken for F0017111: two points.
  d.addEntity(topo::lwContour(d, "F0017111X", 60.0, topo::vertices({{kX0 + 5000, kY0}, {kX0 + 5000, kY0 + 100}})));
  // Not recognised: a colour group after the layer line, other layers, labels.
  d.addEntity(topo::lwContour(d, topo::kIndexLayer, 70.0, topo::vertices({{kX0 + 10, kY0 + 10}, {kX0 + 20, kY0 + 20}}),
                              true, 1));
  d.addEntity(topo::lwContour(d, "F0017110", 80.0, topo::vertices({{kX0 + 10, kY0 + 10}, {kX0 + 20, kY0 + 20}})));
  d.addEntity(dxf::text(d, topo::kIndexLayer, kX0, kY0, 2.5, "300.0"));
  d.addEntity(dxf::line(d, topo::kContourLayer, kX0, kY0, kX0 + 10, kY0 + 10));
  return d.str();
}

class Pipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("RCP_FIXED_CLOCK", "20240401123005", 1);
    ::setenv("RCP_FIXED_CPU", "1.25", 1);
  }

  static std::string logLine(const std::string& message) {
    return "2024-04-01 12:30:05 " + message;
  }
  static std::string consoleLine(const std::string& message) {
    return " 2024-04-01 12:30:05  " + message;
  }

  static std::vector<std::string> gridMessages() {
    return {"Program rcpgrid.exe is started. ver:20240401",
            "10m interval receptor data is generated.",
            "inner 100m receptor data is generated.",
            "2km_100m receptor data is generated.",
            "10km_500m receptor data is generated.",
            "20km_1000m receptor data is generated.",
            "boundary.dxf is loaded and check the version AC1021.",
            "50m receptor data is generated.",
            "topy.dxf is loaded and check the version AC1021.",
            "topy.dxf_height is generated.",
            "number of lwpolyline points:         23",
            "number of polyline points:         12",
            "total number of points:         35",
            "done.     1.25 sec"};
  }

  WorkDir dir;
};

TEST_F(Pipeline, SquareSiteEndToEnd) {
  dir.write("boundary.dxf", squareBoundary(kX0, kY0));
  dir.write("topy.dxf", mainTopography());

  RunResult bound = rcptest::run_in(dir, kRcpbound);
  ASSERT_EQ(bound.status, 0) << bound.err;
  ASSERT_FALSE(dir.exists("0error.txt"));

  RunResult grid = rcptest::run_in(dir, kRcpgrid);
  ASSERT_EQ(grid.status, 0) << grid.err;
  EXPECT_EQ(grid.err, "");
  EXPECT_FALSE(dir.exists("1error.txt"));

  // Receptors: no inner point (all on site cells), 1760 + 1600 + 1240 ring
  // points and 9 boundary points.
  const auto receptors = splitLines(dir.read("mid.txt_receptor"), "\r\n");
  ASSERT_EQ(receptors.size(), 4609u);
  EXPECT_EQ(receptors[0], " 198000 298000");        // 2 km ring, south-west corner
  EXPECT_EQ(receptors[1759], " 202100 302100");     // its north-east corner
  EXPECT_EQ(receptors[1760], " 190000 290000");     // 10 km ring
  EXPECT_EQ(receptors[3360], " 180000 280000");     // 20 km ring
  EXPECT_EQ(receptors[4600], " 200000 300000");     // boundary: vertex 1
  EXPECT_EQ(receptors[4601], " 200050 300000");
  EXPECT_EQ(receptors[4608], " 200000 300000");     // back at vertex 1

  const auto terrain = splitLines(dir.read("topy.dxf_height"), "\r\n");
  ASSERT_EQ(terrain.size(), 35u);
  EXPECT_EQ(terrain[0], " 199950 299950 280");  // ring 1, first corner
  const std::string expectedTerrainTail[] = {
      " 203000 300000 0", " 203100 300000 0", " 203200 300000 0",
      " 197000 300000 40", " 197000 300100 40",
      " 200000 297000 10", " 200200 297000 12",
      " 205000 300000 60", " 205000 300100 60"};
  for (std::size_t k = 0; k < 9; ++k) EXPECT_EQ(terrain[26 + k], expectedTerrainTail[k]) << k;

  // Console: the progress lines, the working directory after the first, the two
  // skip reports inside the terrain scan.
  std::vector<std::string> console;
  for (const std::string& m : gridMessages()) console.push_back(consoleLine(m));
  console.insert(console.begin() + 1, realDir(dir));
  console.insert(console.begin() + 10, {" tmx or tmy less then 0", " F0017111 5 -5 300200",
                                        " tmx or tmy less then 0", " F0017114 5 200123.5 0"});
  EXPECT_EQ(splitLines(grid.out, "\n"), console);

  std::string log;
  for (const std::string& m : gridMessages()) log += logLine(m) + "\r\n";
  EXPECT_EQ(dir.read("debug-rcpgrid.log"), log);

  RunResult merge = rcptest::run_in(dir, kRcpmerge);
  ASSERT_EQ(merge.status, 0) << merge.err;
  EXPECT_EQ(merge.out, "");
  EXPECT_EQ(merge.err, "");
  EXPECT_FALSE(dir.exists("mid.txt_receptor"));
  EXPECT_FALSE(dir.exists("topy.dxf_height"));
  EXPECT_FALSE(dir.exists("receptor_mid.txt"));
  EXPECT_FALSE(dir.exists("2error.txt"));

  const std::string data = dir.read("receptor_input.dat");
  ASSERT_EQ(data.size(), 4609u * 54u);
  const auto records = splitLines(data, "\r\n");
  ASSERT_EQ(records.size(), 4609u);
  const std::regex form("RE DISCCART ( {0,9}-?[0-9]+\\.){4}");
  int elevated = 0;
  for (std::size_t k = 0; k < records.size(); ++k) {
    const std::string& r = records[k];
    ASSERT_EQ(r.size(), 52u) << k;
    ASSERT_TRUE(std::regex_match(r, form)) << r;
    for (int f = 0; f < 4; ++f) ASSERT_EQ(r[12 + 10 * f + 9], '.') << r;
    const double z = std::stod(r.substr(32, 10)), h = std::stod(r.substr(42, 10));
    EXPECT_GE(h, z) << r;
    if (z == 0.0) {
      EXPECT_EQ(h, 5.0) << r;
    }
    if (z > 0.0) ++elevated;
  }
  EXPECT_GT(elevated, 0);
  EXPECT_EQ(records[0], "RE DISCCART    198000.   298000.        0.        5.");
  // The boundary's first point is 70.7 m from the top ring's corner.
  EXPECT_EQ(records[4600], "RE DISCCART    200000.   300000.      280.      280.");
}

TEST_F(Pipeline, TopographyOfAnotherVersionIsError101) {
  dir.write("boundary.dxf", squareBoundary(kX0, kY0));
  dxf::Drawing d = topo::topoDrawing();
  d.version = "AC1018";
  topo::addSquareHill(d, kX0 + 50, kY0 + 50, 2, 100.0, 300.0, 20.0);
  dir.write("topy.dxf", d.str());
  dir.write("topy.dxf_height", "old terrain\r\n");

  ASSERT_EQ(rcptest::run_in(dir, kRcpbound).status, 0);
  RunResult grid = rcptest::run_in(dir, kRcpgrid);
  EXPECT_EQ(grid.status, 0);
  EXPECT_EQ(dir.read("1error.txt"), kError101);
  // The receptors are complete; the terrain file was opened and not written.
  EXPECT_EQ(splitLines(dir.read("mid.txt_receptor"), "\r\n").size(), 4609u);
  EXPECT_EQ(dir.read("topy.dxf_height"), "old terrain\r\n");
  std::string log;
  const auto messages = gridMessages();
  for (std::size_t k = 0; k < 8; ++k) log += logLine(messages[k]) + "\r\n";
  EXPECT_EQ(dir.read("debug-rcpgrid.log"), log);

  // rcpmerge stops at its second check and leaves everything as it is.
  RunResult merge = rcptest::run_in(dir, kRcpmerge);
  EXPECT_EQ(merge.status, 0);
  EXPECT_EQ(merge.out + merge.err, "");
  EXPECT_TRUE(dir.exists("mid.txt_receptor"));
  EXPECT_TRUE(dir.exists("topy.dxf_height"));
  EXPECT_FALSE(dir.exists("receptor_input.dat"));
  EXPECT_FALSE(dir.exists("receptor_mid.txt"));
  EXPECT_FALSE(dir.exists("2error.txt"));
}

TEST_F(Pipeline, BoundaryOfAnotherVersionIsError002AfterTheRings) {
  dir.write("mid.txt", squareRaster(kX0, kY0));
  dir.write("boundary.dxf", squareBoundary(kX0, kY0, "AC1018"));
  dir.write("topy.dxf", mainTopography());
  RunResult grid = rcptest::run_in(dir, kRcpgrid);
  EXPECT_EQ(grid.status, 0);
  EXPECT_EQ(dir.read("1error.txt"), kError002);
  EXPECT_EQ(splitLines(dir.read("mid.txt_receptor"), "\r\n").size(), 4600u);
  EXPECT_FALSE(dir.exists("topy.dxf_height"));
}

TEST_F(Pipeline, NoTerrainNearAnyReceptorIsError201) {
  dir.write("boundary.dxf", squareBoundary(kX0, kY0));
  dxf::Drawing d = topo::topoDrawing();
  topo::addSquareHill(d, kX0 + 60000, kY0 + 60000, 3, 100.0, 300.0, 20.0);
  dir.write("topy.dxf", d.str());
  ASSERT_EQ(rcptest::run_in(dir, kRcpbound).status, 0);
  ASSERT_EQ(rcptest::run_in(dir, kRcpgrid).status, 0);
  RunResult merge = rcptest::run_in(dir, kRcpmerge);
  EXPECT_EQ(merge.status, 0);
  EXPECT_EQ(merge.out + merge.err, "");
  EXPECT_EQ(dir.read("2error.txt"), kError201);
  const auto records = splitLines(dir.read("receptor_input.dat"), "\r\n");
  ASSERT_EQ(records.size(), 4609u);
  for (const std::string& r : records) ASSERT_EQ(r.substr(32), "        0.        5.") << r;
  EXPECT_FALSE(dir.exists("mid.txt_receptor"));
  EXPECT_FALSE(dir.exists("topy.dxf_height"));
  EXPECT_FALSE(dir.exists("receptor_mid.txt"));
}

TEST_F(Pipeline, EarlierErrorFileStopsTheLaterSteps) {
  dir.write("boundary.dxf", squareBoundary(kX0, kY0));
  dir.write("topy.dxf", mainTopography());
  ASSERT_EQ(rcptest::run_in(dir, kRcpbound).status, 0);
  dir.write("0error.txt", "left from an earlier run\r\n");

  // rcpgrid logs its start, shows the working directory and ends at its check.
  RunResult grid = rcptest::run_in(dir, kRcpgrid);
  EXPECT_EQ(grid.status, 0);
  EXPECT_EQ(grid.out, consoleLine(gridMessages()[0]) + "\n" + realDir(dir) + "\n");
  EXPECT_EQ(dir.read("debug-rcpgrid.log"), logLine(gridMessages()[0]) + "\r\n");
  EXPECT_FALSE(dir.exists("mid.txt_receptor"));
  EXPECT_FALSE(dir.exists("topy.dxf_height"));
  EXPECT_FALSE(dir.exists("1error.txt"));
  EXPECT_EQ(dir.read("0error.txt"), "left from an earlier run\r\n");

  RunResult merge = rcptest::run_in(dir, kRcpmerge);
  EXPECT_EQ(merge.status, 0);
  EXPECT_EQ(merge.out + merge.err, "");
  EXPECT_FALSE(dir.exists("receptor_input.dat"));
  EXPECT_FALSE(dir.exists("receptor_mid.txt"));

  // Without 0error.txt rcpgrid runs and appends to its log; with 1error.txt
  // from an earlier run rcpmerge still refuses.
  dir.remove("0error.txt");
  dir.write("1error.txt", "old\r\n");
  ASSERT_EQ(rcptest::run_in(dir, kRcpgrid).status, 0);
  EXPECT_EQ(splitLines(dir.read("debug-rcpgrid.log"), "\r\n").size(), 1u + gridMessages().size());
  EXPECT_EQ(rcptest::run_in(dir, kRcpmerge).status, 0);
  EXPECT_TRUE(dir.exists("mid.txt_receptor"));
  EXPECT_FALSE(dir.exists("receptor_input.dat"));
}

// The drawing ends right after a SEQEND on a contour layer, without the closing
// ENDSEC, 0, EOF: the scan still ends normally with its count and time lines.
TEST_F(Pipeline, DrawingEndingInsideTheEntitiesEndsTheScanNormally) {
  dir.write("boundary.dxf", squareBoundary(kX0, kY0));
  dxf::Drawing d;
  dxf::Drawing full = topo::topoDrawing();
  topo::addSquareHill(full, kX0 + 50, kY0 + 50, 3, 100.0, 300.0, 20.0);
  std::string text = full.str();
  // Cut after the last SEQEND's layer line.
  const std::size_t seqend = text.rfind("SEQEND");
  ASSERT_NE(seqend, std::string::npos);
  const std::size_t layer = text.find("F0017111", seqend);
  ASSERT_NE(layer, std::string::npos);
  text = text.substr(0, layer) + "F0017111\r\n  0\r\nENDSEC\r\n  0\r\nEOF\r\n";
  dir.write("topy.dxf", text);
  ASSERT_EQ(rcptest::run_in(dir, kRcpbound).status, 0);
  RunResult grid = rcptest::run_in(dir, kRcpgrid);
  EXPECT_EQ(grid.status, 0) << grid.err;
  const auto log = splitLines(dir.read("debug-rcpgrid.log"), "\r\n");
  ASSERT_EQ(log.size(), gridMessages().size());
  EXPECT_EQ(log[10], logLine("number of lwpolyline points:          8"));
  EXPECT_EQ(log[11], logLine("number of polyline points:          5"));
  EXPECT_EQ(log[12], logLine("total number of points:         13"));
  EXPECT_EQ(log[13], logLine("done.     1.25 sec"));
  EXPECT_EQ(splitLines(dir.read("topy.dxf_height"), "\r\n").size(), 13u);
}

// A value that is not a number where the scan reads one: a message naming the
// file, a non-zero exit status, and no output of the step left behind.
TEST_F(Pipeline, FatalReadsLeaveNoPartialOutput) {
  dir.write("boundary.dxf", squareBoundary(kX0, kY0));
  dxf::Drawing d = topo::topoDrawing();
  topo::addSquareHill(d, kX0 + 50, kY0 + 50, 2, 100.0, 300.0, 20.0);
  dxf::Groups bad = dxf::entityStart(d, "LWPOLYLINE", topo::kIndexLayer);
  bad.add(100, "AcDbPolyline").add(90, 2).add(70, 0).add(38, 5.0).add(10, "east").add(20, 1.0);
  d.addEntity(bad);
  dir.write("topy.dxf", d.str());
  dir.write("topy.dxf_height", "stale\r\n");
  ASSERT_EQ(rcptest::run_in(dir, kRcpbound).status, 0);
  RunResult grid = rcptest::run_in(dir, kRcpgrid);
  EXPECT_NE(grid.status, 0);
  EXPECT_NE(grid.err.find("topy.dxf"), std::string::npos) << grid.err;
  EXPECT_FALSE(dir.exists("mid.txt_receptor"));
  EXPECT_FALSE(dir.exists("topy.dxf_height"));
  EXPECT_FALSE(dir.exists("1error.txt"));

  // rcpmerge on a terrain file with a word among the numbers.
  dir.write("mid.txt_receptor", " 200000 300000\r\n");
  dir.write("topy.dxf_height", " 200000 300000 12\r\n 200010 north 13\r\n");
  dir.write("receptor_input.dat", "stale\r\n");
  RunResult merge = rcptest::run_in(dir, kRcpmerge);
  EXPECT_NE(merge.status, 0);
  EXPECT_NE(merge.err.find("topy.dxf_height"), std::string::npos) << merge.err;
  EXPECT_FALSE(dir.exists("receptor_input.dat"));
  EXPECT_FALSE(dir.exists("receptor_mid.txt"));
  EXPECT_FALSE(dir.exists("2error.txt"));

  // A missing topographic drawing is created empty; the version search meets the
  // end of it.
  dir.write("mid.txt_receptor", "stale\r\n");
  dir.remove("topy.dxf");
  RunResult noTopo = rcptest::run_in(dir, kRcpgrid);
  EXPECT_NE(noTopo.status, 0);
  EXPECT_NE(noTopo.err.find("topy.dxf"), std::string::npos) << noTopo.err;
  EXPECT_EQ(dir.read("topy.dxf"), "");
  EXPECT_FALSE(dir.exists("mid.txt_receptor"));
  EXPECT_FALSE(dir.exists("topy.dxf_height"));
  EXPECT_FALSE(dir.exists("1error.txt"));

  // A missing raster is created empty and its first read is fatal.
  dir.remove("mid.txt");
  RunResult noRaster = rcptest::run_in(dir, kRcpgrid);
  EXPECT_NE(noRaster.status, 0);
  EXPECT_NE(noRaster.err.find("mid.txt"), std::string::npos) << noRaster.err;
  EXPECT_TRUE(dir.exists("mid.txt"));
  EXPECT_FALSE(dir.exists("mid.txt_receptor"));
}

// Raster headers rcpgrid cannot lay lattices from: the message names "mid.txt",
// the exit status is not 0 and no output of the step is left.
TEST_F(Pipeline, UnusableRasterHeadersAreFatal) {
  const std::string rows = "    1    1\r\n    1    1\r\n";
  struct Case {
    const char* what;
    std::string header;
  } cases[] = {
      {"corner of asterisks", "ncols          2\r\nnrows          2\r\nxllcorner   **********\r\n"
                              "yllcorner    1000.000\r\ncellsize      10\r\nNODATA_value  -9999\r\n"},
      {"corner too far", "ncols          2\r\nnrows          2\r\nxllcorner   3e9\r\n"
                         "yllcorner    1000.000\r\ncellsize      10\r\nNODATA_value  -9999\r\n"},
      {"raster too wide", "ncols          2\r\nnrows          2\r\nxllcorner    1000.000\r\n"
                          "yllcorner    1000.000\r\ncellsize      400000000\r\nNODATA_value  -9999\r\n"},
      {"rows missing", "ncols          2\r\nnrows          9\r\nxllcorner    1000.000\r\n"
                       "yllcorner    1000.000\r\ncellsize      10\r\nNODATA_value  -9999\r\n"},
  };
  dir.write("boundary.dxf", squareBoundary(kX0, kY0));
  dir.write("topy.dxf", mainTopography());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("mid.txt", c.header + rows);
    dir.write("mid.txt_receptor", "stale\r\n");
    RunResult grid = rcptest::run_in(dir, kRcpgrid);
    EXPECT_NE(grid.status, 0);
    EXPECT_NE(grid.err.find("mid.txt"), std::string::npos) << grid.err;
    EXPECT_FALSE(dir.exists("mid.txt_receptor"));
    EXPECT_FALSE(dir.exists("topy.dxf_height"));
  }
}

// An L-shaped site: the four lattice points of the notch are the inner ring.
TEST_F(Pipeline, ConcaveSiteHasInnerRingPoints) {
  dxf::Drawing b;
  b.addLayer("boundary", 1);
  b.addEntity(dxf::lwpolyline(b, "boundary",
                              topo::vertices({{kX0, kY0}, {kX0 + 400, kY0}, {kX0 + 400, kY0 + 200},
                                              {kX0 + 200, kY0 + 200}, {kX0 + 200, kY0 + 400},
                                              {kX0, kY0 + 400}})));
  dir.write("boundary.dxf", b.str());
  dir.write("topy.dxf", mainTopography());
  ASSERT_EQ(rcptest::run_in(dir, kRcpbound).status, 0);
  ASSERT_EQ(rcptest::run_in(dir, kRcpgrid).status, 0);
  const auto receptors = splitLines(dir.read("mid.txt_receptor"), "\r\n");
  // 4 inner, 2000 + 1600 + 1240 ring points, 33 boundary points (1,600 m).
  ASSERT_EQ(receptors.size(), 4u + 2000u + 1600u + 1240u + 33u);
  const std::vector<std::string> inner(receptors.begin(), receptors.begin() + 4);
  EXPECT_EQ(inner, (std::vector<std::string>{" 200300 300300", " 200300 300400", " 200400 300300",
                                             " 200400 300400"}));
  EXPECT_EQ(receptors[4], " 198000 298000");
}

// Nothing is dropped: a raster wider than 1,000 columns, a boundary of more
// than 1,000 vertices and more than 1,000 boundary points.
TEST_F(Pipeline, LargeBoundaryAndRasterAreReadWhole) {
  std::string raster = "ncols       1200\r\nnrows          2\r\nxllcorner    1000.000\r\n"
                       "yllcorner    1000.000\r\ncellsize      10\r\nNODATA_value  -9999\r\n";
  for (int r = 0; r < 2; ++r) {
    for (int i = 0; i < 1200; ++i) raster += (i % 1000 == 999) ? "    1\r\n" : "    1 ";
    raster += "\r\n";
  }
  dir.write("mid.txt", raster);
  // A 12,500 m square drawn with 1,250 vertices: 50,000 m, 1,001 points.
  std::vector<dxf::Vertex> vs;
  auto add = [&](double x, double y) {
    dxf::Vertex v;
    v.x = x;
    v.y = y;
    vs.push_back(v);
  };
  for (int k = 0; k < 312; ++k) add(1000 + 40.0 * k, 1000);
  for (int k = 0; k < 312; ++k) add(13500, 1000 + 40.0 * k);
  for (int k = 0; k < 313; ++k) add(13500 - 40.0 * k, 13500);
  for (int k = 0; k < 313; ++k) add(1000, 13500 - 40.0 * k);
  ASSERT_EQ(vs.size(), 1250u);
  dxf::Drawing b;
  b.addLayer("boundary", 1);
  b.addEntity(dxf::lwpolyline(b, "boundary", vs));
  dir.write("boundary.dxf", b.str());
  dir.write("topy.dxf", mainTopography());
  RunResult grid = rcptest::run_in(dir, kRcpgrid);
  ASSERT_EQ(grid.status, 0) << grid.err;
  const auto receptors = splitLines(dir.read("mid.txt_receptor"), "\r\n");
  // Rings: the inner one lies on site cells; 2 km: (120+40) x 41 - 120 x 1.
  const std::size_t ring2 = 160u * 41u - 120u * 1u;
  const std::size_t ring10 = std::size_t((11990 + 20000) / 500 + 1) * ((10 + 20000) / 500 + 1) - 32u * 9u;
  const std::size_t ring20 = std::size_t((11990 + 40000) / 1000 + 1) * ((10 + 40000) / 1000 + 1) - 32u * 21u;
  ASSERT_EQ(receptors.size(), ring2 + ring10 + ring20 + 1001u);
  EXPECT_EQ(receptors.back(), " 1000 1000");
  EXPECT_EQ(receptors[receptors.size() - 1001], " 1000 1000");
}

class MergeCases : public Pipeline {
 protected:
  std::vector<std::string> merge(const std::string& receptors, const std::string& terrain) {
    dir.write("mid.txt_receptor", receptors);
    dir.write("topy.dxf_height", terrain);
    RunResult r = rcptest::run_in(dir, kRcpmerge);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_FALSE(dir.exists("mid.txt_receptor"));
    EXPECT_FALSE(dir.exists("topy.dxf_height"));
    EXPECT_FALSE(dir.exists("receptor_mid.txt"));
    return dir.exists("receptor_input.dat") ? splitLines(dir.read("receptor_input.dat"), "\r\n")
                                            : std::vector<std::string>{};
  }
};

TEST_F(MergeCases, ElevationAndHillHeightRules) {
  struct Case {
    const char* what;
    std::string receptors, terrain;
    std::vector<std::string> records;
    bool error201;
  } cases[] = {
      {"exactly 100 m", " 1060 1080\r\n", " 1000 1000 7\r\n",
       {"RE DISCCART      1060.     1080.        7.        7."}, false},
      {"100.5 m", " 1060.3 1080.4\r\n 5000 5000\r\n", " 1000 1000 7\r\n 5000 5000 9\r\n",
       {"RE DISCCART      1060.     1080.        0.        5.",
        "RE DISCCART      5000.     5000.        9.        9."}, false},
      {"twin points: the later one", " 2000 2010\r\n", " 2000 2000 8\r\n 2000 2000 9\r\n",
       {"RE DISCCART      2000.     2010.        9.        9."}, false},
      {"negative terrain", " 3000 3000\r\n 9000 9000\r\n", " 3000 3000 -3\r\n 9000 9000 4\r\n",
       {"RE DISCCART      3000.     3000.        0.        5.",
        "RE DISCCART      9000.     9000.        4.        4."}, false},
      {"rounded to whole metres", " 234.6 678.2\r\n", " 234.6 678.2 123\r\n",
       {"RE DISCCART       235.      678.      123.      123."}, false},
      {"one receptor at 100", " 500 500\r\n", " 500 500 100\r\n",
       {"RE DISCCART       500.      500.      100.      100."}, false},
      {"one receptor at 0", " 500 500\r\n", " 500 500 0\r\n",
       {"RE DISCCART       500.      500.        0.        5."}, true},
      {"a nearby hill wins", " 1000 1000\r\n 1100 1000\r\n", " 1000 1000 10\r\n 1100 1000 50\r\n",
       {"RE DISCCART      1000.     1000.       10.       50.",
        "RE DISCCART      1100.     1000.       50.       50."}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.remove("2error.txt");
    dir.remove("receptor_input.dat");
    EXPECT_EQ(merge(c.receptors, c.terrain), c.records);
    EXPECT_EQ(dir.exists("2error.txt"), c.error201);
    if (c.error201) {
      EXPECT_EQ(dir.read("2error.txt"), kError201);
    }
  }
}

TEST_F(MergeCases, NoReceptorsKeepsTheOldReceptorFile) {
  dir.write("receptor_input.dat", "from an earlier run\r\n");
  EXPECT_EQ(merge("", " 1 1 1\r\n"), (std::vector<std::string>{"from an earlier run"}));
  EXPECT_EQ(dir.read("2error.txt"), kError201);
}

TEST_F(MergeCases, CoordinateBeyondTheRecordFieldStops) {
  dir.write("mid.txt_receptor", " 2000000000 5\r\n");
  dir.write("topy.dxf_height", " 1 1 1\r\n");
  RunResult r = rcptest::run_in(dir, kRcpmerge);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("receptor_mid.txt"), std::string::npos) << r.err;
  EXPECT_FALSE(dir.exists("receptor_input.dat"));
  EXPECT_FALSE(dir.exists("receptor_mid.txt"));
}

}  // namespace
