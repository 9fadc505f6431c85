// Site raster: the fast band marking against the all-pairs test, grid sizes,
// outside marking.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "boundary_raster.h"
#include "dxf_ring.h"

using namespace rcp;

TEST(BoundaryRaster, GridCount) {
    EXPECT_EQ(grid_count(0.0f, 100.0f, 9999), 11);
    EXPECT_EQ(grid_count(0.0f, 125.0f, 9999), 14);   // 12.5 goes away from zero
    EXPECT_EQ(grid_count(0.0f, 124.9f, 9999), 13);
    EXPECT_EQ(grid_count(5.0f, 5.0f, 9999), 1);
    EXPECT_EQ(grid_count(0.0f, 99980.0f, 9999), 9999);
    EXPECT_EQ(grid_count(0.0f, 99990.0f, 9999), -1);
    EXPECT_EQ(grid_count(-3e38f, 3e38f, 9999), -1);  // overflowing extent
}

TEST(BoundaryRaster, FastBandMarksExactlyTheAllPairsCells) {
    std::mt19937 rng(20240401);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int trial = 0; trial < 300; ++trial) {
        // A random ring of 3 to 12 vertices in a box of up to 400 m, somewhere
        // in a national grid, with fractional coordinates.
        Ring<float> ring;
        const int n = 3 + static_cast<int>(unit(rng) * 10);
        const double ox = std::floor(unit(rng) * 900000) + (trial % 3 == 0 ? 0.0 : unit(rng));
        const double oy = std::floor(unit(rng) * 900000) + (trial % 5 == 0 ? 0.0 : unit(rng));
        const double size = 20 + unit(rng) * 380;
        for (int k = 0; k < n; ++k) {
            double x = ox + unit(rng) * size, y = oy + unit(rng) * size;
            if (trial % 4 == 0) {  // on whole multiples of 10 m
                x = std::round(x / 10) * 10;
                y = std::round(y / 10) * 10;
            }
            ring.x.push_back(static_cast<float>(x));
            ring.y.push_back(static_cast<float>(y));
        }
        ring.count = n;
        ring.x.push_back(ring.x[0]);
        ring.y.push_back(ring.y[0]);
        ring.xmin = *std::min_element(ring.x.begin(), ring.x.end());
        ring.xmax = *std::max_element(ring.x.begin(), ring.x.end());
        ring.ymin = *std::min_element(ring.y.begin(), ring.y.end());
        ring.ymax = *std::max_element(ring.y.begin(), ring.y.end());
        Samples<float> s = resample_ring(ring, 10.0f);
        // Besides the samples, points scattered around and beyond the grid.
        for (int k = 0; k < 20; ++k) {
            s.x.push_back(static_cast<float>(ring.xmin - 40 + unit(rng) * (ring.xmax - ring.xmin + 80)));
            s.y.push_back(static_cast<float>(ring.ymin - 40 + unit(rng) * (ring.ymax - ring.ymin + 80)));
        }
        const int nc = grid_count(ring.xmin, ring.xmax, 9999);
        const int nr = grid_count(ring.ymin, ring.ymax, 9999);
        SiteRaster fast(nc, nr, ring.xmin, ring.ymin), slow(nc, nr, ring.xmin, ring.ymin);
        mark_band(fast, s.x, s.y);
        mark_band_all_pairs(slow, s.x, s.y);
        for (int j = 1; j <= nr; ++j)
            for (int i = 1; i <= nc; ++i)
                ASSERT_EQ(fast.at(i, j), slow.at(i, j)) << "trial " << trial << " cell " << i << "," << j;
    }
}

TEST(BoundaryRaster, CellCentreExactlyTenMetresAwayIsBand) {
    SiteRaster g(5, 1, 0.0f, 0.0f);
    mark_band(g, {20.0f}, {0.0f});
    EXPECT_EQ(g.at(1, 1), SiteRaster::Undecided);  // 20 m
    EXPECT_EQ(g.at(2, 1), SiteRaster::Site);       // 10 m
    EXPECT_EQ(g.at(3, 1), SiteRaster::Site);
    EXPECT_EQ(g.at(4, 1), SiteRaster::Site);
    EXPECT_EQ(g.at(5, 1), SiteRaster::Undecided);
}

TEST(BoundaryRaster, RowOrColumnWithoutSiteCellIsOutside) {
    // Band cells only in the middle row: the rows above and below have no Site
    // cell and become outside whole.
    SiteRaster g(4, 3, 0.0f, 0.0f);
    for (int i = 1; i <= 4; ++i) g.at(i, 2) = SiteRaster::Site;
    mark_outside(g);
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(g.value(i, 1), -8888);
        EXPECT_EQ(g.value(i, 2), 1);
        EXPECT_EQ(g.value(i, 3), -8888);
    }
    // No Site cell at all: everything outside.
    SiteRaster e(3, 3, 0.0f, 0.0f);
    mark_outside(e);
    EXPECT_EQ(e.count(SiteRaster::Outside), 9u);
}

