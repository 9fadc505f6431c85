// The fast elevation, hill-height and inner-ring searches against the plain
// visit-everything computations, on random cases rich in exact ties.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "receptor/elevation.h"
#include "receptor/hill.h"
#include "receptor/lattice.h"

namespace {

using receptor::ReceptorSet;
using receptor::SiteRaster;
using receptor::TerrainIndex;
using receptor::TerrainPoints;

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(Elevation, PlainRulesOnHandMadeCases) {
  TerrainPoints t;
  t.add(1000.0f, 1000.0f, 7.0f);    // 100.0 m from (1060, 1080)
  t.add(2000.0f, 2000.0f, 8.0f);    // twin points: the later one counts
  t.add(2000.0f, 2000.0f, 9.0f);
  t.add(3000.0f, 3000.0f, -3.0f);   // negative z stays negative here
  t.add(5000.0f, 5000.0f, 4.0f);
  TerrainIndex index(t);
  struct Case { float x, y, want; } cases[] = {
      {1060.0f, 1080.0f, 7.0f},                       // exactly 100 m
      {1000.0f, 1100.5f, receptor::kNoElevation},     // 100.5 m
      {2000.0f, 2010.0f, 9.0f},                       // tie: later point
      {3000.0f, 3000.0f, -3.0f},
      {5030.0f, 5040.0f, 4.0f},                       // 50 m
      {9000.0f, 9000.0f, receptor::kNoElevation},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(receptor::nearestElevationPlain(t, c.x, c.y), c.want) << c.x << "," << c.y;
    EXPECT_EQ(index.nearestElevation(c.x, c.y), c.want) << c.x << "," << c.y;
  }
}

TEST(Elevation, EqualDistanceOnBothSidesTakesTheLaterPoint) {
  TerrainPoints t;
  t.add(110.0f, 200.0f, 1.0f);
  t.add(90.0f, 200.0f, 2.0f);
  t.add(100.0f, 210.0f, 3.0f);
  TerrainIndex index(t);
  EXPECT_EQ(receptor::nearestElevationPlain(t, 100.0f, 200.0f), 3.0f);
  EXPECT_EQ(index.nearestElevation(100.0f, 200.0f), 3.0f);
}

TEST(Elevation, EmptyAndNonFiniteTerrain) {
  TerrainPoints none;
  EXPECT_EQ(TerrainIndex(none).nearestElevation(1.0f, 1.0f), receptor::kNoElevation);
  TerrainPoints t;
  t.add(INFINITY, 5.0f, 1.0f);
  t.add(NAN, 5.0f, 2.0f);
  t.add(10.0f, 10.0f, 3.0f);
  TerrainIndex index(t);
  for (float x : {10.0f, INFINITY, -1e30f, 3e38f}) {
    EXPECT_TRUE(sameBits(index.nearestElevation(x, 10.0f),
                         receptor::nearestElevationPlain(t, x, 10.0f)));
  }
}

// Terrain on a coarse integer lattice with duplicates; receptors on the lattice
// and between its nodes, near and far, at small and at projected-metre origins.
TEST(Elevation, FastMatchesPlainOnRandomCases) {
  std::mt19937 rng(20240401);
  for (int trial = 0; trial < 60; ++trial) {
    const float origin = (trial % 3 == 0) ? 0.0f : (trial % 3 == 1 ? 200000.0f : 4.5e6f);
    const int span = 200 + int(rng() % 2000);
    const int step = 1 + int(rng() % 40);
    TerrainPoints t;
    const int count = 1 + int(rng() % 1500);
    for (int k = 0; k < count; ++k) {
      const float x = origin + float(int(rng() % span) / step * step);
      const float y = origin + float(int(rng() % span) / step * step);
      t.add(x, y, float(int(rng() % 50)) - 5.0f);
      if (rng() % 5 == 0) t.add(x, y, float(int(rng() % 50)));  // twin point
    }
    TerrainIndex index(t);
    // The same points in blocks of uneven sizes, some empty, as the threaded
    // reading of the terrain file gives them: twins may sit in different blocks.
    std::vector<std::vector<std::array<float, 3>>> blocks(1);
    for (std::size_t k = 0; k < t.size(); ++k) {
      if (blocks.back().size() >= 1 + std::size_t(trial) % 9 + k % 3) blocks.resize(blocks.size() + (k % 4 == 0 ? 2 : 1));
      blocks.back().push_back({t[k].x, t[k].y, t[k].z});
    }
    TerrainIndex blocked(blocks);
    for (int q = 0; q < 300; ++q) {
      float x = origin + float(int(rng() % (span + 400)) - 200);
      float y = origin + float(int(rng() % (span + 400)) - 200);
      if (q % 4 == 1) x += 0.5f;
      if (q % 4 == 2) {  // exactly 60/80 or 100/0 away from a point
        const std::size_t k = rng() % t.size();
        const bool right = rng() % 2;
        x = t[k].x + (right ? 60.0f : 100.0f);
        y = t[k].y + (right ? 80.0f : 0.0f);
      }
      const float plain = receptor::nearestElevationPlain(t, x, y);
      const float fast = index.nearestElevation(x, y);
      ASSERT_TRUE(sameBits(plain, fast))
          << "trial " << trial << " receptor " << x << "," << y << ": " << plain << " vs " << fast;
      ASSERT_TRUE(sameBits(plain, blocked.nearestElevation(x, y))) << "trial " << trial << " in blocks";
    }
  }
}

TEST(HillHeight, PlainRulesOnHandMadeCases) {
  ReceptorSet one{{235.0f}, {678.0f}, {100.0f}};
  EXPECT_EQ(receptor::hillHeightsPlain(one, 1000.0f)[0], 100.0f);
  EXPECT_EQ(receptor::hillHeights(one, 1000.0f)[0], 100.0f);

  ReceptorSet flat{{0.0f}, {0.0f}, {0.0f}};
  EXPECT_EQ(receptor::hillHeights(flat, 0.0f)[0], 5.0f);

  // A high receptor far away loses against a lower one close by.
  ReceptorSet r{{0.0f, 100.0f, 90000.0f}, {0.0f, 0.0f, 0.0f}, {10.0f, 20.0f, 30.0f}};
  const float scale = 300.0f;
  const auto plain = receptor::hillHeightsPlain(r, scale);
  EXPECT_EQ(plain[0], 20.0f);
  EXPECT_EQ(plain[2], 30.0f);
  EXPECT_EQ(receptor::hillHeights(r, scale), plain);
}

TEST(HillHeight, EqualWeightsTakeTheLastReceptor) {
  // Two receptors at the same place with the same elevation and a third one that
  // is equally weighted from receptor 0: the last index must win in both.
  ReceptorSet r{{0.0f, 50.0f, 0.0f, 50.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {10.0f, 10.0f, 10.0f, 3.0f}};
  const auto plain = receptor::hillHeightsPlain(r, 100.0f);
  EXPECT_EQ(receptor::hillHeights(r, 100.0f), plain);
}

// A receptor B whose weight seen from A equals A's own elevation exactly, though B
// is higher: the later of the two in the list gives A its hill height.
TEST(HillHeight, EqualWeightsOfDifferentElevations) {
  const float scale = 1000.0f;
  for (float zb : {11.0f, 13.0f, 15.0f, 20.0f}) {
    // Walk x one representable step at a time across the crossing; when the
    // weight jumps over 10 there, try the next y.
    float x = 0.0f, y = 0.0f;
    bool found = false;
    for (int iy = 0; iy < 400 && !found; ++iy) {
      y = float(iy);
      const double reach = double(scale) * std::log(double(zb) / 10.0);
      if (reach <= y) break;
      x = float(std::sqrt(reach * reach - double(y) * double(y)));
      float prev = receptor::hillWeight(0.0f, 0.0f, x, y, zb, scale);
      for (int k = 0; k < 64 && !found; ++k) {
        const float w = receptor::hillWeight(0.0f, 0.0f, x, y, zb, scale);
        if (w == 10.0f) found = true;
        else if (k > 0 && (w > 10.0f) != (prev > 10.0f)) break;
        else x = std::nextafter(x, w > 10.0f ? INFINITY : -INFINITY);
        prev = w;
      }
    }
    ASSERT_TRUE(found) << zb;
    // A, B, a low receptor near A; then the same with B first.
    ReceptorSet later{{0.0f, x, 3.0f}, {0.0f, y, 0.0f}, {10.0f, zb, 2.0f}};
    ReceptorSet earlier{{x, 0.0f, 3.0f}, {y, 0.0f, 0.0f}, {zb, 10.0f, 2.0f}};
    const auto hl = receptor::hillHeightsPlain(later, scale);
    const auto he = receptor::hillHeightsPlain(earlier, scale);
    EXPECT_EQ(hl[0], zb);
    EXPECT_EQ(he[1], 10.0f);
    EXPECT_EQ(receptor::hillHeights(later, scale), hl);
    EXPECT_EQ(receptor::hillHeights(earlier, scale), he);
  }
}

TEST(HillHeight, FastMatchesPlainOnRandomCases) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 80; ++trial) {
    const std::size_t n = 1 + rng() % 600;
    ReceptorSet r;
    const int span = 50 + int(rng() % 30000);
    const int zRange = 1 + int(rng() % (trial % 4 == 0 ? 3 : 800));
    const bool plateau = trial % 7 == 3;
    for (std::size_t k = 0; k < n; ++k) {
      const float x = 200000.0f + float(int(rng() % span) / 100 * 100);
      const float y = 300000.0f + float(int(rng() % span) / 100 * 100);
      float z = plateau ? 50.0f : float(int(rng() % zRange));
      if (rng() % 6 == 0) z = 0.0f;
      r.x.push_back(x);
      r.y.push_back(y);
      r.z.push_back(z);
      if (rng() % 8 == 0) {  // a receptor at the same place
        r.x.push_back(x);
        r.y.push_back(y);
        r.z.push_back(float(int(rng() % zRange)));
      }
    }
    float zmax = 0.0f;
    for (float z : r.z) zmax = std::max(zmax, z + 0.3f * float(rng() % 2));
    const float scale = zmax * 10.0f;
    const auto plain = receptor::hillHeightsPlain(r, scale);
    const auto fast = receptor::hillHeights(r, scale);
    ASSERT_EQ(plain.size(), fast.size());
    for (std::size_t m = 0; m < plain.size(); ++m) {
      ASSERT_TRUE(sameBits(plain[m], fast[m])) << "trial " << trial << " receptor " << m;
      ASSERT_GE(fast[m], r.z[m]);
      if (r.z[m] <= 0.0f) {
        ASSERT_EQ(fast[m], 5.0f);
      }
    }
  }
}

