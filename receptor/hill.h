// Hill heights: for each receptor with a positive elevation, the elevation of the
// receptor n that maximises z(n) * exp(-D / scale), D the distance between the two,
// the last receptor winning among equal largest values; 5.0 where the elevation is 0
// or less.
#pragma once

#include <cmath>
#include <vector>

#include "receptor/elevation.h"

namespace receptor {

constexpr float kFlatHillHeight = 5.0f;

struct ReceptorSet {
  std::vector<float> x, y, z;
  std::size_t size() const { return x.size(); }
};

// The weight of receptor n seen from receptor m, in single precision.
inline float hillWeight(float xm, float ym, float xn, float yn, float zn, float scale) {
  const float d = planarDistance(xm, ym, xn, yn);
  return zn * std::exp(-d / scale);
}

// Every receptor against every other.
std::vector<float> hillHeightsPlain(const ReceptorSet& r, float scale);

// The same values through a tree over the receptors that passes over every group
// whose weights cannot reach the best one found so far.
std::vector<float> hillHeights(const ReceptorSet& r, float scale);

}  // namespace receptor
