#include "receptor/hill.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace receptor {

namespace {

float hillHeightOfPlain(const ReceptorSet& r, std::size_t m, float scale) {
  if (!(r.z[m] > 0.0f)) return kFlatHillHeight;
  float wmax = hillWeight(r.x[m], r.y[m], r.x[0], r.y[0], r.z[0], scale);
  std::size_t best = 0;
  for (std::size_t n = 0; n < r.size(); ++n) {
    const float w = hillWeight(r.x[m], r.y[m], r.x[n], r.y[n], r.z[n], scale);
    if (w > wmax) wmax = w;
    if (w == wmax) best = n;
  }
  return r.z[best];
}

// Balanced 2-d tree over the receptors of positive elevation (no other receptor can
// win: its weight is 0 or less while the receptor's own weight is positive).
class HillTree {
 public:
  HillTree(const ReceptorSet& r, float scale) : r_(r), scale_(scale) {
    for (std::size_t k = 0; k < r.size(); ++k)
      if (r.z[k] > 0.0f) order_.push_back(static_cast<std::uint32_t>(k));
    if (!order_.empty()) build(0, order_.size());
  }

  // Best-first: groups are visited from the highest bound down, and the search
  // stops at the first group whose bound is below the best weight found, since
  // no receptor left can then reach it (let alone win a tie).
  float heightOf(std::size_t m) const {
    const float xm = r_.x[m], ym = r_.y[m];
    // The receptor itself takes part: its weight is its own elevation.
    float wmax = hillWeight(xm, ym, r_.x[m], r_.y[m], r_.z[m], scale_);
    std::size_t best = m;
    queue_.clear();
    auto push = [&](std::uint32_t id) {
      queue_.push_back({bound(nodes_[id], xm, ym), id});
      std::push_heap(queue_.begin(), queue_.end());
    };
    push(0);
    while (!queue_.empty()) {
      std::pop_heap(queue_.begin(), queue_.end());
      const Pending top = queue_.back();
      queue_.pop_back();
      if (top.bound < double(wmax)) break;
      const Node& node = nodes_[top.id];
      if (node.left == 0) {
        for (std::size_t e = node.begin; e < node.end; ++e) {
          const std::uint32_t n = order_[e];
          const float w = hillWeight(xm, ym, r_.x[n], r_.y[n], r_.z[n], scale_);
          if (w > wmax) {
            wmax = w;
            best = n;
          } else if (w == wmax && n > best) {
            best = n;
          }
        }
      } else {
        push(node.left);
        push(node.right);
      }
    }
    return r_.z[best];
  }

  bool empty() const { return order_.empty(); }

 private:
  struct Node {
    float minx, miny, maxx, maxy, maxz;
    std::uint32_t begin, end;
    std::uint32_t left = 0, right = 0;  // children; 0 for a leaf (the root is no child)
  };

  // An upper bound, with room for every rounding of the single-precision weight,
  // of the weight of any receptor in the node.
  double bound(const Node& n, float xm, float ym) const {
    double dx = std::max({0.0, double(n.minx) - xm, double(xm) - n.maxx});
    double dy = std::max({0.0, double(n.miny) - ym, double(ym) - n.maxy});
    double t = std::sqrt(dx * dx + dy * dy) / double(scale_);
    return double(n.maxz) * std::exp(-t * (1.0 - 1e-5)) * (1.0 + 1e-5) + 1e-30;
  }

  std::uint32_t build(std::size_t begin, std::size_t end) {
    Node n{};
    n.begin = static_cast<std::uint32_t>(begin);
    n.end = static_cast<std::uint32_t>(end);
    n.minx = n.maxx = r_.x[order_[begin]];
    n.miny = n.maxy = r_.y[order_[begin]];
    n.maxz = r_.z[order_[begin]];
    for (std::size_t e = begin; e < end; ++e) {
      const std::uint32_t k = order_[e];
      n.minx = std::min(n.minx, r_.x[k]);
      n.maxx = std::max(n.maxx, r_.x[k]);
      n.miny = std::min(n.miny, r_.y[k]);
      n.maxy = std::max(n.maxy, r_.y[k]);
      n.maxz = std::max(n.maxz, r_.z[k]);
    }
    const std::uint32_t id = static_cast<std::uint32_t>(nodes_.size());
    nodes_.push_back(n);
    if (end - begin > kLeafSize) {
      const bool alongX = double(n.maxx) - n.minx >= double(n.maxy) - n.miny;
      const std::size_t mid = begin + (end - begin) / 2;
      std::nth_element(order_.begin() + static_cast<std::ptrdiff_t>(begin),
                       order_.begin() + static_cast<std::ptrdiff_t>(mid),
                       order_.begin() + static_cast<std::ptrdiff_t>(end),
                       [&](std::uint32_t a, std::uint32_t b) {
                         return alongX ? r_.x[a] < r_.x[b] : r_.y[a] < r_.y[b];
                       });
      const std::uint32_t left = build(begin, mid);
      const std::uint32_t right = build(mid, end);
      nodes_[id].left = left;
      nodes_[id].right = right;
    }
    return id;
  }

  struct Pending {
    double bound;
    std::uint32_t id;
    bool operator<(const Pending& o) const { return bound < o.bound; }
  };

  static constexpr std::size_t kLeafSize = 8;
  const ReceptorSet& r_;
  float scale_;
  std::vector<std::uint32_t> order_;
  std::vector<Node> nodes_;
  mutable std::vector<Pending> queue_;
};

}  // namespace

std::vector<float> hillHeightsPlain(const ReceptorSet& r, float scale) {
  std::vector<float> h(r.size());
  for (std::size_t m = 0; m < r.size(); ++m) h[m] = hillHeightOfPlain(r, m, scale);
  return h;
}

std::vector<float> hillHeights(const ReceptorSet& r, float scale) {
  std::vector<float> h(r.size(), kFlatHillHeight);
  if (r.size() == 0) return h;
  // The bound needs a positive, finite scale; anything else takes the plain road.
  if (!(scale > 0.0f) || !std::isfinite(scale) || r.size() >= 0xffffffffu)
    return hillHeightsPlain(r, scale);
  HillTree tree(r, scale);
  for (std::size_t m = 0; m < r.size(); ++m)
    if (r.z[m] > 0.0f) h[m] = tree.heightOf(m);
  return h;
}

}  // namespace receptor
