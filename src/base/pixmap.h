// Pixel buffers of the rendering side (destinations, masks, images, groups)
// and the operations on device rectangles that place and clip them.
//
// A pixel of more than one byte holds its alpha byte first and colour bytes
// premultiplied by it; a one-byte pixel is coverage or alpha only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/geometry.h"

class Gf_Pixmap {
public:
    // The PDF blend modes in the order of the standard's table.
    // A fixed underlying type: values above 15 are legal and drawn as Normal.
    enum BlendMode : int {
        BlendNormal = 0,
        BlendMultiply = 1,
        BlendScreen = 2,
        BlendOverlay = 3,
        BlendDarken = 4,
        BlendLighten = 5,
        BlendColorDodge = 6,
        BlendColorBurn = 7,
        BlendHardLight = 8,
        BlendSoftLight = 9,
        BlendDifference = 10,
        BlendExclusion = 11,
        BlendHue = 12,
        BlendSaturation = 13,
        BlendColor = 14,
        BlendLuminosity = 15,
    };

    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    int n = 0;  // bytes per pixel, alpha included
    bool ownsSamples = true;
    unsigned char* samples = nullptr;  // w * h * n bytes, rows top to bottom
    int blendMode = BlendNormal;       // set by the renderer on group pixmaps only
    int refs = 1;

    // Every constructor but the view allocates w * h * n bytes, and starts
    // with refs 1. The samples of a large pixmap are a block of
    // gf_AllocLarge (huge pages where the system offers them).
    // Sizes are checked in 64 bits: a negative size, n outside 1..32 or a
    // byte count above streams::imageByteLimit() throws PdfException
    // ("Pixmap too large: ..."); a refused allocation throws std::bad_alloc.
    // Either way nothing is left allocated.
    Gf_Pixmap(int x, int y, int w, int h, int n);          // samples uninitialised
    Gf_Pixmap(Gf_IRect r, int n);                          // w, h = |x1 - x0|, |y1 - y0|
    Gf_Pixmap(Gf_IRect r, int n, unsigned char fill);      // every byte = fill
    Gf_Pixmap(const Gf_Pixmap& other);                     // copies the samples; refs 1
    // A view of w * h * n bytes it does not own (ownsSamples false): no
    // allocation and no size check; the bytes must outlive the pixmap.
    Gf_Pixmap(int x, int y, int w, int h, int n, unsigned char* borrowed);
    Gf_Pixmap& operator=(const Gf_Pixmap&) = delete;
    ~Gf_Pixmap();  // frees owned samples; ignores refs

    // (x, y, x + w, y + h).
    Gf_IRect area() const { return Gf_IRect(x, y, x + w, y + h); }
    // Bytes of the samples: w * h * n.
    size_t byteCount() const { return size_t(w) * size_t(h) * size_t(n); }
    // The first byte of device pixel (px, py), which must lie inside the area.
    unsigned char* pixel(int px, int py) const
    {
        return samples + ((size_t(py - y) * size_t(w)) + size_t(px - x)) * size_t(n);
    }

    // Byte-wise on one-channel pixmaps, over the common area only:
    // d = (d * (m + 1)) >> 8.
    void applyMask(const Gf_Pixmap* mask);
    // d = d + s - (((d + 1) * s) >> 8): the union of two coverages.
    void unionAlpha(const Gf_Pixmap* src);
    // Colour bytes of pixels with alpha a > 0 become (c * (65280 / a)) >> 8.
    void unpremultiply();

    // Lays a source over this pixmap with a blend mode. Pixmap form (src
    // given, color null): src weighted by mask when given; area is unused.
    // Colour form (color given: alpha byte, then this pixmap's colour bytes;
    // src null): the colour through mask, within area. Both or neither: nothing.
    void blendAny(const Gf_Pixmap* src, const unsigned char* color, const Gf_Pixmap* mask,
                  Gf_IRect area, BlendMode mode);
    void blendAny(const Gf_Pixmap* src, const Gf_Pixmap* mask, BlendMode mode);

private:
    void allocate(unsigned char fill, bool doFill);
    size_t allocated_ = 0;  // bytes asked of gf_AllocLarge for owned samples
};

// Releases one share: the last one frees the pixmap. Null does nothing.
void gf_DropPixmap(Gf_Pixmap* pixmap);

// Device rectangles that reach pixel arithmetic are kept within
// +-gf_DeviceCoordLimit, which leaves room for 24.8 fixed point and for
// sums of two coordinates in an int.
constexpr int gf_DeviceCoordLimit = 1 << 22;

// A double device coordinate clamped to +-gf_DeviceCoordLimit (NaN gives 0).
double gf_ClampDeviceCoord(double v);

// Intersection where a rectangle with x1 < x0 stands for "unbounded".
Gf_IRect gf_IntersectIRect(const Gf_IRect& a, const Gf_IRect& b);
// floor/ceil of the corners, at least one pixel wide and high. Coordinates
// are clamped to +-gf_DeviceCoordLimit; a NaN coordinate gives the
// all-zero rectangle.
Gf_IRect gf_IRectFromRect(const Gf_Rect& r);
// The two corners (x0, y0) and (x1, y1) transformed, ordered and rounded
// (+0.5, truncated), clamped as gf_IRectFromRect does.
Gf_IRect gf_TransformIRect(const Gf_IRect& r, const Gf_Matrix& m);
