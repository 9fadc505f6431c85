// The blend-mode compositors: per-pixel kernels of every PDF blend mode on
// four- and two-channel pixels, the row loops of the colour and pixmap forms,
// and the dispatch of Gf_Pixmap::blendAny.
//
// Destination bytes are premultiplied; source colour bytes are straight. With
// a the effective source alpha, ab the destination alpha, u the destination
// colour unpremultiplied and d = a * ab, a colour byte becomes
//   B(u, s) * d  +  s * a * (1 - ab)  +  c * (1 - a)
// in 8-bit arithmetic where shifts by 8 stand in for divisions by 255.
#include "base/pixmap_blend.h"

#include <cmath>
#include <cstring>

#include "base/log.h"

const char* const gf_UnsupportedBlendWarning = "Unsupported bleding mode specified. Forcing to use normal mode.";

namespace {

using U = unsigned;

// ---- blend functions B(u, s) of the separable modes

// Byte tables of the modes with double-precision steps, built on first use.
struct BlendTables {
    unsigned char dodge[256 * 256];
    unsigned char burn[256 * 256];
    int softD[256];

    BlendTables()
    {
        for (int u = 0; u < 256; ++u) {
            for (int s = 0; s < 256; ++s) {
                const double cb = u / 255.0, cs = s / 255.0;
                int v;
                if (u == 0) v = 0;
                else if (s == 255) v = 255;
                else v = int(std::min(1.0, cb / (1.0 - cs)) * 255.0 + 0.5);
                dodge[u * 256 + s] = (unsigned char)v;
                if (u == 255) v = 255;
                else if (s == 0) v = 0;
                else v = int((1.0 - std::min(1.0, (1.0 - cb) / cs)) * 255.0 + 0.5);
                burn[u * 256 + s] = (unsigned char)v;
            }
            const double x = u / 255.0;
            const double d = x <= 0.25 ? ((16 * x - 12) * x + 4) * x : std::sqrt(x);
            softD[u] = int(d * 255.0 + 0.5);
        }
    }
};

const BlendTables& tables()
{
    static const BlendTables t;
    return t;
}

struct NormalB {
    static U b(U, U s) { return s; }
};
struct MultiplyB {
    static U b(U u, U s) { return ((u + 1) * s) >> 8; }
};
struct ScreenB {
    static U b(U u, U s) { return u + s - (((u + 1) * s) >> 8); }
};
struct OverlayB {
    static U b(U u, U s)
    {
        if (u <= 127) return ((2 * u) * (s + 1)) >> 8;
        const U t = 2 * u - 255;
        return t + s - ((t * (s + 1)) >> 8);
    }
};
struct DarkenB {
    static U b(U u, U s) { return u < s ? u : s; }
};
struct LightenB {
    static U b(U u, U s) { return u > s ? u : s; }
};
struct ColorDodgeB {
    static U b(U u, U s) { return tables().dodge[u * 256 + s]; }
};
struct ColorBurnB {
    static U b(U u, U s) { return tables().burn[u * 256 + s]; }
};
struct HardLightB {
    static U b(U u, U s)
    {
        if (s <= 127) return ((2 * s) * (u + 1)) >> 8;
        const U t = 2 * s - 255;
        return u + t - (((u + 1) * t) >> 8);
    }
};
struct SoftLightB {
    static U b(U u, U s)
    {
        if (s <= 127) return u - (((((((256 - 2 * s) * u) >> 8) & 255) + 1) * (255 - u)) >> 8);
        const int p = (tables().softD[u] - int(u)) * (int(2 * s) - 254);
        return U(int(u) + (p >> 8));  // arithmetic shift: the floor of a negative product
    }
};
struct DifferenceB {
    static U b(U u, U s) { return u > s ? u - s : s - u; }
};
struct ExclusionB {
    static U b(U u, U s) { return u + s - 2 * ((s * (u + 1)) >> 8); }
};

// ---- per-pixel kernels: d the destination pixel, s the source pixel
// (alpha byte, straight colour bytes), a the effective alpha

// The three-term compositing of one colour byte.
inline unsigned char composeByte(U bl, U d1, U a, U ab, U s, U c)
{
    return (unsigned char)(((bl * d1) >> 8) + (((((a + 1) * s) >> 8) & 255) * (256 - ab) >> 8) +
                           (((256 - a) * c) >> 8));
}

// (c * k) >> 8 unpremultiplies a colour byte c of alpha ab. k = 65280 / ab
// rounded up, so that a byte equal to its alpha comes back as exactly 255
// (white stays white for ColorBurn, whose B jumps at 255).
inline U unpremultiplier(U ab) { return ab ? (65280u + ab - 1) / ab : 0; }

template <class M, int NC>
struct CommonKernel {
    static inline void apply(unsigned char* d, const unsigned char* s, U a)
    {
        if (a == 0) return;
        const U ab = d[0];
        if (a == 255 && ab == 255) {
            for (int i = 1; i <= NC; ++i) d[i] = (unsigned char)M::b(d[i], s[i]);
            return;
        }
        const U prod = ((a + 1) * ab) >> 8;
        const U k = unpremultiplier(ab);
        d[0] = (unsigned char)(ab + a - prod);
        for (int i = 1; i <= NC; ++i) {
            const U c = d[i];
            const U u = ((c * k) >> 8) & 255;
            d[i] = composeByte(M::b(u, s[i]) & 255, prod + 1, a, ab, s[i], c);
        }
    }
};

// Four-channel Normal: a two-term over.
struct NormalKernel4 {
    static inline void apply(unsigned char* d, const unsigned char* s, U a)
    {
        if (a == 0) return;
        if (a == 255) {
            std::memcpy(d, s, 4);
            return;
        }
        const U ab = d[0];
        d[0] = (unsigned char)(ab + a - (((a + 1) * ab) >> 8));
        for (int i = 1; i < 4; ++i) d[i] = (unsigned char)((((a + 1) * s[i]) >> 8) + (((256 - a) * d[i]) >> 8));
    }
};

// Four-channel Luminosity: B = SetLum(destination, Lum(source)) with the
// standard's weights 0.3, 0.59, 0.11 and its colour clipping, computed in
// double on the unpremultiplied destination, then weighted by the effective
// alpha like every separable mode (a mask byte of 0 changes nothing).
struct LuminosityKernel4 {
    static inline void apply(unsigned char* d, const unsigned char* s, U a)
    {
        if (a == 0) return;
        const U ab = d[0];
        const U k = unpremultiplier(ab);
        U u[3];
        for (int i = 0; i < 3; ++i) u[i] = ab == 255 ? d[i + 1] : ((d[i + 1] * k) >> 8) & 255;
        const double ls = (0.3 * s[1] + 0.59 * s[2] + 0.11 * s[3]) / 255.0;
        const double lb = (0.3 * u[0] + 0.59 * u[1] + 0.11 * u[2]) / 255.0;
        double c[3];
        for (int i = 0; i < 3; ++i) c[i] = u[i] / 255.0 + (ls - lb);
        const double l = 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2];
        const double n = std::min(c[0], std::min(c[1], c[2]));
        const double x = std::max(c[0], std::max(c[1], c[2]));
        if (n < 0 && l - n > 0)
            for (double& v : c) v = l + (v - l) * l / (l - n);
        if (x > 1 && x - l > 0)
            for (double& v : c) v = l + (v - l) * (1 - l) / (x - l);
        U bl[3];
        for (int i = 0; i < 3; ++i) {
            const double v = c[i] * 255.0 + 0.5;
            bl[i] = v <= 0 ? 0 : (v >= 255 ? 255 : U(v));
        }
        if (a == 255 && ab == 255) {
            for (int i = 0; i < 3; ++i) d[i + 1] = (unsigned char)bl[i];
            return;
        }
        const U prod = ((a + 1) * ab) >> 8;
        d[0] = (unsigned char)(ab + a - prod);
        for (int i = 0; i < 3; ++i) d[i + 1] = composeByte(bl[i], prod + 1, a, ab, s[i + 1], d[i + 1]);
    }
};

