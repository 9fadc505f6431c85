/*
 * Allocates, copies and releases pixel buffers, and holds the byte-wise mask arithmetic and the
 * device-rectangle conversions. Every owning constructor goes through allocate, which checks sizes
 * in 64 bits and records the exact byte count given to gf_AllocLarge, so that the destructor
 * returns the block with the same size. Pixmaps are shared through a reference count that
 * gf_DropPixmap decrements, while the destructor itself ignores it. The rectangle helpers clamp
 * coordinates to gf_DeviceCoordLimit so that later int arithmetic stays in range.
 */
#include "base/pixmap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/error.h"
#include "base/large_block.h"
#include "streams/filter_image.h"

// ---- construction and release

Gf_Pixmap::Gf_Pixmap(int ax, int ay, int aw, int ah, int an) : x(ax), y(ay), w(aw), h(ah), n(an)
{
    allocate(0, false);
}

static int rectExtent(int lo, int hi)
{
    // The difference is taken in 64 bits, so x0 = -2^31 and x1 = 2^31-1 do not overflow. An extent
    // above INT32_MAX becomes -1, which allocate rejects.
    const int64_t d = std::llabs(int64_t(hi) - int64_t(lo));
    return d > INT32_MAX ? -1 : int(d);  // -1: refused by allocate
}

Gf_Pixmap::Gf_Pixmap(Gf_IRect r, int an)
    : x(r.x0), y(r.y0), w(rectExtent(r.x0, r.x1)), h(rectExtent(r.y0, r.y1)), n(an)
{
    allocate(0, false);
}

Gf_Pixmap::Gf_Pixmap(Gf_IRect r, int an, unsigned char fill)
    : x(r.x0), y(r.y0), w(rectExtent(r.x0, r.x1)), h(rectExtent(r.y0, r.y1)), n(an)
{
    allocate(fill, true);
}

Gf_Pixmap::Gf_Pixmap(const Gf_Pixmap& other) : x(other.x), y(other.y), w(other.w), h(other.h), n(other.n)
{
    allocate(0, false);
    if (byteCount() && other.samples) std::memcpy(samples, other.samples, byteCount());
}

Gf_Pixmap::Gf_Pixmap(int ax, int ay, int aw, int ah, int an, unsigned char* borrowed)
    : x(ax), y(ay), w(aw), h(ah), n(an), ownsSamples(false), samples(borrowed)
{
}

void Gf_Pixmap::allocate(unsigned char fill, bool doFill)
{
    ownsSamples = true;
    refs = 1;
    samples = nullptr;
    const int64_t bytes = int64_t(w) * int64_t(h) * int64_t(n);
    if (w < 0 || h < 0 || n < 1 || n > 32 || int64_t(w) * int64_t(h) > INT32_MAX ||
        bytes > streams::imageByteLimit())
        throw PdfException("Pixmap too large: %d x %d x %d", w, h, n);
    // One spare byte keeps samples valid and distinct for empty pixmaps.
    allocated_ = size_t(bytes) + 1;
    samples = static_cast<unsigned char*>(gf_AllocLarge(allocated_));
    if (!samples) throw std::bad_alloc();
    if (doFill) std::memset(samples, fill, size_t(bytes));
}

Gf_Pixmap::~Gf_Pixmap()
{
    // Views were never allocated here. allocated_ must match the size asked of gf_AllocLarge so
    // that a large block is released at its mapped length.
    if (ownsSamples) gf_FreeLarge(samples, allocated_);
}

void gf_DropPixmap(Gf_Pixmap* pixmap)
{
    if (!pixmap) return;
    if (--pixmap->refs <= 0) delete pixmap;
}

// ---- byte-wise mask operations

void Gf_Pixmap::applyMask(const Gf_Pixmap* mask)
{
    if (!mask) return;
    const Gf_IRect r = gf_IntersectIRect(area(), mask->area());
    const int rw = r.x1 - r.x0, rh = r.y1 - r.y0;
    if (rw <= 0 || rh <= 0) return;
    unsigned char* d = pixel(r.x0, r.y0);
    const unsigned char* m = mask->pixel(r.x0, r.y0);
    for (int row = 0; row < rh; ++row) {
        // Adding 1 to m lets a full mask keep d exactly: d 200 with m 255 gives 200*256 >> 8 =
        // 200, and m 0 gives 0.
        for (int i = 0; i < rw; ++i) d[i] = (unsigned char)((d[i] * (m[i] + 1)) >> 8);
        d += w;
        m += mask->w;
    }
}

