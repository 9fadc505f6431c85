#include "receptor/terrain.h"

#include <string>

namespace receptor {

namespace {

using rcp::AtEnd;
using rcp::chars;
using rcp::integer;
using rcp::read_list;
using rcp::real;
using rcp::same_text;

constexpr AtEnd kReport = AtEnd::Report;

bool isContourLayer(std::string_view prefix) {
  const std::string_view p = rcp::trim_right(prefix);
  return p == "F0017111" || p == "F0017114";
}

void reportSkip(rcp::RecordFile& console, const std::string& prefix, std::int32_t nv, float x,
                float y) {
  rcp::write_list(console, {"tmx or tmy less then 0"});
  rcp::write_list(console, {prefix, nv, x, y});
}

}  // namespace

TerrainCounts scanTerrain(rcp::RecordFile& dxf, rcp::RecordFile& out, rcp::RecordFile& console) {
  TerrainCounts counts;
  std::int32_t nv = 0;  // vertex count last read, also shown for vertex entities
  std::string prefix, c3, s12, c2, code, marker, cx, cy, cz;
  // Every read below may meet the end of the drawing: that ends the scan normally.
  for (;;) {
    float z = 0.0f;
    if (!rcp::read_prefix(dxf, 8, prefix, kReport)) break;
    const std::string_view p = rcp::trim_right(prefix);

    if (isContourLayer(p)) {
      if (!read_list(dxf, {chars(c3, 3)}, kReport)) break;
      if (!read_list(dxf, {chars(s12, 12)}, kReport)) break;
      if (!read_list(dxf, {chars(c2, 2)}, kReport)) break;

      if (same_text(c3, "100") && same_text(s12, "AcDbPolyline") && same_text(c2, "90")) {
        if (!read_list(dxf, {integer(nv)}, kReport)) break;
        // Header groups up to the first vertex.
        bool ended = false;
        for (;;) {
          if (!read_list(dxf, {chars(code, 2)}, kReport)) { ended = true; break; }
          if (same_text(code, "10")) break;
          float value = 0.0f;
          if (!read_list(dxf, {real(value)}, kReport)) { ended = true; break; }
          if (same_text(code, "38")) z = value;
        }
        if (ended) break;
        for (std::int32_t i = 1; i <= nv; ++i) {
          float x = 0.0f, y = 0.0f;
          if (!read_list(dxf, {real(x)}, kReport)) { ended = true; break; }
          if (!read_list(dxf, {chars(code, 2)}, kReport)) { ended = true; break; }
          if (!same_text(code, "20")) break;  // not a vertex pair: leave the polyline
          if (!read_list(dxf, {real(y)}, kReport)) { ended = true; break; }
          if (!read_list(dxf, {chars(code, 2)}, kReport)) ended = true;  // next code, dropped
          if (x > 0.0f && y > 0.0f) {
            rcp::write_list(out, {x, y, z});
            ++counts.lightweight;
          } else {
            reportSkip(console, prefix, nv, x, y);
            break;  // the rest of the polyline is left to the scan
          }
          if (ended) break;
        }
        if (ended) break;
      } else if (same_text(c3, "100") && same_text(s12, "AcDbVertex")) {
        float x = 0.0f, y = 0.0f, vz = 0.0f;
        if (!read_list(dxf, {chars(marker, 12)}, kReport)) break;
        if (!read_list(dxf, {chars(cx, 2)}, kReport)) break;
        if (!read_list(dxf, {real(x)}, kReport)) break;
        if (!read_list(dxf, {chars(cy, 2)}, kReport)) break;
        if (!read_list(dxf, {real(y)}, kReport)) break;
        if (!read_list(dxf, {chars(cz, 2)}, kReport)) break;
        if (!read_list(dxf, {real(vz)}, kReport)) break;
        if (same_text(cx, "10") && same_text(cy, "20") && same_text(cz, "30")) {
          if (x > 0.0f && y > 0.0f) {
            rcp::write_list(out, {x, y, vz});
            ++counts.vertices;
          } else {
            reportSkip(console, prefix, nv, x, y);
          }
        }
      }
    } else if (p == "ENDSEC") {
      std::string a, b;
      if (!read_list(dxf, {chars(a, 2)}, kReport)) break;
      if (!read_list(dxf, {chars(b, 3)}, kReport)) break;
      if (same_text(a, "0") && same_text(b, "EOF")) break;
    }
  }
  return counts;
}

}  // namespace receptor
