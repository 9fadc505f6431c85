#include "receptor/elevation.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace receptor {

float nearestElevationPlain(const TerrainPoints& t, float x, float y) {
  float z = kNoElevation;
  if (t.size() == 0) return z;
  float dmin = planarDistance(x, y, t.x[0], t.y[0]);
  for (std::size_t k = 0; k < t.size(); ++k) {
    const float d = planarDistance(x, y, t.x[k], t.y[k]);
    if (d <= 101.0f && d <= dmin) {
      dmin = d;
      if (dmin <= 100.0f) z = t.z[k];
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

TerrainIndex::TerrainIndex(const TerrainPoints& t) {
  if (t.size() >= std::numeric_limits<std::uint32_t>::max())
    throw std::length_error("too many terrain points for the elevation index");
  double minx = 0, miny = 0, maxx = -1, maxy = -1;
  std::size_t finite = 0;
  for (std::size_t k = 0; k < t.size(); ++k) {
    if (!std::isfinite(t.x[k]) || !std::isfinite(t.y[k])) continue;
    if (finite++ == 0) {
      minx = maxx = t.x[k];
      miny = maxy = t.y[k];
    } else {
      minx = std::min<double>(minx, t.x[k]);
      maxx = std::max<double>(maxx, t.x[k]);
      miny = std::min<double>(miny, t.y[k]);
      maxy = std::max<double>(maxy, t.y[k]);
    }
  }
  if (finite == 0) return;
  ox_ = minx;
  oy_ = miny;
  // 100 m cells, widened when the area would need more cells than about twice
  // the number of points.
  const double w = maxx - minx, h = maxy - miny;
  const double maxCells = 2.0 * double(finite) + 1024.0;
  cellSize_ = 100.0;
  while ((w / cellSize_ + 1.0) * (h / cellSize_ + 1.0) > maxCells) cellSize_ *= 2.0;
  nx_ = static_cast<std::int64_t>(w / cellSize_) + 1;
  ny_ = static_cast<std::int64_t>(h / cellSize_) + 1;

  auto cellOf = [&](float px, float py) -> std::int64_t {
    std::int64_t cx = std::min<std::int64_t>(nx_ - 1, static_cast<std::int64_t>((px - ox_) / cellSize_));
    std::int64_t cy = std::min<std::int64_t>(ny_ - 1, static_cast<std::int64_t>((py - oy_) / cellSize_));
    return cy * nx_ + cx;
  };
  start_.assign(static_cast<std::size_t>(nx_ * ny_ + 1), 0);
  std::vector<std::uint32_t> cellIds(t.size(), std::numeric_limits<std::uint32_t>::max());
  for (std::size_t k = 0; k < t.size(); ++k) {
    if (!std::isfinite(t.x[k]) || !std::isfinite(t.y[k])) continue;
    const auto c = static_cast<std::uint32_t>(cellOf(t.x[k], t.y[k]));
    cellIds[k] = c;
    ++start_[c + 1];
  }
  for (std::size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
  entries_.resize(finite);
  std::vector<std::uint32_t> fill(start_.begin(), start_.end() - 1);
  for (std::size_t k = 0; k < t.size(); ++k) {
    if (cellIds[k] == std::numeric_limits<std::uint32_t>::max()) continue;
    entries_[fill[cellIds[k]]++] = Entry{t.x[k], t.y[k], t.z[k], static_cast<std::uint32_t>(k)};
  }
}

float TerrainIndex::nearestElevation(float x, float y) const {
  if (entries_.empty() || !std::isfinite(x) || !std::isfinite(y)) return kNoElevation;
  const double lx = (double(x) - kReach - ox_) / cellSize_;
  const double hx = (double(x) + kReach - ox_) / cellSize_;
  const double ly = (double(y) - kReach - oy_) / cellSize_;
  const double hy = (double(y) + kReach - oy_) / cellSize_;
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
        if (!(d <= 100.0f)) continue;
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
