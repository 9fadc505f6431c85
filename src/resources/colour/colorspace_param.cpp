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
// order, the order in which a fill of the same colour is converted. A
// one-colorant space evaluates each of the 256 tint bytes at most once; with
// more colorants a pixel equal to the previous one reuses its outputs.
void Pdf_SeperationColorSpace::sepPixmapToRgb(Gf_Pixmap* src, Gf_Pixmap* dst)
{
    const int n = componentCount;
    const int m = alternate->componentCount;
    if (!src || !dst || !src->samples || n < 1 || n > PDF_MAX_COLOR_COMPONENTS || m < 1 ||
        m > PDF_MAX_COLOR_COMPONENTS)
        return;
    const bool srcAlpha = src->n == n + 1;
    if (!srcAlpha && src->n != n) return;
    const int w = std::abs(src->w), h = std::abs(src->h);
    Gf_Pixmap buffer(src->x, src->y, w, h, m + 1);  // sized against the byte budget

    const size_t count = size_t(w) * size_t(h);
    const unsigned char* s = src->samples;
    unsigned char* d = buffer.samples;
    double in[PDF_MAX_COLOR_COMPONENTS] = {0};
    double out[PDF_MAX_COLOR_COMPONENTS] = {0};
    unsigned char bytes[PDF_MAX_COLOR_COMPONENTS] = {0};

    if (n == 1) {
        std::unique_ptr<unsigned char[]> table(new unsigned char[256 * size_t(m)]);
        bool known[256] = {false};
        for (size_t p = 0; p < count; ++p) {
            *d++ = srcAlpha ? *s++ : 255;
            const unsigned v = *s++;
            unsigned char* entry = table.get() + size_t(v) * size_t(m);
            if (!known[v]) {
                in[0] = v / 255.0;
                tint->eval(in, 1, out, m);
                for (int j = 0; j < m; ++j) entry[j] = pdf_ColorToByte(out[j]);
                known[v] = true;
            }
            std::memcpy(d, entry, size_t(m));
            d += m;
        }
    } else {
        unsigned char previous[PDF_MAX_COLOR_COMPONENTS];
        bool havePrevious = false;
        for (size_t p = 0; p < count; ++p) {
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
    }
    alternate->convertPixmap(deviceRgb, &buffer, dst);
}