void Gf_Pixmap::unionAlpha(const Gf_Pixmap* src)
{
    if (!src) return;
    const Gf_IRect r = gf_IntersectIRect(area(), src->area());
    const int rw = r.x1 - r.x0, rh = r.y1 - r.y0;
    if (rw <= 0 || rh <= 0) return;
    unsigned char* d = pixel(r.x0, r.y0);
    const unsigned char* s = src->pixel(r.x0, r.y0);
    for (int row = 0; row < rh; ++row) {
        for (int i = 0; i < rw; ++i) {
            const unsigned dv = d[i], sv = s[i];
            // For example, d 128 and s 128 give 256 - (129*128 >> 8) = 256 - 64 = 192.
            d[i] = (unsigned char)(dv + sv - (((dv + 1) * sv) >> 8));
        }
        d += size_t(w) * size_t(n);
        s += size_t(src->w) * size_t(n);
    }
}

void Gf_Pixmap::unpremultiply()
{
    if (n == 1) return;
    unsigned char* p = samples;
    const size_t count = size_t(w) * size_t(h);
    for (size_t i = 0; i < count; ++i, p += n) {
        const unsigned a = p[0];
        if (a == 0) continue;
        // Only one division is done per pixel, and each colour byte then needs a multiply and a
        // shift: alpha 128 gives k 510, and colour 64 becomes 64*510 >> 8 = 127.
        const unsigned k = 65280u / a;
        for (int c = 1; c < n; ++c) p[c] = (unsigned char)((p[c] * k) >> 8);
    }
}

// ---- device rectangles

Gf_IRect gf_IntersectIRect(const Gf_IRect& a, const Gf_IRect& b)
{
    // Only x1 < x0 marks the unbounded case; y is not consulted.
    if (a.x1 < a.x0) return b;
    if (b.x1 < b.x0) return a;
    Gf_IRect r(std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1));
    if (r.x1 < r.x0 || r.y1 < r.y0) return Gf_IRect();
    return r;
}

double gf_ClampDeviceCoord(double v)
{
    if (std::isnan(v)) return 0;
    const double lim = gf_DeviceCoordLimit;
    return v < -lim ? -lim : (v > lim ? lim : v);
}

Gf_IRect gf_IRectFromRect(const Gf_Rect& r)
{
    if (std::isnan(r.x0) || std::isnan(r.y0) || std::isnan(r.x1) || std::isnan(r.y1)) return Gf_IRect();
    Gf_IRect out(int(std::floor(gf_ClampDeviceCoord(r.x0))), int(std::floor(gf_ClampDeviceCoord(r.y0))),
                 int(std::ceil(gf_ClampDeviceCoord(r.x1))), int(std::ceil(gf_ClampDeviceCoord(r.y1))));
    // A degenerate box still covers one pixel: (1.2, 3.0, 1.2, 3.0) gives (1, 3, 2, 4).
    if (out.x0 == out.x1) out.x1 = out.x0 + 1;
    if (out.y0 == out.y1) out.y1 = out.y0 + 1;
    return out;
}

Gf_IRect gf_TransformIRect(const Gf_IRect& r, const Gf_Matrix& m)
{
    double x0 = m.a * r.x0 + m.c * r.y0 + m.e, y0 = m.b * r.x0 + m.d * r.y0 + m.f;
    double x1 = m.a * r.x1 + m.c * r.y1 + m.e, y1 = m.b * r.x1 + m.d * r.y1 + m.f;
    if (std::isnan(x0) || std::isnan(y0) || std::isnan(x1) || std::isnan(y1)) return Gf_IRect();
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    // Truncating v + 0.5 rounds toward zero for negatives, so -1.7 becomes -1 and 2.5 becomes 3.
    // Only the two given corners are transformed, so under a rotation the result is not the
    // bounding box of all four corners.
    return Gf_IRect(int(gf_ClampDeviceCoord(x0) + 0.5), int(gf_ClampDeviceCoord(y0) + 0.5),
                    int(gf_ClampDeviceCoord(x1) + 0.5), int(gf_ClampDeviceCoord(y1) + 0.5));
}
