// Colour and pixmap conversions of the ICCBased, Indexed, Separation and
// DeviceN spaces.
#include "resources/colour/colorspace_param.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "base/log.h"
#include "base/pixmap.h"

namespace {

void writeZeros(double* dst, int count)
{
    for (int i = 0; i < std::min(count, PDF_MAX_COLOR_COMPONENTS); ++i) dst[i] = 0;
}

}  // namespace

// ---- ICCBased: the alternate device space does the work

void Pdf_ICCBasedColorSpace::convertColor(Pdf_ColorSpaceR target, const double* src, double* dst)
{
    if (alternate && target == deviceRgb) alternate->convertColor(target, src, dst);
    else Pdf_ColorSpace::convertColor(target, src, dst);
}

void Pdf_ICCBasedColorSpace::convertPixmap(Pdf_ColorSpaceR target, Gf_Pixmap* src, Gf_Pixmap* dst)
{
    if (alternate && target == deviceRgb) alternate->convertPixmap(target, src, dst);
    else Pdf_ColorSpace::convertPixmap(target, src, dst);
}

void Pdf_ICCBasedColorSpace::convertToXyz(const double* src, double* xyz)
{
    if (alternate) alternate->convertToXyz(src, xyz);
    else writeZeros(xyz, 3);
}

void Pdf_ICCBasedColorSpace::convertFromXyz(const double* xyz, double* dst)
{
    if (alternate) alternate->convertFromXyz(xyz, dst);
    else writeZeros(dst, componentCount);
}

// ---- Indexed: users expand indices through the table themselves; the
// intermediate values go through the base space.

void Pdf_IndexedColorSpace::convertToXyz(const double* src, double* xyz)
{
    writeZeros(xyz, 3);
    if (!base) return;
    const int n = std::min(base->componentCount, PDF_MAX_COLOR_COMPONENTS);
    double v = std::floor(src[0] + 0.5);
    int index = v > hival ? hival : (v >= 0 ? int(v) : 0);
    double entry[PDF_MAX_COLOR_COMPONENTS] = {0};
    const size_t at = size_t(index) * size_t(n);
    if (at + size_t(n) <= lookup.size())
        for (int i = 0; i < n; ++i) entry[i] = lookup[at + size_t(i)] / 255.0;
    base->convertToXyz(entry, xyz);
}

void Pdf_IndexedColorSpace::convertFromXyz(const double*, double* dst) { writeZeros(dst, 1); }

// ---- Separation and DeviceN

void Pdf_SeperationColorSpace::sepToRgb(const double* src, double* dst)
{
    double buffer[PDF_MAX_COLOR_COMPONENTS] = {0};
    try {
        tint->eval(src, componentCount, buffer, alternate->componentCount);
    } catch (const std::exception&) {
        GF_WARN("Color conversion failed due to function evaluation exceptions");
    }
    alternate->convertColor(deviceRgb, buffer, dst);
}

void Pdf_SeperationColorSpace::convertToXyz(const double* src, double* xyz)
{
    double buffer[PDF_MAX_COLOR_COMPONENTS] = {0};
    try {
        tint->eval(src, componentCount, buffer, alternate->componentCount);
    } catch (const std::exception&) {
        GF_WARN("Color conversion failed due to function evaluation exceptions");
        writeZeros(xyz, 3);
        return;
    }
    alternate->convertToXyz(buffer, xyz);
}

void Pdf_SeperationColorSpace::convertFromXyz(const double*, double* dst) { writeZeros(dst, componentCount); }

void Pdf_SeperationColorSpace::convertColor(Pdf_ColorSpaceR target, const double* src, double* dst)
{
    if (target == deviceRgb) sepToRgb(src, dst);
    else Pdf_ColorSpace::convertColor(target, src, dst);
}

void Pdf_SeperationColorSpace::convertPixmap(Pdf_ColorSpaceR target, Gf_Pixmap* src, Gf_Pixmap* dst)
{
    if (target == deviceRgb) sepPixmapToRgb(src, dst);
    else Pdf_ColorSpace::convertPixmap(target, src, dst);
}