TEST(InnerRing, LocalTestMatchesEveryCellTest) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 200; ++trial) {
    SiteRaster s;
    s.ncols = 1 + rng() % 25;
    s.nrows = 1 + rng() % 25;
    s.cell = (trial % 5 == 0) ? std::int64_t(rng() % 30) - 3 : 10;
    s.xll = 1000.0f + float(rng() % 1000) + (trial % 2 ? 0.9f : 0.0f);
    s.yll = 5000.0f + float(rng() % 1000);
    for (std::int64_t k = 0; k < s.ncols * s.nrows; ++k) s.mask.push_back(rng() % 3 ? 1 : -8888);
    for (int q = 0; q < 300; ++q) {
      const std::int64_t x = s.ix0() + std::int64_t(rng() % 400) - 60;
      const std::int64_t y = s.iy0() + std::int64_t(rng() % 400) - 60;
      ASSERT_EQ(receptor::innerPointKept(s, x, y), receptor::innerPointKeptPlain(s, x, y))
          << "trial " << trial << " point " << x << "," << y;
    }
  }
}

TEST(InnerRing, DistanceCountsByItsIntegerPart) {
  SiteRaster s;
  s.ncols = s.nrows = 1;
  s.cell = 10;
  s.mask = {1};
  s.xll = 100.0f;
  s.yll = 100.0f;
  EXPECT_FALSE(receptor::innerPointKept(s, 90, 96));   // 10 m west, 4 m south: 10.77
  EXPECT_TRUE(receptor::innerPointKept(s, 89, 100));   // 11 m
  s.mask = {-8888};
  EXPECT_TRUE(receptor::innerPointKept(s, 100, 100));  // no site cell
}

