// Paths, exact pixel areas and winding numbers computed independently of
// the scan converter, in double precision.
#pragma once

#include <cmath>
#include <vector>

#include "render/scan_convert.h"

namespace rtest {

struct El {
    double x, y;
    int command;
};

struct Pt {
    double x, y;
};

using Poly = std::vector<Pt>;

inline std::vector<El> toPath(const std::vector<Poly>& polys, bool close = true)
{
    std::vector<El> out;
    for (const Poly& p : polys) {
        if (p.empty()) continue;
        out.push_back({p[0].x, p[0].y, 1});
        for (size_t i = 1; i < p.size(); ++i) out.push_back({p[i].x, p[i].y, 2});
        if (close) out.push_back({0, 0, 79});
    }
    return out;
}

inline double signedArea(const Poly& p)
{
    double a = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const Pt& u = p[i];
        const Pt& v = p[(i + 1) % p.size()];
        a += u.x * v.y - v.x * u.y;
    }
    return a / 2;
}

// Sutherland-Hodgman against one half plane.
template <class Inside, class Cross>
Poly clipEdge(const Poly& in, Inside inside, Cross cross)
{
    Poly out;
    for (size_t i = 0; i < in.size(); ++i) {
        const Pt& a = in[i];
        const Pt& b = in[(i + 1) % in.size()];
        const bool ia = inside(a), ib = inside(b);
        if (ia) out.push_back(a);
        if (ia != ib) out.push_back(cross(a, b));
    }
    return out;
}

// Signed area of the polygon inside the pixel square [px, px+1] x [py, py+1]
// (the integral of the winding number over the pixel).
inline double pixelArea(const Poly& poly, int px, int py)
{
    Poly p = poly;
    const double x0 = px, x1 = px + 1, y0 = py, y1 = py + 1;
    auto atX = [](double e) {
        return [e](const Pt& a, const Pt& b) { return Pt{e, a.y + (e - a.x) * (b.y - a.y) / (b.x - a.x)}; };
    };
    auto atY = [](double e) {
        return [e](const Pt& a, const Pt& b) { return Pt{a.x + (e - a.y) * (b.x - a.x) / (b.y - a.y), e}; };
    };
    p = clipEdge(p, [&](const Pt& q) { return q.x >= x0; }, atX(x0));
    if (p.empty()) return 0;
    p = clipEdge(p, [&](const Pt& q) { return q.x <= x1; }, atX(x1));
    if (p.empty()) return 0;
    p = clipEdge(p, [&](const Pt& q) { return q.y >= y0; }, atY(y0));
    if (p.empty()) return 0;
    p = clipEdge(p, [&](const Pt& q) { return q.y <= y1; }, atY(y1));
    if (p.size() < 3) return 0;
    return signedArea(p);
}

// Winding number of the point (crossing count with signs).
inline int winding(const std::vector<Poly>& polys, double x, double y)
{
    int w = 0;
    for (const Poly& p : polys)
        for (size_t i = 0; i < p.size(); ++i) {
            const Pt& a = p[i];
            const Pt& b = p[(i + 1) % p.size()];
            if ((a.y <= y) != (b.y <= y)) {
                const double xc = a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
                if (xc > x) w += b.y > a.y ? 1 : -1;
            }
        }
    return w;
}

// Repeatable pseudo-random numbers in [0, 1).
struct Rng {
    unsigned long long s;
    explicit Rng(unsigned long long seed) : s(seed * 6364136223846793005ULL + 1) {}
    double next()
    {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return double(s >> 11) / 9007199254740992.0;
    }
};

}  // namespace rtest
