// Colour conversions of the base class, the device spaces and Lab; the
// shared instances. Pixmap conversions are in colorspace_pixmap.cpp.
#include "resources/colour/colorspace.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// These shared instances are empty until initDeviceColorSpaces runs, and getDeviceColorSpace hands
// them out as they are.
Pdf_ColorSpaceR Pdf_ColorSpace::deviceGray;
Pdf_ColorSpaceR Pdf_ColorSpace::deviceRgb;
Pdf_ColorSpaceR Pdf_ColorSpace::deviceCmyk;
Pdf_ColorSpaceR Pdf_ColorSpace::deviceLab;

namespace {
// Lets initDeviceColorSpaces do its work once; every later call returns at once.
bool g_deviceSpacesCreated = false;
}  // namespace

Pdf_ColorSpace::Pdf_ColorSpace() : Pdf_Resource(Pdf_ResourceKind::ColorSpace), componentCount(0)
{
    // channelOrder starts as 1, 2, 3, 4, and the name starts as all zero bytes.
    for (int i = 0; i < 4; ++i) channelOrder[i] = i + 1;
    std::memset(name, 0, sizeof(name));
}

void Pdf_ColorSpace::setName(const char* text)
{
    std::memset(name, 0, sizeof(name));
    // Copies at most sizeof(name) - 1 bytes, so the zeroed last byte stays the terminator; a null
    // text leaves the name empty.
    if (text) std::strncpy(name, text, sizeof(name) - 1);
}

Pdf_ColorSpaceR Pdf_ColorSpace::asIndexed()
{
    // Decided by the name alone: the result wraps this same object, or is empty for any other
    // name.
    if (std::strcmp(name, "Indexed") == 0) return Pdf_ColorSpaceR(this);
    return Pdf_ColorSpaceR();
}

void Pdf_ColorSpace::initDeviceColorSpaces()
{
    if (g_deviceSpacesCreated) return;
    g_deviceSpacesCreated = true;
    deviceGray = Pdf_ColorSpaceR(new Pdf_DeviceGrayColorSpace());
    deviceRgb = Pdf_ColorSpaceR(new Pdf_DeviceRgbColorSpace());
    deviceCmyk = Pdf_ColorSpaceR(new Pdf_DeviceCmykColorSpace());
    deviceLab = Pdf_ColorSpaceR(new Pdf_LabColorSpace());
}

Pdf_ColorSpaceR Pdf_ColorSpace::getDeviceColorSpace(const std::string& n)
{
    // The full names and the short forms G, RGB and CMYK map to the shared instances; any name not
    // listed gives an empty reference.
    if (n == "DeviceGray") return deviceGray;
    if (n == "DeviceRGB") return deviceRgb;
    if (n == "DeviceCMYK") return deviceCmyk;
    if (n == "G") return deviceGray;
    if (n == "RGB") return deviceRgb;
    if (n == "CMYK") return deviceCmyk;
    if (n == "Pattern") return deviceLab;
    return Pdf_ColorSpaceR();
}

// ---- base behaviour

void Pdf_ColorSpace::convertColor(Pdf_ColorSpaceR target, const double* src, double* dst)
{
    // When the target is this same object, components are copied unclamped, up to componentCount
    // but never past PDF_MAX_COLOR_COMPONENTS.
    if (target.get() == this) {
        int n = std::min(componentCount, PDF_MAX_COLOR_COMPONENTS);
        for (int i = 0; i < n; ++i) dst[i] = src[i];
        return;
    }
    // Otherwise the colour goes through this space's convertToXyz and the target's convertFromXyz,
    // and each target component is then passed through pdf_ClampUnit.
    double xyz[3] = {0, 0, 0};
    convertToXyz(src, xyz);
    target->convertFromXyz(xyz, dst);
    int n = std::min(target->componentCount, PDF_MAX_COLOR_COMPONENTS);
    for (int i = 0; i < n; ++i) dst[i] = pdf_ClampUnit(dst[i]);
}

void Pdf_ColorSpace::convertColorToBytes(Pdf_ColorSpaceR target, const double* src, unsigned char* dst)
{
    // Zero-filled, so any component the conversion does not write is converted from 0.
    double out[PDF_MAX_COLOR_COMPONENTS] = {0};
    convertColor(target, src, out);
    int n = std::min(target->componentCount, PDF_MAX_COLOR_COMPONENTS);
    for (int i = 0; i < n; ++i) dst[i] = pdf_ColorToByte(out[i]);
}

