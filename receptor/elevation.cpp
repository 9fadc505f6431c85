/*
 * Gives a receptor the z of the nearest terrain point within 100 m, with the later point in load
 * order winning a tie, in two ways. The first visits every point. The second, TerrainIndex, sorts
 * the points into a uniform grid by a counting sort that keeps load order, then searches only the
 * cells around the receptor. ReceptorNeighbourhood marks the coarse cells within search reach of
 * any receptor. Every distance comes from planarDistance in single precision.
 */
#include "receptor/elevation.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace receptor {

float nearestElevationPlain(const TerrainPoints& t, float x, float y) {
  float z = kNoElevation;
  if (t.size() == 0) return z;
  // dmin starts at the first point's distance, not infinity. A later point within 101 m and no
  // farther replaces it, but z changes only within 100 m, and the <= test hands ties to the later
  // point.
  float dmin = planarDistance(x, y, t[0].x, t[0].y);
  for (std::size_t k = 0; k < t.size(); ++k) {
    const float d = planarDistance(x, y, t[k].x, t[k].y);
    if (d <= 101.0f && d <= dmin) {
      dmin = d;
      if (dmin <= 100.0f) z = t[k].z;
    }
  }
  return z;
}

namespace {

// Candidates are gathered from every cell that meets the square of this half-width
// around the receptor: a point whose single-precision distance comes out at 100 m
// or less lies well inside it.
constexpr double kReach = 102.0;

}  // namespace

// Both constructors give build a callable that replays the points in load order, which lets it
// pass over them three times without a copy.
TerrainIndex::TerrainIndex(const TerrainPoints& t) {
  build(t.size(), [&t](const auto& visit) {
    for (const TerrainPoint& p : t.points) visit(p);
  });
}

TerrainIndex::TerrainIndex(const std::vector<std::vector<std::array<float, 3>>>& blocks) {
  std::size_t count = 0;
  for (const auto& block : blocks) count += block.size();
  build(count, [&blocks](const auto& visit) {
    for (const auto& block : blocks)
      for (const std::array<float, 3>& p : block) visit(TerrainPoint{p[0], p[1], p[2]});
  });
}

template <class ForEach>
void TerrainIndex::build(std::size_t count, const ForEach& forEach) {
  // Load order and cell offsets are 32-bit, so larger counts are refused.
  if (count >= std::numeric_limits<std::uint32_t>::max())
    throw std::length_error("too many terrain points for the elevation index");
  auto usable = [](const TerrainPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y); };
  double minx = 0, miny = 0, maxx = -1, maxy = -1;
  std::size_t finite = 0;
  forEach([&](const TerrainPoint& p) {
    if (!usable(p)) return;
    if (finite++ == 0) {
      minx = maxx = p.x;
      miny = maxy = p.y;
    } else {
      minx = std::min<double>(minx, p.x);
      maxx = std::max<double>(maxx, p.x);
      miny = std::min<double>(miny, p.y);
      maxy = std::max<double>(maxy, p.y);
    }
  });
  // With no usable point the index stays empty and every lookup returns kNoElevation.
  if (finite == 0) return;
  ox_ = minx;
  oy_ = miny;
  // Cells of 100 m or more: widened until there are no more than about twice as
  // many cells as points and no more than 2^16 of them, so that sorting the
  // points into their cells stays within the cache.
  const double w = maxx - minx, h = maxy - miny;
  const double maxCells = std::min(2.0 * double(finite) + 1024.0, 65536.0);
  cellSize_ = 100.0;
  while ((w / cellSize_ + 1.0) * (h / cellSize_ + 1.0) > maxCells) cellSize_ *= 2.0;
  // Example: 1000 points over 10 km by 10 km allow 3024 cells. 100 m cells would give 101 × 101 =
  // 10201, while 200 m cells give 51 × 51 = 2601, so nx_ = ny_ = 51.
  nx_ = static_cast<std::int64_t>(w / cellSize_) + 1;
  ny_ = static_cast<std::int64_t>(h / cellSize_) + 1;

  auto cellOf = [&](const TerrainPoint& p) -> std::size_t {
    std::int64_t cx = std::min<std::int64_t>(nx_ - 1, static_cast<std::int64_t>((p.x - ox_) / cellSize_));
    std::int64_t cy = std::min<std::int64_t>(ny_ - 1, static_cast<std::int64_t>((p.y - oy_) / cellSize_));
    return static_cast<std::size_t>(cy * nx_ + cx);
  };
  // Counting sort by cell; load order is kept within a cell.
  start_.assign(static_cast<std::size_t>(nx_ * ny_ + 1), 0);
  forEach([&](const TerrainPoint& p) {
    if (usable(p)) ++start_[cellOf(p) + 1];
  });
  // The first pass counted cell c's points into start_[c + 1]. The prefix sum turns start_[c] into
  // cell c's first entry and start_[c + 1] into one past its last.
  for (std::size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
  entries_.reset(new Entry[finite]);
  adviseLargeArray(entries_.get(), finite * sizeof(Entry));
  entryCount_ = finite;
  // fill holds each cell's next free slot, so the third pass keeps load order inside each cell.
  std::vector<std::uint32_t> fill(start_.begin(), start_.end() - 1);
  std::uint32_t order = 0;
  forEach([&](const TerrainPoint& p) {
    if (usable(p)) entries_[fill[cellOf(p)]++] = Entry{p.x, p.y, p.z, order};
    // order advances for skipped non-finite points too, so the other points keep their load
    // positions.
    ++order;
  });
}