// ---- row loops

using ColourFormFn = void (*)(Gf_Pixmap* dst, const unsigned char* color, const Gf_Pixmap* mask, const Gf_IRect& r);
using PixmapFormFn = void (*)(Gf_Pixmap* dst, const Gf_Pixmap* src, const Gf_Pixmap* mask, const Gf_IRect& r);

template <class K, int N>
void colourForm(Gf_Pixmap* dst, const unsigned char* color, const Gf_Pixmap* mask, const Gf_IRect& r)
{
    const U ca = color[0];
    if (ca == 0) return;
    const int rw = r.x1 - r.x0;
    const int mn = mask->n;
    for (int y = r.y0; y < r.y1; ++y) {
        unsigned char* d = dst->pixel(r.x0, y);
        const unsigned char* m = mask->pixel(r.x0, y);
        for (int i = 0; i < rw; ++i, d += N, m += mn) K::apply(d, color, ((ca + 1) * m[0]) >> 8);
    }
}

template <class K, int N>
void pixmapForm(Gf_Pixmap* dst, const Gf_Pixmap* src, const Gf_Pixmap* mask, const Gf_IRect& r)
{
    const int rw = r.x1 - r.x0;
    for (int y = r.y0; y < r.y1; ++y) {
        unsigned char* d = dst->pixel(r.x0, y);
        const unsigned char* s = src->pixel(r.x0, y);
        if (mask) {
            const unsigned char* m = mask->pixel(r.x0, y);
            const int mn = mask->n;
            for (int i = 0; i < rw; ++i, d += N, s += N, m += mn) K::apply(d, s, ((s[0] + 1u) * m[0]) >> 8);
        } else {
            for (int i = 0; i < rw; ++i, d += N, s += N) K::apply(d, s, s[0]);
        }
    }
}

