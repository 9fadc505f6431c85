// Site mask raster: boundary band, outside marking and the "mid.txt" writer.
#include "boundary_raster.h"

#include <algorithm>
#include <cmath>

namespace rcp {

SiteRaster::SiteRaster(int ncols, int nrows, float xmin, float ymin)
    : ncols_(ncols), nrows_(nrows), xmin_(xmin), ymin_(ymin),
      cells_(static_cast<std::size_t>(ncols) * static_cast<std::size_t>(nrows), Undecided) {}

int SiteRaster::value(int i, int j) const {
    switch (at(i, j)) {
    case Site: return 1;
    case Outside: return -8888;
    default: return -9999;
    }
}

std::size_t SiteRaster::count(State s) const {
    return static_cast<std::size_t>(std::count(cells_.begin(), cells_.end(), s));
}

int grid_count(float lo, float hi, int limit) {
    const float q = (hi - lo) / SiteRaster::kCell;
    if (!(std::fabs(q) < static_cast<float>(limit))) return -1;
    const long n = 1 + std::lround(q);  // lround: halves away from zero
    if (n > limit) return -1;
    return static_cast<int>(n);
}

namespace {

inline bool withinBand(float gx, float gy, float px, float py) {
    const float dx = gx - px;
    const float dy = gy - py;
    const float d = std::sqrt(dx * dx + dy * dy);
    return d <= 10.0f;
}

}  // namespace

void mark_band(SiteRaster& grid, const std::vector<float>& px, const std::vector<float>& py) {
    const std::size_t m = std::min(px.size(), py.size());
    const int nc = grid.ncols(), nr = grid.nrows();
    for (std::size_t k = 0; k < m; ++k) {
        // Candidate cells: a margin of more than a cell around the 10 m disc,
        // so that rounding in the centres can never leave a marked cell out.
        const double u = (static_cast<double>(px[k]) - grid.xmin()) / SiteRaster::kCell;
        const double v = (static_cast<double>(py[k]) - grid.ymin()) / SiteRaster::kCell;
        if (!(u > -3.0 && u < nc + 2.0 && v > -3.0 && v < nr + 2.0)) continue;
        const int i0 = std::max(1, static_cast<int>(std::floor(u)) - 1);
        const int i1 = std::min(nc, static_cast<int>(std::ceil(u)) + 3);
        const int j0 = std::max(1, static_cast<int>(std::floor(v)) - 1);
        const int j1 = std::min(nr, static_cast<int>(std::ceil(v)) + 3);
        for (int j = j0; j <= j1; ++j) {
            const float gy = grid.centreY(j);
            for (int i = i0; i <= i1; ++i)
                if (withinBand(grid.centreX(i), gy, px[k], py[k])) grid.at(i, j) = SiteRaster::Site;
        }
    }
}

void mark_band_all_pairs(SiteRaster& grid, const std::vector<float>& px,
                         const std::vector<float>& py) {
    const std::size_t m = std::min(px.size(), py.size());
    for (int j = 1; j <= grid.nrows(); ++j)
        for (int i = 1; i <= grid.ncols(); ++i)
            for (std::size_t k = 0; k < m; ++k)
                if (withinBand(grid.centreX(i), grid.centreY(j), px[k], py[k]))
                    grid.at(i, j) = SiteRaster::Site;
}

void mark_outside(SiteRaster& g) {
    using S = SiteRaster;
    const int nc = g.ncols(), nr = g.nrows();
    // From the ends of each row, then of each column, up to the first Site cell.
    for (int j = 1; j <= nr; ++j) {
        int first = 1;
        while (first <= nc && g.at(first, j) != S::Site) ++first;
        if (first > nc) {
            for (int i = 1; i <= nc; ++i) g.at(i, j) = S::Outside;
            continue;
        }
        for (int i = 1; i < first; ++i) g.at(i, j) = S::Outside;
        int last = nc;
        while (g.at(last, j) != S::Site) --last;
        for (int i = nc; i > last; --i) g.at(i, j) = S::Outside;
    }
    for (int i = 1; i <= nc; ++i) {
        int first = 1;
        while (first <= nr && g.at(i, first) != S::Site) ++first;
        if (first > nr) {
            for (int j = 1; j <= nr; ++j) g.at(i, j) = S::Outside;
            continue;
        }
        for (int j = 1; j < first; ++j) g.at(i, j) = S::Outside;
        int last = nr;
        while (g.at(i, last) != S::Site) --last;
        for (int j = nr; j > last; --j) g.at(i, j) = S::Outside;
    }
    // Spreading: 20 passes, each of four sweeps (west to east along the rows,
    // south to north along the columns, then back); a cell changed counts at
    // once for the next cell of the same sweep. Each column is swept on its
    // own, so a column sweep is run row by row across all columns, which
    // gives the same cells. A pass that changes nothing ends the spreading:
    // later passes would change nothing either.
    for (int pass = 0; pass < 20; ++pass) {
        bool changed = false;
        for (int j = 1; j <= nr; ++j) {
            S::State* row = &g.at(1, j);
            for (int i = 1; i < nc; ++i)
                if (row[i] == S::Undecided && row[i - 1] == S::Outside) row[i] = S::Outside, changed = true;
        }
        for (int j = 2; j <= nr; ++j) {
            S::State* row = &g.at(1, j);
            const S::State* below = &g.at(1, j - 1);
            for (int i = 0; i < nc; ++i)
                if (row[i] == S::Undecided && below[i] == S::Outside) row[i] = S::Outside, changed = true;
        }
        for (int j = nr; j >= 1; --j) {
            S::State* row = &g.at(1, j);
            for (int i = nc - 2; i >= 0; --i)
                if (row[i] == S::Undecided && row[i + 1] == S::Outside) row[i] = S::Outside, changed = true;
        }
        for (int j = nr - 1; j >= 1; --j) {
            S::State* row = &g.at(1, j);
            const S::State* above = &g.at(1, j + 1);
            for (int i = 0; i < nc; ++i)
                if (row[i] == S::Undecided && above[i] == S::Outside) row[i] = S::Outside, changed = true;
        }
        if (!changed) break;
    }
    for (int j = 1; j <= nr; ++j)
        for (int i = 1; i <= nc; ++i)
            if (g.at(i, j) == S::Undecided) g.at(i, j) = S::Site;
}

void write_site_raster(RecordFile& out, const SiteRaster& g) {
    static const Layout kCount("(A, I4)");
    static const Layout kCorner("(A, F10.3)");
    static const Layout kLiteral("(A)");
    static const Layout kRow("(1000(I5,1X))");
    write_fixed(out, kCount, {WriteItem("ncols       "), WriteItem(std::int32_t{g.ncols()})});
    write_fixed(out, kCount, {WriteItem("nrows       "), WriteItem(std::int32_t{g.nrows()})});
    write_fixed(out, kCorner, {WriteItem("xllcorner   "), WriteItem(g.xmin())});
    write_fixed(out, kCorner, {WriteItem("yllcorner   "), WriteItem(g.ymin())});
    write_fixed(out, kLiteral, {WriteItem("cellsize      10")});
    write_fixed(out, kLiteral, {WriteItem("NODATA_value  -9999")});
    std::vector<WriteItem> row;
    row.reserve(static_cast<std::size_t>(g.ncols()));
    for (int j = g.nrows(); j >= 1; --j) {
        row.clear();
        for (int i = 1; i <= g.ncols(); ++i) row.emplace_back(std::int32_t{g.value(i, j)});
        write_fixed(out, kRow, row);
    }
}

}  // namespace rcp