ReceptorNeighbourhood::ReceptorNeighbourhood(const std::vector<std::pair<float, float>>& receptors) {
  bool any = false;
  for (const auto& r : receptors) {
    if (!std::isfinite(r.first) || !std::isfinite(r.second)) continue;
    const double x = r.first, y = r.second;
    if (!any) {
      minx_ = maxx_ = x;
      miny_ = maxy_ = y;
      any = true;
    }
    minx_ = std::min(minx_, x);
    maxx_ = std::max(maxx_, x);
    miny_ = std::min(miny_, y);
    maxy_ = std::max(maxy_, y);
  }
  if (!any) return;  // contains() is false everywhere
  minx_ -= kReach;
  miny_ -= kReach;
  maxx_ += kReach;
  maxy_ += kReach;
  // Cells of at least the reach, widened until there are at most 2^20 of them.
  cell_ = kReach;
  while (((maxx_ - minx_) / cell_ + 1.0) * ((maxy_ - miny_) / cell_ + 1.0) > double(1 << 20)) cell_ *= 2.0;
  // Example: receptors spanning 1 km each way give a 1204 m box, so 102 m cells give 12 × 12
  // cells, far under 2^20.
  nx_ = static_cast<std::int64_t>((maxx_ - minx_) / cell_) + 1;
  ny_ = static_cast<std::int64_t>((maxy_ - miny_) / cell_) + 1;
  marked_.assign(static_cast<std::size_t>(nx_ * ny_), 0);
  auto cellX = [&](double v) { return std::min<std::int64_t>(nx_ - 1, static_cast<std::int64_t>((v - minx_) / cell_)); };
  auto cellY = [&](double v) { return std::min<std::int64_t>(ny_ - 1, static_cast<std::int64_t>((v - miny_) / cell_)); };
  for (const auto& r : receptors) {
    if (!std::isfinite(r.first) || !std::isfinite(r.second)) continue;
    // Each receptor marks every cell that meets its square of half-width kReach.
    const std::int64_t x0 = cellX(double(r.first) - kReach), x1 = cellX(double(r.first) + kReach);
    const std::int64_t y0 = cellY(double(r.second) - kReach), y1 = cellY(double(r.second) + kReach);
    for (std::int64_t cy = y0; cy <= y1; ++cy)
      for (std::int64_t cx = x0; cx <= x1; ++cx) marked_[static_cast<std::size_t>(cy * nx_ + cx)] = 1;
  }
}

float TerrainIndex::nearestElevation(float x, float y) const {
  if (entryCount_ == 0 || !std::isfinite(x) || !std::isfinite(y)) return kNoElevation;
  const double lx = (double(x) - kReach - ox_) / cellSize_;
  const double hx = (double(x) + kReach - ox_) / cellSize_;
  const double ly = (double(y) - kReach - oy_) / cellSize_;
  const double hy = (double(y) + kReach - oy_) / cellSize_;
  // A search square wholly outside the grid has no candidates; otherwise its cell range is clamped
  // to the grid.
  if (hx < 0 || hy < 0 || lx >= double(nx_) || ly >= double(ny_)) return kNoElevation;
  const std::int64_t cx0 = lx < 0 ? 0 : static_cast<std::int64_t>(lx);
  const std::int64_t cy0 = ly < 0 ? 0 : static_cast<std::int64_t>(ly);
  const std::int64_t cx1 = hx >= double(nx_ - 1) ? nx_ - 1 : static_cast<std::int64_t>(hx);
  const std::int64_t cy1 = hy >= double(ny_ - 1) ? ny_ - 1 : static_cast<std::int64_t>(hy);

  bool found = false;
  float best = 0.0f;
  std::uint32_t bestOrder = 0;
  float z = kNoElevation;
  for (std::int64_t cy = cy0; cy <= cy1; ++cy) {
    for (std::int64_t cx = cx0; cx <= cx1; ++cx) {
      const std::size_t c = static_cast<std::size_t>(cy * nx_ + cx);
      for (std::uint32_t e = start_[c]; e < start_[c + 1]; ++e) {
        const Entry& p = entries_[e];
        const float d = planarDistance(x, y, p.x, p.y);
        // The negated test also rejects a NaN distance.
        if (!(d <= 100.0f)) continue;
        // Cells are visited in grid order, not load order, so a tie goes to the larger order,
        // which is the later point.
        if (!found || d < best || (d == best && p.order > bestOrder)) {
          found = true;
          best = d;
          bestOrder = p.order;
          z = p.z;
        }
      }
    }
  }
  return z;
}

}  // namespace receptor
