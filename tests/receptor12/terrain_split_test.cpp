// The terrain scan split into parts on threads against the scan written rule for
// rule with the record layer: the same point records, the same skip reports,
// the same counts and the same fatal read, whatever the parts and the threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "receptor/line_scan.h"
#include "receptor/record_io.h"
#include "receptor/terrain.h"
#include "receptor/work_dir.h"
#include "topo_fixture.h"

namespace {

using rcptest::WorkDir;

struct ScanResult {
  std::string points;   // the terrain file
  std::string console;  // the skip reports
  std::int64_t lightweight = -1, vertices = -1;
  bool failed = false;
  std::string error;    // the message of the fatal read (the program's scan only)
};

void expectSame(const ScanResult& want, const ScanResult& got, bool sameMessage, const std::string& what) {
  EXPECT_EQ(got.failed, want.failed) << what << ": " << got.error;
  if (sameMessage) {
    EXPECT_EQ(got.error, want.error) << what;
  }
  EXPECT_EQ(got.lightweight, want.lightweight) << what;
  EXPECT_EQ(got.vertices, want.vertices) << what;
  EXPECT_EQ(got.points, want.points) << what;
  EXPECT_EQ(got.console, want.console) << what;
}

std::string readIfThere(const WorkDir& dir, const std::string& name) {
  return dir.exists(name) ? dir.read(name) : std::string();
}

// The scan of "topy.dxf" in `dir` as the record layer reads it: the version
// lines, then entity searches until ENDSEC, 0, EOF or the end of the file.
ScanResult referenceScan(const WorkDir& dir) {
  dir.remove("ref_points.txt");
  dir.remove("ref_console.txt");
  ScanResult r;
  rcp::RecordFile f, points, console;
  rcp::open_file(f, dir.file("topy.dxf"), rcp::OpenMode::OpenOrCreate);
  rcp::open_file(points, dir.file("ref_points.txt"), rcp::OpenMode::OpenOrCreate);
  rcp::open_file(console, dir.file("ref_console.txt"), rcp::OpenMode::OpenOrCreate);
  const auto is = [](const std::string& value, const char* text) { return rcp::same_text(value, text); };
  const rcp::AtEnd report = rcp::AtEnd::Report;
  std::int64_t lw = 0, vtx = 0;
  std::int32_t nv = 0;
  try {
    std::string prefix, version;
    do rcp::read_prefix(f, 8, prefix); while (prefix != "$ACADVER");
    rcp::read_list(f, std::vector<rcp::ReadItem>{});
    rcp::read_list(f, {rcp::chars(version, 6)});
    if (version != "AC1021") throw rcp::FatalError("topy.dxf", "version");
    const auto skip = [&](float x, float y) {
      rcp::write_list(console, {"tmx or tmy less then 0"});
      rcp::write_list(console, {prefix, nv, x, y});
    };
    for (;;) {
      float z = 0.0f;
      if (!rcp::read_prefix(f, 8, prefix, report)) break;
      if (is(prefix, "F0017111") || is(prefix, "F0017114")) {
        std::string c3, s12, c2, code;
        if (!rcp::read_list(f, {rcp::chars(c3, 3)}, report) || !rcp::read_list(f, {rcp::chars(s12, 12)}, report) ||
            !rcp::read_list(f, {rcp::chars(c2, 2)}, report))
          break;
        if (is(c3, "100") && is(s12, "AcDbPolyline") && is(c2, "90")) {
          if (!rcp::read_list(f, {rcp::integer(nv)}, report)) break;
          bool ended = false;
          for (;;) {
            float value = 0.0f;
            if (!rcp::read_list(f, {rcp::chars(code, 2)}, report)) ended = true;
            if (ended || is(code, "10")) break;
            if (!rcp::read_list(f, {rcp::real(value)}, report)) ended = true;
            if (ended) break;
            if (is(code, "38")) z = value;
          }
          for (std::int32_t i = 1; i <= nv && !ended; ++i) {
            float x = 0.0f, y = 0.0f;
            if (!rcp::read_list(f, {rcp::real(x)}, report) || !rcp::read_list(f, {rcp::chars(code, 2)}, report)) {
              ended = true;
              break;
            }
            if (!is(code, "20")) break;
            if (!rcp::read_list(f, {rcp::real(y)}, report)) {
              ended = true;
              break;
            }
            ended = !rcp::read_list(f, {rcp::chars(code, 2)}, report);
            if (x > 0.0f && y > 0.0f) {
              rcp::write_list(points, {x, y, z});
              ++lw;
            } else {
              skip(x, y);
              break;
            }
          }
          if (ended) break;
        } else if (is(c3, "100") && is(s12, "AcDbVertex")) {
          std::string marker, cx, cy, cz;
          float x = 0.0f, y = 0.0f, vz = 0.0f;
          if (!rcp::read_list(f, {rcp::chars(marker, 12)}, report) || !rcp::read_list(f, {rcp::chars(cx, 2)}, report) ||
              !rcp::read_list(f, {rcp::real(x)}, report) || !rcp::read_list(f, {rcp::chars(cy, 2)}, report) ||
              !rcp::read_list(f, {rcp::real(y)}, report) || !rcp::read_list(f, {rcp::chars(cz, 2)}, report) ||
              !rcp::read_list(f, {rcp::real(vz)}, report))
            break;
          if (is(cx, "10") && is(cy, "20") && is(cz, "30")) {
            if (x > 0.0f && y > 0.0f) {
              rcp::write_list(points, {x, y, vz});
              ++vtx;
            } else {
              skip(x, y);
            }
          }
        }
      } else if (is(prefix, "ENDSEC")) {
        std::string a, b;
        if (!rcp::read_list(f, {rcp::chars(a, 2)}, report) || !rcp::read_list(f, {rcp::chars(b, 3)}, report)) break;
        if (is(a, "0") && is(b, "EOF")) break;
      }
    }
    r.lightweight = lw;
    r.vertices = vtx;
  } catch (const rcp::FatalError& e) {
    r.failed = true;
  }
  rcp::close_file(points);
  rcp::close_file(console);
  r.points = readIfThere(dir, "ref_points.txt");
  r.console = readIfThere(dir, "ref_console.txt");
  return r;
}

// The program's scan of "topy.dxf" in `dir`, split as `split` says.
ScanResult programScan(const WorkDir& dir, const receptor::ScanSplit& split) {
  dir.remove("points.txt");
  dir.remove("console.txt");
  ScanResult r;
  {
    rcp::RecordFile console;
    rcp::open_file(console, dir.file("console.txt"), rcp::OpenMode::OpenOrCreate);
    receptor::PointWriter points(dir.file("points.txt"));
    try {
      receptor::LineScanner dxf(dir.file("topy.dxf"));
      if (!receptor::checkDrawingVersion(dxf)) throw rcp::FatalError("topy.dxf", "version");
      const receptor::TerrainCounts counts = receptor::scanTerrain(dxf, points, console, split);
      points.close();
      r.lightweight = counts.lightweight;
      r.vertices = counts.vertices;
    } catch (const rcp::FatalError& e) {
      r.failed = true;
      r.error = e.what();
    }
    rcp::close_file(console);
  }
  r.points = readIfThere(dir, "points.txt");
  r.console = readIfThere(dir, "console.txt");
  return r;
}

receptor::ScanSplit splitAt(std::vector<std::uint64_t> at, int workers) {
  receptor::ScanSplit s;
  s.workers = workers;
  s.at = std::move(at);
  return s;
}

receptor::ScanSplit inOrder() {
  receptor::ScanSplit s;
  s.partBytes = 0;
  return s;
}

std::string joinLines(const std::vector<std::string>& lines, const std::string& end) {
  std::string text;
  for (const std::string& l : lines) text += l + end;
  return text;
}

// A small drawing whose every line is a place a split can fall badly. The
// entities after the closing ENDSEC, 0, EOF must give nothing.
std::vector<std::string> trickyLines() {
  return {
      "  0", "SECTION", "  2", "HEADER", "  9", "$ACADVER", "  1", "AC1021",
      // A layer name as a header value: read as a layer line, it swallows the
      // next three lines (ENDSEC among them).
      "  9", "$CLAYER", "  8", "F0017111", "  0", "ENDSEC", "  0", "SECTION", "  2", "ENTITIES",
      // A lightweight polyline with its height, blank lines between values and
      // a bulge group taken as the next x.
      "  0", "LWPOLYLINE", "  5", "2A", "  8", "F0017111", "100", "AcDbPolyline", " 90", "        4",
      " 70", "     1", " 38", "125.5", " 10", "200000.5", " 20", "", "   ", "300000.25", " 10",
      "200010.75", " 20", "300001", " 42", "0.5", " 20", "300002", " 10", "200020", " 20", "300003",
      // Its third vertex has x = -5: one skip report, the rest read as lines.
      "  0", "LWPOLYLINE", "  8", "F0017114", "100", "AcDbPolyline", " 90", "5", " 10", "200100",
      " 20", "300100", " 10", "200101", " 20", "300101", " 10", "-5", " 20", "300102", " 10",
      "200103", " 20", "300103", " 10", "200104", " 20", "300104",
      // A layer line, then a layer line where the subclass marker belongs:
      // scanned from the second one, a polyline that the scan does not see.
      "  8", "F0017111", "100", "F0017114", "100", "AcDbPolyline", " 90", "2", " 10", "5",
      " 20", "6", " 10", "7", " 20", "8",
      // A polyline of one vertex whose header groups look like another polyline
      // from their first code on: scanned from that line, a point (5, 6) and a
      // vertex count 3 that the scan does not see, and then the same searches.
      "  8", "F0017114", "100", "AcDbPolyline", " 90", "1", "F0017111", "100", "AcDbPolyline", "90", "3",
      "10", "5", "20", "6", "7", "10", "8", "20", "9", "  0", "LINE", "  8", "0",
      // Vertex entities: one at y = 0 (a skip report with the vertex count last
      // read, 1), one with its own height, one with a code out of place.
      "  0", "VERTEX", "  8", "F0017114", "100", "AcDbVertex", "100", "AcDb3dPolylineVertex", " 10",
      "200200", " 20", "0.0", " 30", "17",
      "  0", "VERTEX", "  8", "F0017111", "100", "AcDbVertex", "100", "AcDb3dPolylineVertex", " 10",
      "200201.125", " 20", "300201", " 30", "18.5",
      "  0", "VERTEX", "  8", "F0017111", "100", "AcDbVertex", "100", "AcDb3dPolylineVertex", " 10",
      "200202", " 21", "300202", " 30", "19",
      // A colour group after the layer line: not recognised.
      "  0", "LWPOLYLINE", "  8", "F0017114", " 62", "1", "100", "AcDbPolyline", " 90", "1", " 10",
      "200300", " 20", "300300",
      // An ENDSEC that is not the end, a layer line F0017111X taken for
      // F0017111, a polyline without height.
      "  0", "ENDSEC", "  0", "SECTION", "  2", "ENTITIES",
      "  0", "LWPOLYLINE", "  8", "F0017111X", "100", "AcDbPolyline", " 90", "2", " 10", "200400",
      " 20", "300400", " 10", "200401", " 20", "300401",
      "  0", "ENDSEC", "  0", "EOF",
      "  0", "LWPOLYLINE", "  8", "F0017111", "100", "AcDbPolyline", " 90", "1", " 10", "9", " 20", "9"};
}

// Every byte offset of the drawing as a split between parts, with CR LF and LF
// line ends, on no to three worker threads. Each scan splits at three offsets a
// third of the drawing apart.
TEST(TerrainSplit, SplitAtEveryByte) {
  WorkDir dir;
  for (const char* end : {"\r\n", "\n"}) {
    const std::string text = joinLines(trickyLines(), end);
    dir.write("topy.dxf", text);
    const ScanResult want = referenceScan(dir);
    ASSERT_FALSE(want.failed);
    ASSERT_EQ(want.lightweight, 9);  // 4 + 2 + 1 + 2 (F0017111X)
    ASSERT_EQ(want.vertices, 1);
    ASSERT_EQ(std::count(want.console.begin(), want.console.end(), '\n'), 4);  // two skip reports
    expectSame(want, programScan(dir, inOrder()), true, "in order");
    const std::uint64_t apart = text.size() / 3 + 1;
    for (std::uint64_t at = 1; at <= apart; ++at)
      expectSame(want, programScan(dir, splitAt({at, at + apart, at + 2 * apart}, int(at % 4))), true,
                 "split at " + std::to_string(at) + " + k * " + std::to_string(apart));
  }
}

// Parts of every line, of every other line and in runs of a few lines, more parts
// than threads and more threads than parts.
TEST(TerrainSplit, ManyPartsAndThreads) {
  WorkDir dir;
  const std::string text = joinLines(trickyLines(), "\r\n");
  dir.write("topy.dxf", text);
  const ScanResult want = referenceScan(dir);
  for (std::size_t step : {1, 2, 3, 7, 40}) {
    std::vector<std::uint64_t> at;
    std::size_t line = 0;
    for (std::size_t p = 0; p < text.size(); ++p)
      if (text[p] == '\n' && ++line % step == 0) at.push_back(p + 1);
    for (int workers : {0, 1, 3, 8, 64}) {
      expectSame(want, programScan(dir, splitAt(at, workers)), true,
                 "every " + std::to_string(step) + " lines, " + std::to_string(workers) + " workers");
    }
  }
  // Split points out of order, twice the same, inside one line, before the
  // start and past the end.
  expectSame(want, programScan(dir, splitAt({900, 3, 900, 901, 0, 5000000, 450, 451, 452}, 2)), true, "unsorted");
}

// How the drawing ends: the last line without a line end, inside an entity,
// right after its layer line; a value that is not a number (the same message and
// the output before it, wherever the parts fall).
TEST(TerrainSplit, EndsOfTheDrawingAndFatalReads) {
  struct Case {
    const char* what;
    const char* cutAfter;  // the drawing is cut after the first line of this text
    std::string extra;     // and this appended, without a final line end
    bool fails;
  } cases[] = {
      {"last line without a line end", "300002", " 10\r\n200020\r\n 20\r\n300003", false},
      {"inside the vertex list", "300101", " 10\r\n200102", false},
      {"right after a layer line", "300003", "  0\r\nLWPOLYLINE\r\n  8\r\nF0017114", false},
      {"inside the lines after ENDSEC", "300401", "  0\r\nENDSEC\r\n  0", false},
      {"word for a vertex x", "300003",
       "  0\r\nLWPOLYLINE\r\n  8\r\nF0017111\r\n100\r\nAcDbPolyline\r\n 90\r\n2\r\n 10\r\neast\r\n 20\r\n5\r\n", true},
      {"word for a vertex entity's z", "18.5",
       "  0\r\nVERTEX\r\n  8\r\nF0017111\r\n100\r\nAcDbVertex\r\n100\r\nX\r\n 10\r\n1\r\n 20\r\n2\r\n 30\r\nhigh\r\n", true},
      {"word for the vertex count", "300104", "  8\r\nF0017111\r\n100\r\nAcDbPolyline\r\n 90\r\nfour\r\n", true},
  };
  WorkDir dir;
  const std::vector<std::string> lines = trickyLines();
  for (const Case& c : cases) {
    const auto cut = std::find(lines.begin(), lines.end(), c.cutAfter);
    ASSERT_NE(cut, lines.end()) << c.what;
    std::string text = joinLines(std::vector<std::string>(lines.begin(), cut + 1), "\r\n") + c.extra;
    dir.write("topy.dxf", text);
    const ScanResult want = referenceScan(dir);
    ASSERT_EQ(want.failed, c.fails) << c.what;
    const ScanResult ordered = programScan(dir, inOrder());
    expectSame(want, ordered, false, c.what);
    if (c.fails) {
      EXPECT_NE(ordered.error.find("topy.dxf"), std::string::npos) << ordered.error;
    }
    // Parts of every line, and splits around each of the last lines.
    std::vector<std::uint64_t> lineStarts;
    for (std::size_t p = 0; p < text.size(); ++p)
      if (text[p] == '\n') lineStarts.push_back(p + 1);
    expectSame(ordered, programScan(dir, splitAt(lineStarts, 3)), true, std::string(c.what) + ", every line");
    for (std::size_t k = lineStarts.size() > 16 ? lineStarts.size() - 16 : 0; k < lineStarts.size(); ++k) {
      const std::uint64_t at = lineStarts[k];
      expectSame(ordered, programScan(dir, splitAt({at - 1, at, at + 1}, int(k % 3))), true,
                 std::string(c.what) + ", split around " + std::to_string(at));
    }
  }
}

// Random lines from the words of contour entities: entities begin anywhere, in
// and out of step with the parts, and some values are no numbers.
TEST(TerrainSplit, RandomDrawingsMatchTheRecordLayer) {
  const char* const words[] = {"F0017111", "F0017114", "F0017111X", "100", "AcDbPolyline", "AcDbVertex", "90",
                               " 90", "10", " 10", "20", " 20", "30", "38", "42", "70", "2", "3", "0", "  0",
                               "ENDSEC", "EOF", "", "   ", "200000.5", "300000.25", "-5", "0.0", "12.5",
                               "1.25E+01", "abc", "AcDb3dPolylineVertex", "3*7", "1,2"};
  std::mt19937 rng(20240401);
  WorkDir dir;
  int failures = 0, reports = 0, points = 0;
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<std::string> lines = {"  9", "$ACADVER", "  1", "AC1021"};
    const int n = 20 + int(rng() % 200);
    for (int k = 0; k < n; ++k) {
      // Mostly well-formed entity heads, so that points come out.
      if (rng() % 6 == 0) {
        const bool vertex = rng() % 3 == 0;
        const char* x = rng() % 4 ? "200001" : "-5";
        for (const char* l : vertex ? std::vector<const char*>{"F0017114", "100", "AcDbVertex", "100", "AcDbX", " 10",
                                                               x, " 20", "300001", " 30", "7"}
                                    : std::vector<const char*>{"F0017111", "100", "AcDbPolyline", " 90", "3", " 38",
                                                               "44", " 10", x, " 20", "300002"})
          lines.push_back(l);
      } else {
        lines.push_back(words[rng() % (sizeof words / sizeof words[0])]);
      }
    }
    std::string text = joinLines(lines, rng() % 2 ? "\r\n" : "\n");
    if (rng() % 3 == 0) text.resize(text.size() - 1);  // no final LF
    dir.write("topy.dxf", text);
    const ScanResult want = referenceScan(dir);
    failures += want.failed;
    reports += !want.console.empty();
    points += !want.points.empty();
    const ScanResult ordered = programScan(dir, inOrder());
    expectSame(want, ordered, false, "trial " + std::to_string(trial) + " in order\n" + text);
    std::vector<std::uint64_t> at;
    for (int s = int(rng() % 12); s > 0; --s) at.push_back(rng() % text.size());
    expectSame(ordered, programScan(dir, splitAt(at, int(rng() % 5))), true,
               "trial " + std::to_string(trial) + "\n" + text);
    if (HasFailure()) return;
  }
  // The drawings reach every outcome.
  EXPECT_GT(failures, 15);
  EXPECT_GT(reports, 15);
  EXPECT_GT(points, 70);
}