// The tint outputs are bytes of the alternate space in its own component
// order, the order in which a fill of the same colour is converted.
//
// With one colorant there are at most 256 source values: the tint is
// evaluated once for each value that occurs, the 256 results go through the
// alternate's pixmap conversion once, and every pixel copies its value's
// result (the conversions work pixel by pixel, so this gives the same bytes
// as converting an image-sized buffer). With more colorants a buffer of
// alternate-space pixels is filled, reusing the outputs of a pixel equal to
// the one before, and converted as a whole.
void Pdf_SeperationColorSpace::sepPixmapToRgb(Gf_Pixmap* src, Gf_Pixmap* dst)
{
    const int n = componentCount;
    const int m = alternate->componentCount;
    if (!src || !dst || !src->samples || !dst->samples || n < 1 || n > PDF_MAX_COLOR_COMPONENTS || m < 1 ||
        m > PDF_MAX_COLOR_COMPONENTS)
        return;
    const bool srcAlpha = src->n == n + 1;
    if (!srcAlpha && src->n != n) return;
    const int w = std::abs(src->w), h = std::abs(src->h);
    const size_t count = std::min(size_t(w) * size_t(h), size_t(std::abs(dst->w)) * size_t(std::abs(dst->h)));
    const unsigned char* s = src->samples;
    double in[PDF_MAX_COLOR_COMPONENTS] = {0};
    double out[PDF_MAX_COLOR_COMPONENTS] = {0};

    if (n == 1 && (dst->n == 3 || dst->n == 4)) {
        bool used[256] = {false};
        for (size_t p = 0; p < count; ++p) used[s[p * size_t(src->n) + (srcAlpha ? 1 : 0)]] = true;
        Gf_Pixmap values(0, 0, 256, 1, m + 1);
        std::memset(values.samples, 0, values.byteCount());
        for (int v = 0; v < 256; ++v) {
            unsigned char* entry = values.samples + size_t(v) * size_t(m + 1);
            entry[0] = 255;
            if (!used[v]) continue;
            in[0] = v / 255.0;
            tint->eval(in, 1, out, m);
            for (int j = 0; j < m; ++j) entry[1 + j] = pdf_ColorToByte(out[j]);
        }
        Gf_Pixmap table(0, 0, 256, 1, 4);
        std::memset(table.samples, 0, table.byteCount());
        alternate->convertPixmap(deviceRgb, &values, &table);
        unsigned char* d = dst->samples;
        const bool dstAlpha = dst->n == 4;
        for (size_t p = 0; p < count; ++p) {
            const unsigned char alpha = srcAlpha ? *s++ : 255;
            const unsigned char* rgb = table.samples + size_t(*s++) * 4 + 1;
            if (dstAlpha) *d++ = alpha;
            d[0] = rgb[0];
            d[1] = rgb[1];
            d[2] = rgb[2];
            d += 3;
        }
        return;
    }

    Gf_Pixmap buffer(src->x, src->y, w, h, m + 1);  // sized against the byte budget
    unsigned char* d = buffer.samples;
    unsigned char bytes[PDF_MAX_COLOR_COMPONENTS] = {0};
    unsigned char previous[PDF_MAX_COLOR_COMPONENTS];
    bool havePrevious = false;
    for (size_t p = 0; p < size_t(w) * size_t(h); ++p) {
        *d++ = srcAlpha ? *s++ : 255;
        if (!havePrevious || std::memcmp(previous, s, size_t(n)) != 0) {
            for (int i = 0; i < n; ++i) in[i] = s[i] / 255.0;
            tint->eval(in, n, out, m);
            for (int j = 0; j < m; ++j) bytes[j] = pdf_ColorToByte(out[j]);
            std::memcpy(previous, s, size_t(n));
            havePrevious = true;
        }
        s += n;
        std::memcpy(d, bytes, size_t(m));
        d += m;
    }
    alternate->convertPixmap(deviceRgb, &buffer, dst);
}