void Pdf_ColorSpace::convertFloatColor(Pdf_ColorSpaceR target, const float* src, double* dst)
{
    // Float components are widened into a zeroed double array before the double conversion.
    double in[PDF_MAX_COLOR_COMPONENTS] = {0};
    int n = std::min(componentCount, PDF_MAX_COLOR_COMPONENTS);
    for (int i = 0; i < n; ++i) in[i] = src[i];
    convertColor(target, in, dst);
}

// ---- CMYK to RGB

void cmykToRgb(const double* cmyk, double* rgb)
{
    // Corner colours indexed by c m y k bits (c the highest).
    static const double corners[16][3] = {
        {1, 1, 1},                     // 0 0 0 0
        {0.1373, 0.1216, 0.1255},      // 0 0 0 1
        {1, 0.949, 0},                 // 0 0 1 0
        {0.1098, 0.102, 0},            // 0 0 1 1
        {0.9255, 0, 0.549},            // 0 1 0 0
        {0.1412, 0, 0},                // 0 1 0 1
        {0.9294, 0.1098, 0.1412},      // 0 1 1 0
        {0.1333, 0, 0},                // 0 1 1 1
        {0, 0.6784, 0.9373},           // 1 0 0 0
        {0, 0.0588, 0.1412},           // 1 0 0 1
        {0, 0.651, 0.3137},            // 1 0 1 0
        {0, 0.0745, 0},                // 1 0 1 1
        {0.1804, 0.1922, 0.5725},      // 1 1 0 0
        {0, 0, 0.0078},                // 1 1 0 1
        {0.2118, 0.2119, 0.2235},      // 1 1 1 0
        {0, 0, 0},                     // 1 1 1 1
    };
    // Multilinear interpolation between the 16 corner colours: each corner's weight is the
    // product, over the four inks, of the ink value or its complement. For inputs in 0..1 the
    // weights sum to 1, so c = m = y = 0 with k = 1 puts all weight on the second corner.
    const double c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
    double r = 0, g = 0, b = 0;
    for (int i = 0; i < 16; ++i) {
        double w = ((i & 8) ? c : 1 - c) * ((i & 4) ? m : 1 - m) * ((i & 2) ? y : 1 - y) * ((i & 1) ? k : 1 - k);
        r += w * corners[i][0];
        g += w * corners[i][1];
        b += w * corners[i][2];
    }
    rgb[0] = pdf_ClampUnit(r);
    rgb[1] = pdf_ClampUnit(g);
    rgb[2] = pdf_ClampUnit(b);
}

// ---- DeviceGray

Pdf_DeviceGrayColorSpace::Pdf_DeviceGrayColorSpace() { componentCount = 1; }

void Pdf_DeviceGrayColorSpace::convertColor(Pdf_ColorSpaceR target, const double* src, double* dst)
{
    // Gray to RGB repeats the value, and gray to CMYK uses black only, so 0.25 gives k = 0.75.
    const double g = src[0];
    if (target == deviceRgb) {
        dst[0] = dst[1] = dst[2] = g;
    } else if (target == deviceCmyk) {
        dst[0] = dst[1] = dst[2] = 0;
        dst[3] = 1 - g;
    } else {
        Pdf_ColorSpace::convertColor(target, src, dst);
    }
}

// All three intermediate values equal the gray level.
void Pdf_DeviceGrayColorSpace::convertToXyz(const double* src, double* xyz) { xyz[0] = xyz[1] = xyz[2] = src[0]; }

void Pdf_DeviceGrayColorSpace::convertFromXyz(const double* xyz, double* dst)
{
    // The weights add up to 1, so (1, 1, 1) gives 1.
    dst[0] = 0.3 * xyz[0] + 0.59 * xyz[1] + 0.11 * xyz[2];
}

// ---- DeviceRGB

Pdf_DeviceRgbColorSpace::Pdf_DeviceRgbColorSpace() { componentCount = 3; }

namespace {

void rgbToCmyk(const double* rgb, double* cmyk)
{
    // The share common to c, m and y moves into black: rgb (0.2, 0.5, 0.8) gives c, m, y of 0.8,
    // 0.5, 0.2 and k = 0.2, so the result is (0.6, 0.3, 0, 0.2).
    double c = 1 - rgb[0], m = 1 - rgb[1], y = 1 - rgb[2];
    double k = std::min(c, std::min(m, y));
    cmyk[0] = c - k;
    cmyk[1] = m - k;
    cmyk[2] = y - k;
    cmyk[3] = k;
}

// The value goes through pdf_ClampUnit before the square root.
double sqrtClamped(double v) { return std::sqrt(pdf_ClampUnit(v)); }

}  // namespace

