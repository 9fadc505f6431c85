// The site raster that rcpbound writes and the four nested receptor lattices that
// rcpgrid lays around it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace receptor {

struct SiteRaster {
  std::int64_t ncols = 0;
  std::int64_t nrows = 0;
  float xll = 0.0f;
  float yll = 0.0f;
  std::int64_t cell = 0;
  // Raster lines in file order (line 1 is the northernmost), each ncols values.
  std::vector<std::int32_t> mask;

  std::int32_t at(std::int64_t i, std::int64_t r) const {  // 1-based column and line
    return mask[static_cast<std::size_t>((r - 1) * ncols + (i - 1))];
  }
  // Whole-metre origin: the corner values with their fraction cut off toward zero.
  std::int64_t ix0() const { return static_cast<std::int64_t>(xll); }
  std::int64_t iy0() const { return static_cast<std::int64_t>(yll); }
  std::int64_t cellX(std::int64_t i) const { return ix0() + (i - 1) * cell; }
  std::int64_t cellY(std::int64_t r) const { return iy0() + (nrows - 1) * cell - (r - 1) * cell; }
  std::int64_t xs1() const { return ix0() + (ncols - 1) * cell; }
  std::int64_t ys1() const { return iy0() + (nrows - 1) * cell; }
};

// False when the header cannot carry the lattices: a corner of a thousand
// million metres or more (or not a number), or a raster wider or taller than
// 1,000 km.
bool rasterOriginUsable(const SiteRaster& raster);

using PointSink = std::function<void(std::int64_t x, std::int64_t y)>;

// Each writes the ring's points column by column from west to east, each column
// from south to north, and returns how many it wrote.
std::int64_t innerRing(const SiteRaster& raster, const PointSink& sink);
std::int64_t ring2km(const SiteRaster& raster, const PointSink& sink);
std::int64_t ring10km(const SiteRaster& raster, const PointSink& sink);
std::int64_t ring20km(const SiteRaster& raster, const PointSink& sink);

// The inner-ring test of one lattice point: true when no site cell centre lies
// within 10 m (integer part of the distance). innerPointKeptPlain visits every cell.
bool innerPointKept(const SiteRaster& raster, std::int64_t x, std::int64_t y);
bool innerPointKeptPlain(const SiteRaster& raster, std::int64_t x, std::int64_t y);

}  // namespace receptor
