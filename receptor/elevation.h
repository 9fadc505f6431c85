// Elevation of a receptor: the z of the nearest terrain point within 100 m, the
// last one in load order among equally near points.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <algorithm>
#include <array>
#include <vector>

#include "receptor/byte_buffer.h"

namespace receptor {

// The value a receptor keeps when no terrain point lies within 100 m.
constexpr float kNoElevation = -999.9f;

struct TerrainPoint {
  float x, y, z;
};

struct TerrainPoints {
  std::vector<TerrainPoint> points;
  std::size_t size() const { return points.size(); }
  void reserve(std::size_t n) {
    points.reserve(n);
    adviseLargeArray(points.data(), points.capacity() * sizeof(TerrainPoint));
  }
  void add(float px, float py, float pz) { points.push_back(TerrainPoint{px, py, pz}); }
  const TerrainPoint& operator[](std::size_t k) const { return points[k]; }
};

// Distance between two points, formed in single precision exactly as every
// comparison in this module expects.
inline float planarDistance(float x1, float y1, float x2, float y2) {
  const float dx = x1 - x2;
  const float dy = y1 - y2;
  const float s = dx * dx + dy * dy;
  return std::sqrt(s);
}

// Visits every point in load order with the running minimum rule; returns
// kNoElevation when no point lies within 100 m.
float nearestElevationPlain(const TerrainPoints& terrain, float x, float y);

// The places where a terrain point can be near a receptor: within the square
// of the elevation search's reach around one of them. Built over a grid of
// coarse cells; a point it rejects can never be found by the search.
class ReceptorNeighbourhood {
 public:
  explicit ReceptorNeighbourhood(const std::vector<std::pair<float, float>>& receptors);
  bool contains(float x, float y) const {
    if (!(x >= minx_ && x <= maxx_ && y >= miny_ && y <= maxy_)) return false;
    const std::int64_t cx = std::min<std::int64_t>(nx_ - 1, static_cast<std::int64_t>((double(x) - minx_) / cell_));
    const std::int64_t cy = std::min<std::int64_t>(ny_ - 1, static_cast<std::int64_t>((double(y) - miny_) / cell_));
    return marked_[static_cast<std::size_t>(cy * nx_ + cx)] != 0;
  }

 private:
  double minx_ = 0, miny_ = 0, maxx_ = -1, maxy_ = -1, cell_ = 1;
  std::int64_t nx_ = 0, ny_ = 0;
  std::vector<unsigned char> marked_;
};

// Grid index over the terrain points that answers exactly as the plain visit.
class TerrainIndex {
 public:
  explicit TerrainIndex(const TerrainPoints& terrain);
  // The same over points as triples x, y, z in blocks, without a copy in between.
  explicit TerrainIndex(const std::vector<std::vector<std::array<float, 3>>>& terrain);
  float nearestElevation(float x, float y) const;

 private:
  // `forEach(visit)` calls visit(point) for each of the `count` points in load order.
  template <class ForEach>
  void build(std::size_t count, const ForEach& forEach);

  struct Entry {
    float x, y, z;
    std::uint32_t order;
  };
  double ox_ = 0, oy_ = 0, cellSize_ = 1;
  std::int64_t nx_ = 0, ny_ = 0;
  std::vector<std::uint32_t> start_;  // nx_*ny_ + 1 offsets into entries_
  std::unique_ptr<Entry[]> entries_;
  std::size_t entryCount_ = 0;
};

}  // namespace receptor