TEST(Lattices, SquareSiteCounts) {
  SiteRaster s;
  s.ncols = s.nrows = 11;
  s.cell = 10;
  s.xll = 200000.0f;
  s.yll = 300000.0f;
  s.mask.assign(121, 1);
  std::int64_t calls = 0;
  auto sink = [&](std::int64_t, std::int64_t) { ++calls; };
  EXPECT_EQ(receptor::innerRing(s, sink), 0);
  EXPECT_EQ(receptor::ring2km(s, sink), 1760);
  EXPECT_EQ(receptor::ring10km(s, sink), 1600);
  EXPECT_EQ(receptor::ring20km(s, sink), 1240);
  EXPECT_EQ(calls, 1760 + 1600 + 1240);
}

}  // namespace

// Keeping only the terrain points near some receptor changes no elevation:
// the index over the kept points answers every receptor as the full one does.
TEST(Elevation, PointsAwayFromEveryReceptorCanBeDropped) {
  std::mt19937 rng(20261214);
  for (int trial = 0; trial < 40; ++trial) {
    const float origin = (trial % 2 == 0) ? 0.0f : 200000.0f;
    const int span = 300 + int(rng() % 5000);
    std::vector<std::pair<float, float>> receptors;
    const int nr = int(rng() % 40);
    for (int k = 0; k < nr; ++k)
      receptors.emplace_back(origin + float(int(rng() % span)), origin + float(int(rng() % span)));
    if (trial % 7 == 3) receptors.emplace_back(NAN, 5.0f);
    const receptor::ReceptorNeighbourhood near(receptors);
    TerrainPoints all, kept;
    for (int k = 0; k < 4000; ++k) {
      float x = origin + float(int(rng() % (span + 600)) - 300);
      float y = origin + float(int(rng() % (span + 600)) - 300);
      if (k % 3 == 0 && nr > 0) {  // exactly at the edge of a receptor's reach
        const auto& r = receptors[rng() % std::size_t(nr)];
        x = r.first + (rng() % 2 ? 100.0f : -100.0f);
        y = r.second + float(int(rng() % 3)) - 1.0f;
      }
      const float z = float(int(rng() % 90));
      all.add(x, y, z);
      if (near.contains(x, y)) kept.add(x, y, z);
    }
    TerrainIndex full(all), filtered(kept);
    for (const auto& r : receptors) {
      ASSERT_TRUE(sameBits(full.nearestElevation(r.first, r.second), filtered.nearestElevation(r.first, r.second)))
          << "trial " << trial << " receptor " << r.first << "," << r.second;
    }
    if (nr > 0) {
      EXPECT_LT(kept.size(), all.size());
    }
  }
  const receptor::ReceptorNeighbourhood none(std::vector<std::pair<float, float>>{});
  EXPECT_FALSE(none.contains(0.0f, 0.0f));
}