// A drawing of many entities in automatic parts of a few kilobytes, on several
// threads, against the scan in order.
TEST(TerrainSplit, AutomaticPartsOfALargerDrawing) {
  dxf::Drawing d = topo::topoDrawing();
  for (int hill = 0; hill < 12; ++hill)
    topo::addSquareHill(d, 200000.0 + 700.0 * hill, 300000.0 + 37.5 * hill, 9, 25.0 + hill, 400.0, 10.0);
  // A long polyline that spans several parts.
  std::vector<dxf::Vertex> many;
  for (int k = 0; k < 600; ++k) many.push_back(topo::vertices({{210000.0 + k, 310000.0 + (k % 7)}}).front());
  d.addEntity(topo::lwContour(d, topo::kIndexLayer, 77.0, many));
  WorkDir dir;
  dir.write("topy.dxf", d.str());
  const ScanResult want = referenceScan(dir);
  ASSERT_FALSE(want.failed);
  ASSERT_GT(want.lightweight, 600);
  for (std::size_t bytes : {std::size_t(1), std::size_t(100), std::size_t(4096), std::size_t(1) << 20}) {
    for (int workers : {-1, 0, 2, 5}) {
      receptor::ScanSplit s;
      s.workers = workers;
      s.partBytes = bytes;
      expectSame(want, programScan(dir, s), true,
                 std::to_string(bytes) + "-byte parts, " + std::to_string(workers) + " workers");
    }
  }
}

}  // namespace
