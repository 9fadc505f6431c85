/*
 * Builds contour test drawings from four helpers. vertices turns (x, y) pairs into vertex records.
 * lwContour and polylineContour each return the group codes of one contour entity, taking entity
 * handles from the drawing they are given. topoDrawing sets up the layers. addSquareHill combines
 * the other helpers to add nested square rings to a drawing, each with a height label.
 */
#include "topo_fixture.h"

namespace topo {

std::vector<dxf::Vertex> vertices(std::initializer_list<std::pair<double, double>> xy) {
  std::vector<dxf::Vertex> v;
  for (const auto& p : xy) {
    dxf::Vertex one;
    one.x = p.first;
    one.y = p.second;
    v.push_back(one);
  }
  return v;
}

dxf::Groups lwContour(dxf::Drawing& d, const std::string& layer, double z,
                      const std::vector<dxf::Vertex>& vertices, bool withElevation, int color) {
  dxf::LwPolylineOptions o;
  // Only three or more vertices make a closed contour, so a two-point contour stays an open
  // segment.
  o.closed = vertices.size() > 2;
  if (withElevation) o.elevation = z;
  o.color = color;
  return dxf::lwpolyline(d, layer, vertices, o);
}

dxf::Groups polylineContour(dxf::Drawing& d, const std::string& layer,
                            const std::vector<Point3>& points) {
  dxf::Groups g = dxf::entityStart(d, "POLYLINE", layer);
  const std::string owner = g.lines()[3];  // the polyline's own handle
  // Group 66 = 1 says VERTEX entities follow and flag 70 = 8 marks a 3D polyline; the 10/20/30
  // point stays at zero because each vertex carries its own position.
  g.add(100, "AcDb3dPolyline").add(66, 1).add(10, 0.0).add(20, 0.0).add(30, 0.0).add(70, 8);
  for (const Point3& p : points) {
    // Each VERTEX takes a fresh handle from the drawing and points back to the polyline through
    // group 330; flag 32 marks a 3D polyline vertex.
    g.add(0, "VERTEX").add(5, d.nextHandle()).add(330, owner).add(100, "AcDbEntity");
    g.add(8, layer).add(100, "AcDbVertex").add(100, "AcDb3dPolylineVertex");
    g.add(10, p.x).add(20, p.y).add(30, p.z).add(70, 32);
  }
  g.add(0, "SEQEND").add(5, d.nextHandle()).add(330, owner).add(100, "AcDbEntity").add(8, layer);
  return g;
}

dxf::Drawing topoDrawing() {
  dxf::Drawing d;
  d.addLayer(kIndexLayer, 3);
  d.addLayer(kContourLayer, 2);
  d.addLayer("F0017110", 1);  // spot heights: not read
  d.addLayer("LABELS", 7);
  return d;
}

void addSquareHill(dxf::Drawing& d, double cx, double cy, int rings, double spacing, double top,
                   double drop) {
  for (int k = 1; k <= rings; ++k) {
    const double h = k * spacing, z = top - k * drop;
    // Odd rings go on the index layer and even rings on the intermediate layer, so ring 1 is
    // index, ring 2 intermediate and ring 3 index.
    const std::string layer = (k % 2) ? kIndexLayer : kContourLayer;
    const std::vector<dxf::Vertex> corners =
        vertices({{cx - h, cy - h}, {cx + h, cy - h}, {cx + h, cy + h}, {cx - h, cy + h}});
    // Every third ring (3, 6, …) becomes a 3D polyline. With spacing 10, top 100 and drop 5, ring
    // 3 is a square of half-side 30 at z 85.
    if (k % 3 == 0) {
      std::vector<Point3> pts;
      for (const dxf::Vertex& v : corners) pts.push_back({v.x, v.y, z});
      // The flag-8 polyline has no closed bit, so the ring is closed by repeating the first corner
      // as a fifth vertex.
      pts.push_back({corners[0].x, corners[0].y, z});
      d.addEntity(polylineContour(d, layer, pts));
    } else {
      d.addEntity(lwContour(d, layer, z, corners));
    }
    // The label sits at the middle of the ring's right edge, with text height 2.5, and shows the
    // ring's height.
    d.addEntity(dxf::text(d, "LABELS", cx + h, cy, 2.5, dxf::realText(z)));
  }
}

}  // namespace topo