// A one-channel destination takes the union with the source's (masked) alpha.
void alphaPixmapForm(Gf_Pixmap* dst, const Gf_Pixmap* src, const Gf_Pixmap* mask, const Gf_IRect& r)
{
    const int rw = r.x1 - r.x0;
    const int sn = src->n;
    for (int y = r.y0; y < r.y1; ++y) {
        unsigned char* d = dst->pixel(r.x0, y);
        const unsigned char* s = src->pixel(r.x0, y);
        const unsigned char* m = mask ? mask->pixel(r.x0, y) : nullptr;
        for (int i = 0; i < rw; ++i, ++d, s += sn) {
            U a = s[0];
            if (m) {
                a = ((a + 1) * m[0]) >> 8;
                m += mask->n;
            }
            const U dv = *d;
            *d = (unsigned char)(dv + a - (((dv + 1) * a) >> 8));
        }
    }
}

template <class K>
void spanForm(unsigned char* dst, const unsigned char* src, const unsigned char* covers, U cover, int count)
{
    const U ca = src[0];
    if (covers) {
        for (int i = 0; i < count; ++i, dst += 4) K::apply(dst, src, ((ca + 1) * covers[i]) >> 8);
    } else {
        const U a = ((ca + 1) * cover) >> 8;
        if (a == 0) return;
        for (int i = 0; i < count; ++i, dst += 4) K::apply(dst, src, a);
    }
}

struct ModeFns {
    ColourFormFn colour4, colour2;
    PixmapFormFn pixmap4, pixmap2;
    Gf_BlendSpanFn span;
};

template <class K4, class K2>
constexpr ModeFns fns()
{
    return {colourForm<K4, 4>, colourForm<K2, 2>, pixmapForm<K4, 4>, pixmapForm<K2, 2>, spanForm<K4>};
}

template <class B>
constexpr ModeFns separable()
{
    return fns<CommonKernel<B, 3>, CommonKernel<B, 1>>();
}

using Normal2 = CommonKernel<NormalB, 1>;

const ModeFns kModes[16] = {
    fns<NormalKernel4, Normal2>(),    separable<MultiplyB>(),   separable<ScreenB>(),
    separable<OverlayB>(),            separable<DarkenB>(),     separable<LightenB>(),
    separable<ColorDodgeB>(),         separable<ColorBurnB>(),  separable<HardLightB>(),
    separable<SoftLightB>(),          separable<DifferenceB>(), separable<ExclusionB>(),
    fns<NormalKernel4, Normal2>(),    fns<NormalKernel4, Normal2>(), fns<NormalKernel4, Normal2>(),
    fns<LuminosityKernel4, Normal2>(),
};

// Six bands for work rectangles above 256 x 256, one pass otherwise.
template <class Fn>
void inBands(const Gf_IRect& r, Fn fn)
{
    const int h = r.y1 - r.y0;
    if (r.x1 - r.x0 > 256 && h > 256) {
        const int q = h / 6;
        for (int i = 0; i < 6; ++i) fn(Gf_IRect(r.x0, r.y0 + i * q, r.x1, i == 5 ? r.y1 : r.y0 + (i + 1) * q));
    } else {
        fn(r);
    }
}

bool hasArea(const Gf_IRect& r) { return r.x1 > r.x0 && r.y1 > r.y0; }

}  // namespace

Gf_BlendSpanFn gf_BlendSpanFunction(int mode)
{
    if (mode < 0 || mode > 15) mode = Gf_Pixmap::BlendNormal;
    return kModes[mode].span;
}

void Gf_Pixmap::blendAny(const Gf_Pixmap* src, const unsigned char* color, const Gf_Pixmap* mask, Gf_IRect area,
                         BlendMode mode)
{
    if ((src == nullptr) == (color == nullptr)) return;
    int m = int(mode);
    if (m < 0 || (m >= BlendHue && m <= BlendColor) || m > BlendLuminosity) {
        GF_WARN("%s", gf_UnsupportedBlendWarning);
        m = BlendNormal;
    }
    const ModeFns& f = kModes[m];

    if (color) {
        if (!mask) return;  // the colour form always goes through a mask
        if (n == 1) {
            unionAlpha(mask);
            return;
        }
        if (n != 4 && n != 2) return;
        const Gf_IRect r = gf_IntersectIRect(gf_IntersectIRect(this->area(), mask->area()), area);
        if (!hasArea(r)) return;
        ColourFormFn fn = n == 4 ? f.colour4 : f.colour2;
        inBands(r, [&](const Gf_IRect& band) { fn(this, color, mask, band); });
        return;
    }

    Gf_IRect r = this->area();
    if (mask) r = gf_IntersectIRect(r, mask->area());
    r = gf_IntersectIRect(r, src->area());
    if (!hasArea(r)) return;
    if (n == 1) {
        // Alpha-only destinations (masks, glyphs) keep the source's coverage.
        inBands(r, [&](const Gf_IRect& band) { alphaPixmapForm(this, src, mask, band); });
        return;
    }
    if (src->n != n || (n != 4 && n != 2)) return;
    PixmapFormFn fn = n == 4 ? f.pixmap4 : f.pixmap2;
    inBands(r, [&](const Gf_IRect& band) { fn(this, src, mask, band); });
}

void Gf_Pixmap::blendAny(const Gf_Pixmap* src, const Gf_Pixmap* mask, BlendMode mode)
{
    blendAny(src, nullptr, mask, Gf_IRect(), mode);
}
