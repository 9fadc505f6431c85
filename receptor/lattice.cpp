/*
 * Lays receptor lattices around a site raster in whole metres. An inner 100 m lattice covers the
 * raster's extent and drops points within 10 m of any cell whose mask value is 0 or more. Three
 * outer rings, spaced 100, 500 and 1000 m, reach 2, 10 and 20 km beyond the raster, each leaving
 * out the box covered inside it. Points go to the sink as they are made, and each ring returns its
 * count.
 */
#include "receptor/lattice.h"

#include <algorithm>
#include <cmath>

namespace receptor {

namespace {

// Limits that keep every lattice coordinate inside 32 bits (the receptor list
// holds whole metres) and the lattices of a finite size: corners below a
// thousand million metres, a raster no wider or taller than 1,000 km.
constexpr double kOriginLimit = 1e9;
constexpr double kExtentLimit = 1e6;

// C++ division truncates toward zero, so a negative inexact quotient is lowered: floorDiv(-7, 2)
// turns -3 into -4.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {  // b > 0
  std::int64_t q = a / b;
  if ((a % b != 0) && (a < 0)) --q;
  return q;
}

// Ceiling as the negated floor of the negation: ceilDiv(7, 2) = -floorDiv(-7, 2) = 4.
std::int64_t ceilDiv(std::int64_t a, std::int64_t b) {  // b > 0
  return -floorDiv(-a, b);
}

bool withinTenMetres(std::int64_t x, std::int64_t y, std::int64_t cx, std::int64_t cy) {
  std::int64_t dx = x - cx, dy = y - cy;
  // The integer part of the distance is at most 10 exactly when the squared
  // distance is below 121; the bound keeps the squares inside 64 bits.
  if (dx > 11 || dx < -11 || dy > 11 || dy < -11) return false;
  return dx * dx + dy * dy < 121;
}

// Columns run from reach metres west of the origin to at most reach past the far corner. For
// ring10km over a raster 1,000 m wide, (1000 + 20000) / 500 + 1 = 43 columns.
std::int64_t outerRing(const SiteRaster& r, std::int64_t spacing, std::int64_t reach,
                       std::int64_t holeReach, const PointSink& sink) {
  const std::int64_t ix0 = r.ix0(), iy0 = r.iy0(), xs1 = r.xs1(), ys1 = r.ys1();
  std::int64_t nx, ny;
  if (spacing == 100) {
    nx = (xs1 - ix0) / 100 + 1 + 40;
    ny = (ys1 - iy0) / 100 + 1 + 40;
  } else {
    nx = (xs1 - ix0 + 2 * reach) / spacing + 1;
    ny = (ys1 - iy0 + 2 * reach) / spacing + 1;
  }
  const std::int64_t x0 = ix0 - reach, y0 = iy0 - reach;
  std::int64_t written = 0;
  for (std::int64_t a = 1; a <= nx; ++a) {
    const std::int64_t x = x0 + (a - 1) * spacing;
    // A point is skipped only when both coordinates fall in the hole box, edges included.
    const bool xIn = x >= ix0 - holeReach && x <= xs1 + holeReach;
    for (std::int64_t b = 1; b <= ny; ++b) {
      const std::int64_t y = y0 + (b - 1) * spacing;
      if (xIn && y >= iy0 - holeReach && y <= ys1 + holeReach) continue;
      sink(x, y);
      ++written;
    }
  }
  return written;
}

}  // namespace

bool rasterOriginUsable(const SiteRaster& r) {
  if (!std::isfinite(r.xll) || !std::isfinite(r.yll)) return false;
  if (std::fabs(r.xll) >= kOriginLimit || std::fabs(r.yll) >= kOriginLimit) return false;
  // Products are taken in double, so (ncols - 1) * cell cannot overflow; fabs also bounds a
  // negative cell.
  return std::fabs(double(r.ncols - 1) * double(r.cell)) <= kExtentLimit &&
         std::fabs(double(r.nrows - 1) * double(r.cell)) <= kExtentLimit;
}

bool innerPointKeptPlain(const SiteRaster& r, std::int64_t x, std::int64_t y) {
  for (std::int64_t rr = 1; rr <= r.nrows; ++rr)
    for (std::int64_t i = 1; i <= r.ncols; ++i)
      if (r.at(i, rr) >= 0 && withinTenMetres(x, y, r.cellX(i), r.cellY(rr))) return false;
  return true;
}

bool innerPointKept(const SiteRaster& r, std::int64_t x, std::int64_t y) {
  // With no positive cell size there is no column range to divide out, so every cell is tested.
  if (r.cell <= 0) return innerPointKeptPlain(r, x, y);
  // Columns whose centre lies within 11 m east or west, lines likewise.
  const std::int64_t ix0 = r.ix0();
  const std::int64_t top = r.iy0() + (r.nrows - 1) * r.cell;
  // Example: cell 25 and x - ix0 = 30 give i0 = ceil(19/25) + 1 = 2 and i1 = floor(41/25) + 1 = 2,
  // so only column 2, 5 m away, is tested. An empty range keeps the point.
  std::int64_t i0 = std::max<std::int64_t>(1, ceilDiv(x - 11 - ix0, r.cell) + 1);
  std::int64_t i1 = std::min<std::int64_t>(r.ncols, floorDiv(x + 11 - ix0, r.cell) + 1);
  // Lines count southward from the top, so y + 11 bounds the first line and y - 11 the last.
  std::int64_t r0 = std::max<std::int64_t>(1, ceilDiv(top - (y + 11), r.cell) + 1);
  std::int64_t r1 = std::min<std::int64_t>(r.nrows, floorDiv(top - (y - 11), r.cell) + 1);
  for (std::int64_t rr = r0; rr <= r1; ++rr)
    for (std::int64_t i = i0; i <= i1; ++i)
      if (r.at(i, rr) >= 0 && withinTenMetres(x, y, r.cellX(i), r.cellY(rr))) return false;
  return true;
}

std::int64_t innerRing(const SiteRaster& r, const PointSink& sink) {
  const std::int64_t ix0 = r.ix0(), iy0 = r.iy0();
  const std::int64_t nx = (r.xs1() - ix0) / 100 + 1;
  const std::int64_t ny = (r.ys1() - iy0) / 100 + 1;
  std::int64_t written = 0;
  for (std::int64_t a = 1; a <= nx; ++a) {
    const std::int64_t x = ix0 + (a - 1) * 100;
    for (std::int64_t b = 1; b <= ny; ++b) {
      const std::int64_t y = iy0 + (b - 1) * 100;
      if (!innerPointKept(r, x, y)) continue;
      sink(x, y);
      ++written;
    }
  }
  return written;
}

std::int64_t ring2km(const SiteRaster& r, const PointSink& sink) {
  // A hole reach of 0 leaves out exactly the raster box that the inner ring covers.
  return outerRing(r, 100, 2000, 0, sink);
}

std::int64_t ring10km(const SiteRaster& r, const PointSink& sink) {
  return outerRing(r, 500, 10000, 2000, sink);
}

std::int64_t ring20km(const SiteRaster& r, const PointSink& sink) {
  return outerRing(r, 1000, 20000, 10000, sink);
}

}  // namespace receptor
