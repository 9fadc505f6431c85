// Pixmap conversions of the base class, the device spaces and Lab. Device
// rules work on bytes with integer arithmetic (CMYK to RGB goes through
// doubles); the generic route converts pixel by pixel through convertColor.
#include <algorithm>
#include <cstring>

#include "base/pixmap.h"
#include "resources/colour/colorspace.h"

namespace {

// Pixels both pixmaps hold (they should have the same size).
size_t pixelCount(const Gf_Pixmap* a, const Gf_Pixmap* b)
{
    if (!a || !b || !a->samples || !b->samples || a->w <= 0 || a->h <= 0 || b->w <= 0 || b->h <= 0) return 0;
    return std::min(size_t(a->w) * size_t(a->h), size_t(b->w) * size_t(b->h));
}

// Pixel by pixel through convert(in, out): in holds the source components
// as values 0..1 (from bytes), out receives the target's components. A
// pixmap with one byte more than its space's components per pixel carries
// alpha first; one without it carries none (a missing alpha reads as 255).
template <class Convert>
void convertPerPixel(int srcComponents, int dstComponents, Gf_Pixmap* src, Gf_Pixmap* dst, Convert convert)
{
    if (srcComponents <= 0 || dstComponents <= 0 || srcComponents > PDF_MAX_COLOR_COMPONENTS ||
        dstComponents > PDF_MAX_COLOR_COMPONENTS)
        return;
    const size_t count = pixelCount(src, dst);
    if (!count) return;
    const bool srcAlpha = src->n == srcComponents + 1;
    const bool dstAlpha = dst->n == dstComponents + 1;
    if ((!srcAlpha && src->n != srcComponents) || (!dstAlpha && dst->n != dstComponents)) return;
    const unsigned char* s = src->samples;
    unsigned char* d = dst->samples;
    double in[PDF_MAX_COLOR_COMPONENTS] = {0};
    double out[PDF_MAX_COLOR_COMPONENTS] = {0};
    for (size_t p = 0; p < count; ++p) {
        unsigned char alpha = 255;
        if (srcAlpha) alpha = *s++;
        for (int i = 0; i < srcComponents; ++i) in[i] = s[i] / 255.0;
        s += srcComponents;
        convert(in, out);
        if (dstAlpha) *d++ = alpha;
        for (int i = 0; i < dstComponents; ++i) d[i] = pdf_ColorToByte(out[i]);
        d += dstComponents;
    }
}

}  // namespace

void Pdf_ColorSpace::convertPixmap(Pdf_ColorSpaceR target, Gf_Pixmap* src, Gf_Pixmap* dst)
{
    if (!target) return;
    convertPerPixel(componentCount, target->componentCount, src, dst,
                    [&](const double* in, double* out) { convertColor(target, in, out); });
}

// ---- DeviceGray: [a, g]

void Pdf_DeviceGrayColorSpace::convertPixmap(Pdf_ColorSpaceR target, Gf_Pixmap* src, Gf_Pixmap* dst)
{
    const size_t count = pixelCount(src, dst);
    if (target == deviceRgb && src && dst && src->n == 2 && dst->n == 4) {
        const unsigned char* s = src->samples;
        unsigned char* d = dst->samples;
        for (size_t p = 0; p < count; ++p, s += 2, d += 4) {
            d[0] = s[0];
            d[1] = d[2] = d[3] = s[1];
        }
    } else if (target == deviceCmyk && src && dst && src->n == 2 && dst->n == 5) {
        const unsigned char* s = src->samples;
        unsigned char* d = dst->samples;
        for (size_t p = 0; p < count; ++p, s += 2, d += 5) {
            d[0] = s[0];
            d[1] = d[2] = d[3] = 0;
            d[4] = static_cast<unsigned char>(255 - s[1]);
        }
    } else {
        Pdf_ColorSpace::convertPixmap(target, src, dst);
    }
}

// ---- DeviceRGB: [a, r, g, b]