TEST(BoundaryRaster, UnreachedCellsBecomeSite) {
    // A closed ring of band cells around an undecided hole: the hole is site.
    SiteRaster g(5, 5, 0.0f, 0.0f);
    for (int k = 1; k <= 5; ++k) {
        g.at(k, 1) = g.at(k, 5) = g.at(1, k) = g.at(5, k) = SiteRaster::Site;
    }
    mark_outside(g);
    EXPECT_EQ(g.count(SiteRaster::Site), 25u);
}

namespace {

// The outside marking written as plainly as possible: rows, columns, then 20
// full passes of the four sweeps in their column-by-column order.
void plainMarkOutside(SiteRaster& g) {
    using S = SiteRaster;
    const int nc = g.ncols(), nr = g.nrows();
    for (int j = 1; j <= nr; ++j) {
        int first = 0, last = 0;
        for (int i = 1; i <= nc && !first; ++i)
            if (g.at(i, j) == S::Site) first = i;
        for (int i = nc; i >= 1 && !last; --i)
            if (g.at(i, j) == S::Site) last = i;
        if (!first) first = nc + 1, last = nc + 1;
        for (int i = 1; i < first; ++i) g.at(i, j) = S::Outside;
        for (int i = nc; i > last; --i) g.at(i, j) = S::Outside;
    }
    for (int i = 1; i <= nc; ++i) {
        int first = 0, last = 0;
        for (int j = 1; j <= nr && !first; ++j)
            if (g.at(i, j) == S::Site) first = j;
        for (int j = nr; j >= 1 && !last; --j)
            if (g.at(i, j) == S::Site) last = j;
        if (!first) first = nr + 1, last = nr + 1;
        for (int j = 1; j < first; ++j) g.at(i, j) = S::Outside;
        for (int j = nr; j > last; --j) g.at(i, j) = S::Outside;
    }
    for (int pass = 0; pass < 20; ++pass) {
        for (int j = 1; j <= nr; ++j)
            for (int i = 2; i <= nc; ++i)
                if (g.at(i, j) == S::Undecided && g.at(i - 1, j) == S::Outside) g.at(i, j) = S::Outside;
        for (int i = 1; i <= nc; ++i)
            for (int j = 2; j <= nr; ++j)
                if (g.at(i, j) == S::Undecided && g.at(i, j - 1) == S::Outside) g.at(i, j) = S::Outside;
        for (int j = nr; j >= 1; --j)
            for (int i = nc - 1; i >= 1; --i)
                if (g.at(i, j) == S::Undecided && g.at(i + 1, j) == S::Outside) g.at(i, j) = S::Outside;
        for (int i = nc; i >= 1; --i)
            for (int j = nr - 1; j >= 1; --j)
                if (g.at(i, j) == S::Undecided && g.at(i, j + 1) == S::Outside) g.at(i, j) = S::Outside;
    }
    for (int j = 1; j <= nr; ++j)
        for (int i = 1; i <= nc; ++i)
            if (g.at(i, j) == S::Undecided) g.at(i, j) = S::Site;
}

}  // namespace

TEST(BoundaryRaster, OutsideMarkingMatchesThePlainSweeps) {
    // Random band cells, from sparse to dense, including mazes that need many
    // passes and holes that 20 passes never reach.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int trial = 0; trial < 400; ++trial) {
        const int nc = 1 + static_cast<int>(unit(rng) * 40);
        const int nr = 1 + static_cast<int>(unit(rng) * 40);
        const double density = unit(rng) * 0.7;
        SiteRaster a(nc, nr, 0.0f, 0.0f), b(nc, nr, 0.0f, 0.0f);
        for (int j = 1; j <= nr; ++j)
            for (int i = 1; i <= nc; ++i)
                if (unit(rng) < density) a.at(i, j) = b.at(i, j) = SiteRaster::Site;
        mark_outside(a);
        plainMarkOutside(b);
        for (int j = 1; j <= nr; ++j)
            for (int i = 1; i <= nc; ++i)
                ASSERT_EQ(a.at(i, j), b.at(i, j)) << "trial " << trial << " cell " << i << "," << j;
    }
}

TEST(BoundaryRaster, SpreadingStopsAfterTwentyPasses) {
    // A serpentine corridor open at one end needs more than 20 passes: the
    // far end stays undecided and becomes site, as in the plain sweeps.
    const int n = 61;
    SiteRaster a(n, n, 0.0f, 0.0f), b(n, n, 0.0f, 0.0f);
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) {
            bool wall = i == 1 || i == n || j == 1 || j == n;
            if (j % 2 == 1) {
                // Horizontal walls with a gap alternating east and west.
                const bool gapEast = (j / 2) % 2 == 0;
                wall = wall || !(gapEast ? i == n - 1 : i == 2);
            }
            if (wall && !(j == n && i == 2)) a.at(i, j) = b.at(i, j) = SiteRaster::Site;
        }
    mark_outside(a);
    plainMarkOutside(b);
    std::size_t site = 0;
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) {
            ASSERT_EQ(a.at(i, j), b.at(i, j)) << i << "," << j;
            site += a.at(i, j) == SiteRaster::Site;
        }
    EXPECT_EQ(a.at(30, n - 1), SiteRaster::Outside);  // the first corridor is reached
    EXPECT_EQ(a.at(30, 2), SiteRaster::Site);         // the last one is not
    EXPECT_GT(site, a.count(SiteRaster::Outside));
}
