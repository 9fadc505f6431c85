// Topographic test drawings: contour lines on the layers "F0017111" (index
// contours) and "F0017114" (intermediate contours) drawn as lightweight polylines
// or as 3D polylines of VERTEX entities, among other layers and TEXT entities, in
// a complete AutoCAD 2007 drawing written by the DXF fixture writer.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "receptor/dxf_fixture.h"

namespace topo {

inline constexpr const char* kIndexLayer = "F0017111";
inline constexpr const char* kContourLayer = "F0017114";

// Vertices from plain (x, y) pairs.
std::vector<dxf::Vertex> vertices(std::initializer_list<std::pair<double, double>> xy);

struct Point3 {
  double x = 0, y = 0, z = 0;
};

// A contour drawn as LWPOLYLINE with its height in group 38 (omitted when
// `withElevation` is false) and its vertices as 10/20 pairs.
dxf::Groups lwContour(dxf::Drawing& d, const std::string& layer, double z,
                      const std::vector<dxf::Vertex>& vertices, bool withElevation = true,
                      int color = 256);

// A contour drawn as POLYLINE (3D) with one VERTEX entity per point, each with its
// own z, closed by SEQEND.
dxf::Groups polylineContour(dxf::Drawing& d, const std::string& layer,
                            const std::vector<Point3>& points);

// A drawing with the two contour layers, a layer of spot heights and a layer of
// labels, ready for entities.
dxf::Drawing topoDrawing();

// A square hill centred at (cx, cy): `rings` closed contours, ring k (1-based) a
// square of half-side k * spacing at height top - k * drop, alternating between
// the two contour layers and the two entity kinds, with a label on each ring.
void addSquareHill(dxf::Drawing& d, double cx, double cy, int rings, double spacing, double top,
                   double drop);

}  // namespace topo
