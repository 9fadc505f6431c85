// Writes a benchmark pair of drawings: "boundary.dxf" (a 500 m square site) and
// "topy.dxf", a topographic drawing of round hills over 44 km by 44 km around the
// site, whose contours (one every 10 m of height, a vertex every 8 m or so) are
// lightweight polylines on "F0017111"/"F0017114" and, one in five, 3D polylines
// of VERTEX entities, with labels between them.
//
//   make_topo <folder> <minimum number of contour vertices>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Site corner and side length of the square site. The contour area starts 22000 below and to the
// left of this corner and covers 22 cells of 2000 each, so the site's corner sits at the centre of
// that 44000-wide square.
constexpr double kSiteX = 200000.0, kSiteY = 450000.0, kSite = 500.0;

// Next entity handle, written in hex by pairH and advanced on each use. It is not reset between
// the two files, so the handles in topy.dxf carry on after those used in boundary.dxf.
unsigned handle = 0x100;

// Every group is the code right-aligned in three columns followed by its value, each on its own
// CRLF-ended line. Reals get four decimals and handles are written in upper-case hex.
void pair(std::FILE* f, int code, const char* value) { std::fprintf(f, "%3d\r\n%s\r\n", code, value); }
void pairI(std::FILE* f, int code, long v) { std::fprintf(f, "%3d\r\n%ld\r\n", code, v); }
void pairR(std::FILE* f, int code, double v) { std::fprintf(f, "%3d\r\n%.4f\r\n", code, v); }
void pairH(std::FILE* f, int code) { std::fprintf(f, "%3d\r\n%X\r\n", code, handle++); }

// Writes the header, then a LAYER table with one record per name, and leaves the ENTITIES section
// open. The caller must write its entities and then call tail. Each layer record takes a fresh
// handle and names "2", the table's own handle, as its owner.
void head(std::FILE* f, const char* layers[], int nlayers) {
  pair(f, 0, "SECTION"); pair(f, 2, "HEADER");
  pair(f, 9, "$ACADVER"); pair(f, 1, "AC1021");
  pair(f, 9, "$DWGCODEPAGE"); pair(f, 3, "ANSI_949");
  pair(f, 9, "$INSUNITS"); pairI(f, 70, 6);
  pair(f, 9, "$CLAYER"); pair(f, 8, "0");
  pair(f, 0, "ENDSEC");
  pair(f, 0, "SECTION"); pair(f, 2, "TABLES");
  pair(f, 0, "TABLE"); pair(f, 2, "LAYER"); pair(f, 5, "2"); pair(f, 330, "0");
  pair(f, 100, "AcDbSymbolTable"); pairI(f, 70, nlayers);
  for (int k = 0; k < nlayers; ++k) {
    pair(f, 0, "LAYER"); pairH(f, 5); pair(f, 330, "2");
    pair(f, 100, "AcDbSymbolTableRecord"); pair(f, 100, "AcDbLayerTableRecord");
    pair(f, 2, layers[k]); pairI(f, 70, 0); pairI(f, 62, 7); pair(f, 6, "Continuous");
  }
  pair(f, 0, "ENDTAB");
  pair(f, 0, "ENDSEC");
  pair(f, 0, "SECTION"); pair(f, 2, "ENTITIES");
}

// Closes the ENTITIES section that head opened, writes an OBJECTS section holding a single
// dictionary, and ends the file with EOF.
void tail(std::FILE* f) {
  pair(f, 0, "ENDSEC");
  pair(f, 0, "SECTION"); pair(f, 2, "OBJECTS");
  pair(f, 0, "DICTIONARY"); pair(f, 5, "C"); pair(f, 330, "0"); pair(f, 100, "AcDbDictionary");
  pair(f, 0, "ENDSEC");
  pair(f, 0, "EOF");
}

