// Site mask raster of rcpbound: 10 m cells over the boundary's bounding box,
// each on or inside the boundary (1) or outside (-8888).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "record_io.h"

namespace rcp {

class SiteRaster {
public:
    enum State : std::uint8_t { Undecided = 0, Site = 1, Outside = 2 };
    static constexpr float kCell = 10.0f;

    SiteRaster(int ncols, int nrows, float xmin, float ymin);

    int ncols() const { return ncols_; }
    int nrows() const { return nrows_; }
    float xmin() const { return xmin_; }
    float ymin() const { return ymin_; }

    // Column i = 1 .. ncols west to east, row j = 1 .. nrows south to north.
    State& at(int i, int j) { return cells_[index(i, j)]; }
    State at(int i, int j) const { return cells_[index(i, j)]; }
    // The value written to "mid.txt": 1, -8888, or -9999 while undecided.
    int value(int i, int j) const;
    std::size_t count(State s) const;

    // Cell centres, in single precision as the band test uses them.
    float centreX(int i) const { return xmin_ + static_cast<float>(i - 1) * kCell; }
    float centreY(int j) const { return ymin_ + static_cast<float>(j - 1) * kCell; }

private:
    std::size_t index(int i, int j) const {
        return static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(ncols_) +
               static_cast<std::size_t>(i - 1);
    }
    int ncols_, nrows_;
    float xmin_, ymin_;
    std::vector<State> cells_;
};

// Cells along one axis for the extent lo..hi: 1 + the nearest integer to
// (hi - lo) / 10 in single precision, halves away from zero. Returns -1 when
// the count would exceed `limit`.
int grid_count(float lo, float hi, int limit);

// Boundary band: every cell whose centre lies within 10 m (single-precision
// distance, 10.0 included) of one of the points becomes Site. Only the cells
// near each point are looked at.
void mark_band(SiteRaster& grid, const std::vector<float>& px, const std::vector<float>& py);

// The same marking by testing every cell against every point.
void mark_band_all_pairs(SiteRaster& grid, const std::vector<float>& px,
                         const std::vector<float>& py);

// Outside marking and fill: rows and columns are marked outside up to their
// first and last Site cell (a row or column without one is all outside), the
// outside spreads in 20 passes of four sweeps, and every cell still undecided
// becomes Site.
void mark_outside(SiteRaster& grid);

// Writes "mid.txt": the header records and one record per row, north first.
// The header's corner values must fit F10.3 and ncols and nrows I4 (checked
// by the caller).
void write_site_raster(RecordFile& out, const SiteRaster& grid);

}  // namespace rcp
