/*
 * Paints a source pixmap into a destination through an affine matrix, taking the nearest source
 * sample for each device pixel. gf_PaintImage clips the box to the destination and passes it to
 * gf_PaintImageBands. That function cuts the box into horizontal bands and paints each one with
 * gf_PaintImageAffine. gf_PaintImageAffine inverts the mapping into 16.16 fixed-point steps and
 * walks each row. It either composites the source's bytes (byte 0 as alpha) over the destination
 * with a constant alpha, or treats the source as a coverage mask that paints a given colour.
 */
#include "render/paint_image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Rounded z / 255 for products of two bytes: 255*255 gives 255, 128 gives 1 (0.502 rounds up) and
// 127 gives 0.
inline unsigned div255(unsigned z) { return ((z + 128) + ((z + 128) >> 8)) >> 8; }

// Fixed-point steps stay below 2^40 and start values below 2^56, so that
// 2^22 steps along a row remain inside 64 bits.
constexpr double kMaxStep = 1099511627776.0;       // 2^40
constexpr double kMaxStart = 72057594037927936.0;  // 2^56

bool toFixed(double v, double limit, int64_t& out)
{
    // The negated comparison also rejects NaN, so a non-finite step or start makes the caller
    // paint nothing.
    if (!(std::fabs(v) < limit)) return false;
    out = int64_t(v);
    return true;
}

}  // namespace

void gf_PaintImage(Gf_Pixmap* dst, Gf_Pixmap* src, Gf_IRect box, const Gf_Matrix& imageToDevice, int alpha)
{
    if (!dst) return;
    box = box.intersect(dst->area());
    gf_PaintImageBands(dst, src, imageToDevice, nullptr, alpha, box);
}

void gf_PaintImageBands(Gf_Pixmap* dst, Gf_Pixmap* src, const Gf_Matrix& imageToDevice, const unsigned char* color,
                        int alpha, Gf_IRect box)
{
    // The box corners may come in either order.
    const int y0 = std::min(box.y0, box.y1), y1 = std::max(box.y0, box.y1);
    const int h = y1 - y0;
    // Example: 300 rows give six bands of 50. With 130 rows, q is 21, so five bands take 21 rows
    // each and the last takes the remaining 25.
    const int count = h >= 128 ? 6 : 1;
    const int q = h / count;
    for (int i = 0; i < count; ++i) {
        const int top = y0 + i * q, bottom = i == count - 1 ? y1 : y0 + (i + 1) * q;
        gf_PaintImageAffine(dst, src, imageToDevice, color, alpha, box.x0, top, box.x1, bottom);
    }
}

void gf_PaintImageAffine(Gf_Pixmap* dst, Gf_Pixmap* src, const Gf_Matrix& m, const unsigned char* color, int alpha,
                         double x0, double y0, double x1, double y1)
{
    // Alpha is only checked when no colour is given. With a colour, the colour's own alpha byte
    // sets the strength.
    if (!dst || !src || src->w <= 0 || src->h <= 0) return;
    if (!color && alpha <= 0) return;
    if (!color && src->n != dst->n) return;
    if (alpha > 255) alpha = 255;

    // The band within the image's footprint.
    Gf_Rect fp = m.transformRect(Gf_Rect(0, 0, 1, 1));
    // Clips the band to the bounding box of the transformed unit square, so device pixels far from
    // the image are never visited.
    Gf_Rect band(std::max(x0, fp.x0), std::max(y0, fp.y0), std::min(x1, fp.x1), std::min(y1, fp.y1));
    if (!(band.x0 <= band.x1 && band.y0 <= band.y1)) return;  // empty, or NaN
    Gf_IRect I = gf_IRectFromRect(band).intersect(dst->area());
    if (I.x0 >= I.x1 || I.y0 >= I.y1) return;

    // Device pixel -> source pixel.
    const Gf_Matrix s(1.0 / src->w, 0, 0, -1.0 / src->h, 0, 1);
    // s maps source pixel coordinates onto the unit square with y flipped (row 0 at y = 1), so t
    // maps source pixels straight to device pixels.
    const Gf_Matrix t = s.concat(m);
    const double det = t.a * t.d - t.b * t.c;
    if (!std::isfinite(det) || det == 0) return;
    // The inverse of t takes device pixels back to source pixels. Its coefficients become the
    // per-pixel steps fa, fb (along x) and fc, fd (down a row).
    const double ra = t.d / det, rb = -t.b / det, rc = -t.c / det, rd = t.a / det;
    const double re = -t.e * ra - t.f * rc, rf = -t.e * rb - t.f * rd;
    int64_t fa, fb, fc, fd, uRow, vRow;
    if (!toFixed(ra * 65536, kMaxStep, fa) || !toFixed(rb * 65536, kMaxStep, fb) ||
        !toFixed(rc * 65536, kMaxStep, fc) || !toFixed(rd * 65536, kMaxStep, fd))
        return;
    // Sampling at pixel centres means evaluating at (x + 0.5, y + 0.5), which adds half of each
    // step, (fa + fc) >> 1, to the start.
    if (!toFixed(double(fa) * I.x0 + double(fc) * I.y0 + re * 65536 + double((fa + fc) >> 1), kMaxStart, uRow) ||
        !toFixed(double(fb) * I.x0 + double(fd) * I.y0 + rf * 65536 + double((fb + fd) >> 1), kMaxStart, vRow))
        return;

    const int n = dst->n, sn = src->n;
    const int64_t sw = src->w, sh = src->h;
    const int width = I.x1 - I.x0;
    for (int row = I.y0; row < I.y1; ++row, uRow += fc, vRow += fd) {
        unsigned char* d = dst->pixel(I.x0, row);
        int64_t u = uRow, v = vRow;
        for (int i = 0; i < width; ++i, u += fa, v += fb, d += n) {
            // The integer parts of the 16.16 coordinates pick the sample. Pixels that map outside
            // the source are left untouched.
            const int64_t sx = u >> 16, sy = v >> 16;
            if (sx < 0 || sx >= sw || sy < 0 || sy >= sh) continue;
            const unsigned char* sp = src->samples + (sy * sw + sx) * sn;
            if (color) {
                const unsigned cm = sp[0];
                // cm + (cm >> 7) stretches 0..255 to 0..256, so full coverage with a colour alpha
                // of 255 gives k = 255 (256 * 255 >> 8).
                const int k = int(((cm + (cm >> 7)) * color[0]) >> 8);
                // Byte 0 moves toward 255 by k/256 and every other byte moves toward the colour by
                // the same fraction.
                d[0] = (unsigned char)(((255 - d[0]) * k + d[0] * 256) >> 8);
                for (int c = 1; c < n; ++c) d[c] = (unsigned char)(((color[c] - d[c]) * k + d[c] * 256) >> 8);
            } else if (alpha == 255) {
                // Over with premultiplied bytes: each result is s + d * (255 - sa) / 255.
                const unsigned inv = 255 - sp[0];
                for (int c = 0; c < n; ++c) d[c] = (unsigned char)(sp[c] + div255(d[c] * inv));
            } else {
                // The constant alpha scales both the source alpha and the source bytes before the
                // same over.
                const unsigned sa = div255(sp[0] * unsigned(alpha));
                for (int c = 0; c < n; ++c)
                    d[c] = (unsigned char)(div255(d[c] * (255 - sa)) + div255(sp[c] * unsigned(alpha)));
            }
        }
    }
}