// Takes exactly one handle per entity, and the POLYLINE branch in main relies on that count. The
// owner is always the fixed "1F".
void entityStart(std::FILE* f, const char* type, const char* layer) {
  pair(f, 0, type); pairH(f, 5); pair(f, 330, "1F"); pair(f, 100, "AcDbEntity"); pair(f, 8, layer);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_topo <folder> <minimum contour vertices>\n");
    return 2;
  }
  const std::string dir = argv[1];
  // A count that does not parse gives 0, and topy.dxf then holds only the header and the tail.
  const long want = std::atol(argv[2]);

  std::FILE* b = std::fopen((dir + "/boundary.dxf").c_str(), "wb");
  if (!b) return 1;
  const char* blayers[] = {"0", "boundary"};
  head(b, blayers, 2);
  entityStart(b, "LWPOLYLINE", "boundary");
  pair(b, 100, "AcDbPolyline"); pairI(b, 90, 4); pairI(b, 70, 1); pairR(b, 43, 0.0);
  // The site's corners in order: south-west, south-east, north-east, north-west.
  const double sx[] = {kSiteX, kSiteX + kSite, kSiteX + kSite, kSiteX};
  const double sy[] = {kSiteY, kSiteY, kSiteY + kSite, kSiteY + kSite};
  for (int k = 0; k < 4; ++k) { pairR(b, 10, sx[k]); pairR(b, 20, sy[k]); }
  tail(b);
  std::fclose(b);

  std::FILE* f = std::fopen((dir + "/topy.dxf").c_str(), "wb");
  if (!f) return 1;
  // A 1 MiB buffer, because the output is millions of tiny fprintf calls.
  std::setvbuf(f, nullptr, _IOFBF, 1 << 20);
  const char* layers[] = {"0", "F0017111", "F0017114", "F0017110", "LABELS"};
  head(f, layers, 5);
  // Hills on a 2 km grid over the area, each up to 1 km across; more passes with
  // shifted centres until enough vertices are written.
  const double x0 = kSiteX - 22000, y0 = kSiteY - 22000;
  long written = 0;
  unsigned seed = 12345;
  // Linear congruential generator that keeps bits 8 to 23 of the state, so values lie in [0, 1) in
  // steps of 1/65536. The fixed seed makes every run write the same file.
  auto rnd = [&]() { seed = seed * 1103515245u + 12345u; return double((seed >> 8) & 0xffff) / 65536.0; };
  long contours = 0;
  // Every loop also tests written < want, so writing stops before the next contour once the target
  // is met. The total therefore exceeds want by less than one contour's vertices.
  for (int pass = 0; written < want; ++pass) {
    for (int gy = 0; gy < 22 && written < want; ++gy) {
      for (int gx = 0; gx < 22 && written < want; ++gx) {
        // Hill centre: the middle of a grid cell, jittered by up to 300 either way, and moved by
        // 137 in x and 91 in y on each later pass.
        const double cx = x0 + gx * 2000 + 1000 + (rnd() - 0.5) * 600 + pass * 137;
        const double cy = y0 + gy * 2000 + 1000 + (rnd() - 0.5) * 600 + pass * 91;
        // top lies in [60, 560), so a hill has at least 6 rings. For example, top = 123.4 gives 12
        // rings at heights 113.4, 103.4 down to 3.4. Their radii run from 83.3 out to 1000, so the
        // lowest ring is the widest.
        const double top = 60 + rnd() * 500;
        const int rings = int(top / 10);
        for (int k = 1; k <= rings && written < want; ++k) {
          const double z = top - 10 * k;
          const double r = 1000.0 * k / rings;
          // Roughly one vertex per 8 units of circumference, with at least 8. For r = 1000:
          // 2π·1000/8 = 785.4, giving 785 vertices.
          const int n = std::max(8, int(2 * M_PI * r / 8.0));
          // int(z) truncates, so z = 150.7 counts as 150 and goes on F0017111. z never falls below
          // 0 because rings = floor(top/10).
          const char* layer = (int(z) % 50 == 0) ? "F0017111" : "F0017114";
          // contours counts every contour of both forms. Each fifth one is written as a POLYLINE
          // with VERTEX entities and a closing SEQEND.
          if (++contours % 5 == 0) {
            entityStart(f, "POLYLINE", layer);
            // entityStart has just used one handle, so handle - 1 is the POLYLINE's own handle.
            // Each VERTEX names it as its owner, so this must be read before any other pairH call.
            const unsigned owner = handle - 1;
            pair(f, 100, "AcDb3dPolyline"); pairI(f, 66, 1);
            pairR(f, 10, 0); pairR(f, 20, 0); pairR(f, 30, 0); pairI(f, 70, 9);
            for (int v = 0; v < n; ++v) {
              // The radius swings by ±5% in five lobes, with the phase shifted by the ring index
              // so that neighbouring rings do not line up.
              const double a = 2 * M_PI * v / n, wobble = 1 + 0.05 * std::sin(5 * a + k);
              pair(f, 0, "VERTEX"); pairH(f, 5); std::fprintf(f, "330\r\n%X\r\n", owner);
              pair(f, 100, "AcDbEntity"); pair(f, 8, layer);
              pair(f, 100, "AcDbVertex"); pair(f, 100, "AcDb3dPolylineVertex");
              pairR(f, 10, cx + r * wobble * std::cos(a)); pairR(f, 20, cy + r * wobble * std::sin(a));
              pairR(f, 30, z); pairI(f, 70, 32);
            }
            // SEQEND ends the vertex list. Through entityStart its owner is "1F", not the
            // polyline.
            entityStart(f, "SEQEND", layer);
          } else {
            entityStart(f, "LWPOLYLINE", layer);
            pair(f, 100, "AcDbPolyline"); pairI(f, 90, n); pairI(f, 70, 1);
            // The 2D form carries the contour height as its elevation (group 38) rather than per
            // vertex.
            pairR(f, 43, 0.0); pairR(f, 38, z);
            for (int v = 0; v < n; ++v) {
              const double a = 2 * M_PI * v / n, wobble = 1 + 0.05 * std::sin(5 * a + k);
              pairR(f, 10, cx + r * wobble * std::cos(a)); pairR(f, 20, cy + r * wobble * std::sin(a));
            }
          }
          // Both forms count their n vertices toward the target.
          written += n;
          // Every fifth ring gets a label at (cx + r, cy), with the wobble left out. Its text is
          // the height rounded to a whole number.
          if (k % 5 == 0) {
            entityStart(f, "TEXT", "LABELS");
            pair(f, 100, "AcDbText"); pairR(f, 10, cx + r); pairR(f, 20, cy); pairR(f, 30, 0);
            pairR(f, 40, 2.5); std::fprintf(f, "  1\r\n%.0f\r\n", z); pair(f, 100, "AcDbText");
          }
        }
      }
    }
  }
  tail(f);
  std::fclose(f);
  std::printf("%ld contour vertices in %ld contours\n", written, contours);
  return 0;
}