void Pdf_DeviceRgbColorSpace::convertColor(Pdf_ColorSpaceR target, const double* src, double* dst)
{
    if (target == deviceGray) {
        // Uses the same weights as DeviceGray's convertFromXyz.
        dst[0] = 0.3 * src[0] + 0.59 * src[1] + 0.11 * src[2];
    } else if (target == deviceCmyk) {
        rgbToCmyk(src, dst);
    } else {
        Pdf_ColorSpace::convertColor(target, src, dst);
    }
}

void Pdf_DeviceRgbColorSpace::convertToXyz(const double* src, double* xyz)
{
    // RGB's intermediate values are its own components, unchanged.
    xyz[0] = src[0];
    xyz[1] = src[1];
    xyz[2] = src[2];
}

void Pdf_DeviceRgbColorSpace::convertFromXyz(const double* xyz, double* dst)
{
    const double x = xyz[0], y = xyz[1], z = xyz[2];
    // Each channel takes one row of a 3x3 matrix, multiplies it by a per-channel factor, then
    // passes the result through sqrtClamped.
    dst[0] = sqrtClamped(0.830026 * (3.240449 * x - 1.537136 * y - 0.498531 * z));
    dst[1] = sqrtClamped(1.05452 * (-0.969265 * x + 1.876011 * y + 0.041556 * z));
    dst[2] = sqrtClamped(1.1003 * (0.055643 * x - 0.204026 * y + 1.057229 * z));
}

// ---- DeviceCMYK

Pdf_DeviceCmykColorSpace::Pdf_DeviceCmykColorSpace() { componentCount = 4; }

void Pdf_DeviceCmykColorSpace::convertColor(Pdf_ColorSpaceR target, const double* src, double* dst)
{
    if (target == deviceGray) {
        // Black adds to the weighted ink sum, capped at 1, so c = m = y = 0 with k = 0.4 gives
        // 0.6.
        dst[0] = 1 - std::min(1.0, 0.3 * src[0] + 0.59 * src[1] + 0.11 * src[2] + src[3]);
    } else if (target == deviceRgb) {
        cmykToRgb(src, dst);
    } else {
        Pdf_ColorSpace::convertColor(target, src, dst);
    }
}

// CMYK's intermediate values are its cmykToRgb result.
void Pdf_DeviceCmykColorSpace::convertToXyz(const double* src, double* xyz) { cmykToRgb(src, xyz); }

void Pdf_DeviceCmykColorSpace::convertFromXyz(const double* xyz, double* dst)
{
    double rgb[3];
    // This goes through the shared deviceRgb, so initDeviceColorSpaces must have run first.
    deviceRgb->convertFromXyz(xyz, rgb);
    rgbToCmyk(rgb, dst);
}

// ---- Lab

Pdf_LabColorSpace::Pdf_LabColorSpace()
{
    componentCount = 3;
    // The white point starts at 1, 1, 1.
    whitePoint[0] = whitePoint[1] = whitePoint[2] = 1.0;
}

void Pdf_LabColorSpace::convertToXyz(const double* src, double* xyz)
{
    // L, a and b are taken unscaled, and the inverse is a cube above 6/29 and a straight line
    // below it; L = 100 with a = b = 0 gives fx = fy = fz = 1 and XYZ (1, 1, 1).
    const double fy = (src[0] + 16) / 116;
    const double fx = src[1] / 500 + fy;
    const double fz = fy - src[2] / 200;
    auto inv = [](double f) { return f >= 6.0 / 29 ? f * f * f : (f - 4.0 / 29) * 108.0 / 841; };
    xyz[0] = inv(fx);
    xyz[1] = inv(fy);
    xyz[2] = inv(fz);
}

void Pdf_LabColorSpace::convertFromXyz(const double* xyz, double* dst)
{
    // A white point with a zero (or non-finite) component would divide by
    // zero: such a component counts as 1.
    auto white = [](double w) { return std::isfinite(w) && w != 0 ? w : 1.0; };
    const double xr = xyz[0] / white(whitePoint[0]);
    const double yr = xyz[1] / white(whitePoint[1]);
    const double zr = xyz[2] / white(whitePoint[2]);
    auto g = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116; };
    // The output is scaled into 0..1: L is divided by 100, while a and b are shifted by 100 and
    // divided by 200. XYZ (1, 1, 1) with the starting white point gives L = 100 and a = b = 0, so
    // the result is (1, 0.5, 0.5).
    const double L = yr > 0.008856 ? 116 * std::cbrt(yr) - 16 : 903.3 * yr;
    const double a = 500 * (g(xr) - g(yr));
    const double b = 200 * (g(yr) - g(zr));
    dst[0] = L / 100;
    dst[1] = (a + 100) / 200;
    dst[2] = (b + 100) / 200;
}