void Pdf_DeviceRgbColorSpace::convertPixmap(Pdf_ColorSpaceR target, Gf_Pixmap* src, Gf_Pixmap* dst)
{
    const size_t count = pixelCount(src, dst);
    if (target == deviceGray) {
        if (!src || src->n != 4 || !dst || (dst->n != 2 && dst->n != 1)) return;
        const unsigned char* s = src->samples;
        unsigned char* d = dst->samples;
        const bool alpha = dst->n == 2;
        for (size_t p = 0; p < count; ++p, s += 4) {
            if (alpha) *d++ = s[0];
            *d++ = static_cast<unsigned char>((77 * s[1] + 150 * s[2] + 28 * s[3] + 255) >> 8);
        }
    } else if (target == deviceCmyk && src && dst && src->n == 4 && dst->n == 5) {
        const unsigned char* s = src->samples;
        unsigned char* d = dst->samples;
        for (size_t p = 0; p < count; ++p, s += 4, d += 5) {
            int c = 255 - s[1], m = 255 - s[2], y = 255 - s[3];
            int k = std::min(c, std::min(m, y));
            d[0] = s[0];
            d[1] = static_cast<unsigned char>(c - k);
            d[2] = static_cast<unsigned char>(m - k);
            d[3] = static_cast<unsigned char>(y - k);
            d[4] = static_cast<unsigned char>(k);
        }
    } else if (target == deviceRgb) {
        if (!count || src == dst) return;
        size_t bytes = std::min(src->byteCount(), dst->byteCount());
        std::memcpy(dst->samples, src->samples, bytes);
    } else {
        Pdf_ColorSpace::convertPixmap(target, src, dst);
    }
}

// ---- DeviceCMYK: [a, c, m, y, k]

void Pdf_DeviceCmykColorSpace::convertPixmap(Pdf_ColorSpaceR target, Gf_Pixmap* src, Gf_Pixmap* dst)
{
    const size_t count = pixelCount(src, dst);
    if (target == deviceGray && src && dst && src->n == 5 && dst->n == 2) {
        const unsigned char* s = src->samples;
        unsigned char* d = dst->samples;
        for (size_t p = 0; p < count; ++p, s += 5, d += 2) {
            int v = (((s[1] + 1) * 77) >> 8) + (((s[2] + 1) * 150) >> 8) + (((s[3] + 1) * 28) >> 8) + s[4];
            d[0] = s[0];
            d[1] = static_cast<unsigned char>(255 - std::min(255, v));
        }
    } else if (target == deviceRgb && src && dst && src->n == 5 && dst->n == 4) {
        const unsigned char* s = src->samples;
        unsigned char* d = dst->samples;
        for (size_t p = 0; p < count; ++p, s += 5, d += 4) {
            double cmyk[4];
            for (int i = 0; i < 4; ++i) cmyk[i] = static_cast<float>(s[i + 1]) / 255.0f;
            double rgb[3];
            cmykToRgb(cmyk, rgb);
            d[0] = s[0];
            for (int i = 0; i < 3; ++i) d[i + 1] = static_cast<unsigned char>(rgb[i] * 255);
        }
    } else {
        Pdf_ColorSpace::convertPixmap(target, src, dst);
    }
}

// ---- Lab: [a, L, a*, b*] with bytes s standing for L = 100 s / 255 and
// a*, b* = -100 + 200 s / 255.

void Pdf_LabColorSpace::convertPixmap(Pdf_ColorSpaceR target, Gf_Pixmap* src, Gf_Pixmap* dst)
{
    if (!target) return;
    if (target.get() == this) {
        if (pixelCount(src, dst) && src != dst)
            std::memcpy(dst->samples, src->samples, std::min(src->byteCount(), dst->byteCount()));
        return;
    }
    convertPerPixel(3, target->componentCount, src, dst, [&](const double* in, double* out) {
        double lab[3] = {100 * in[0], -100 + 200 * in[1], -100 + 200 * in[2]};
        convertColor(target, lab, out);
    });
}
