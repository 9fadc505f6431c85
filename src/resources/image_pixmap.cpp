// Image pixmaps: the reduction factor, decoding and unpacking, reduction by
// smooth scaling (through a temporary file for very large images), colour
// conversion and the per-image pixmap cache.
#include <cmath>
#include <cstring>
#include <memory>

#include "base/log.h"
#include "base/pixmap.h"
#include "base/temp_file.h"
#include "render/smooth_scale.h"
#include "resources/colour/colorspace.h"
#include "resources/image.h"

namespace {

// The 300 MiB of unpacked bytes above which decodePacked goes through a temporary file.
int64_t gSpillThreshold = 314572800;
void (*gSpillRowHook)(int row) = nullptr;

// Releases one reference, so a PixmapHold frees its pixmap on every early return.
struct PixmapDrop {
    void operator()(Gf_Pixmap* p) const { gf_DropPixmap(p); }
};
using PixmapHold = std::unique_ptr<Gf_Pixmap, PixmapDrop>;

}  // namespace

int64_t pdf_ImageSpillThreshold() { return gSpillThreshold; }
void pdf_SetImageSpillThreshold(int64_t bytes) { gSpillThreshold = bytes; }
void pdf_SetImageSpillRowHook(void (*hook)(int row)) { gSpillRowHook = hook; }

// Catches every exception from the unguarded path and turns it into a warning and a null result.
Gf_Pixmap* Pdf_Image::createPixmap(const Gf_Matrix& matrix, bool maskLayout, Pdf_ColorSpaceR target,
                                   bool fixedReduction, bool noCache, double alpha, bool applyAlpha)
{
    try {
        return createPixmapUnguarded(matrix, maskLayout, target, fixedReduction, noCache, alpha, applyAlpha);
    } catch (const std::exception& e) {
        GF_WARN("Failed to create the image pixmap: %s", e.what());
    } catch (...) {
        GF_WARN("Failed to create the image pixmap.");
    }
    return nullptr;
}

Gf_Pixmap* Pdf_Image::createPixmapUnguarded(const Gf_Matrix& m, bool maskLayout, const Pdf_ColorSpaceR& target,
                                            bool fixedReduction, bool noCache, double alpha, bool applyAlpha)
{
    if (int64_t(width) * int64_t(height) <= 0) {
        GF_WARN("Zero width or height image");
        return nullptr;
    }
    // Reduction factor: about 0.75 sample per device pixel along the diagonal.
    const double imageDiagonal = std::sqrt(double(width) * width + double(height) * height);
    // Length of the unit square's diagonal after the matrix. A 2000 x 2000 image drawn at 500 x
    // 500 gives about 2828 / 707, so q = 0.75 x 4 + 0.5 = 3.5 and f = 3.
    const double deviceDiagonal = std::sqrt((m.a + m.c) * (m.a + m.c) + (m.b + m.d) * (m.b + m.d));
    double q = 0.75 * imageDiagonal / deviceDiagonal + 0.5;
    // A zero device diagonal gives an infinite or NaN quotient, which falls back to 1.
    if (!std::isfinite(q) || q < 1) q = 1;
    if (width < 16 || height < 16 || imageMask) q = 1;
    if (q > maxReduction) q = maxReduction;
    int f = int(q);
    if (indexedSpace) f = 1;
    // A fixed reduction ignores the matrix: 1 below 3000 rows, else 3. Otherwise an image under
    // 1000 samples on either side is never reduced.
    if (fixedReduction)
        f = height < 3000 ? 1 : 3;
    else if (width < 1000 || height < 1000)
        f = 1;

    // A null target gives 0 components, which makes the result uncacheable.
    const int targetComponents = target ? target->componentCount : 0;
    const bool cacheable = cacheEnabled && targetComponents >= 1 && targetComponents <= kCacheComponents &&
                           f >= 1 && f <= kCacheReductions;
    if (cacheable) {
        // A cache hit gets one more reference, which belongs to the caller.
        if (Gf_Pixmap* hit = cachedPixmap(targetComponents, f - 1)) {
            hit->refs++;
            return hit;
        }
    }

    PixmapHold result;
    // The direct path returns null with failed clear when the packed path must decide; with failed
    // set, the image cannot be had at all.
    if (!maskLayout && decodesIntoPixmap()) {
        bool failed = false;
        result.reset(decodeIntoPixmap(f, gSpillThreshold, &failed));
        if (failed) return nullptr;
    }
    // The colour layout always has an alpha byte; the mask layout and mask images have one only
    // when a mask image exists.
    const int alphaCount = (maskLayout || isMask()) ? (maskImage ? 1 : 0) : 1;
    if (!result) {
        result.reset(decodePacked(f, maskLayout, alphaCount));
        if (!result) return nullptr;
    }

    if (alphaCount == 1) {
        if (applyAlpha && alpha < 0.999999) {
            // The constant alpha goes into the first byte of each pixel; 0.5 gives 127.
            const unsigned char a = static_cast<unsigned char>(int(pdf_ClampUnit(alpha) * 255));
            const size_t count = size_t(result->w) * size_t(result->h);
            for (size_t p = 0; p < count; ++p) result->samples[p * size_t(result->n)] = a;
        }
        // Spaces are compared as objects; the converted pixmap keeps the alpha byte in front of
        // the target's components.
        if (colorSpace && target && colorSpace.get() != target.get()) {
            PixmapHold converted(new Gf_Pixmap(result->x, result->y, result->w, result->h, targetComponents + 1));
            colorSpace->convertPixmap(target, result.get(), converted.get());
            result = std::move(converted);
            // a keyed-out pixel is all zero; the conversion gave it the
            // target's colour of zero samples (CMYK 0 0 0 0 is white)
            if (colorKeyEnabled) {
                const size_t count = size_t(result->w) * size_t(result->h);
                const size_t pn = size_t(result->n);
                for (size_t p = 0; p < count; ++p)
                    if (result->samples[p * pn] == 0) std::memset(result->samples + p * pn, 0, pn);
            }
        }
    }
    // The cache keeps its own reference; one-component images and noCache calls are not stored.
    if (cacheable && !noCache && components != 1) {
        cachedPixmap(targetComponents, f - 1) = result.get();
        result->refs++;
    }
    return result.release();
}

Gf_Pixmap* Pdf_Image::decodePacked(int f, bool maskLayout, int alphaCount)
{
    std::vector<unsigned char> data;
    const unsigned char* packed = nullptr;
    int W = width, H = height, S = stride;
    // Short inline data is padded in a copy; the stored samples are left untouched.
    if (!inlineData.empty()) {
        const size_t need = size_t(H) * size_t(S);
        if (inlineData.size() < need) {
            data = inlineData;
            data.resize(need, 0);
            packed = data.data();
        } else {
            packed = inlineData.data();
        }
    } else {
        try {
            decodeSamples(f, data, &W, &H, &S);
        } catch (const std::exception& e) {
            GF_TRACE("%s\n", e.what());
            GF_WARN("Failed to decode source image data.");
            return nullptr;
        }
        // what the decoder delivered must hold every row it claims
        const int64_t rowBits = int64_t(bitsPerComponent) * (indexedSpace ? 1 : components) * int64_t(W);
        const int64_t haveBits = int64_t(data.size()) * 8;
        // For 8-bit RGB with W = 100, a row needs 2400 bits, which must fit in S x 8 bits, and the
        // data must hold H x S bytes.
        if (W <= 0 || H <= 0 || S <= 0 || rowBits > int64_t(S) * 8 || rowBits > haveBits / H ||
            int64_t(data.size()) < int64_t(H) * S) {
            GF_WARN("Insufficient data for an image.");
            return nullptr;
        }
        packed = data.data();
    }

    const int n = components + alphaCount;
    const bool unpackMask = maskLayout || isMask();
    const bool hasMaskImage = bool(maskImage);
    if (n < 1) return nullptr;

    const int64_t unpacked = int64_t(W) * int64_t(H) * n;
    // Packed rows go to the temporary file and the memory copy is freed before scaling; single-row
    // or single-column images stay in memory.
    if (unpacked > gSpillThreshold && W > 1 && H > 1) {
        std::unique_ptr<Gf_TempFile> file = Gf_TempFile::create();
        if (!file) {
            GF_WARN("Cannot create a temporary file for a large image.");
            return nullptr;
        }
        if (!file->writeAt(packed, size_t(H) * size_t(S), 0)) {
            GF_WARN("Cannot write a large image to its temporary file.");
            return nullptr;
        }
        std::vector<unsigned char>().swap(data);
        return scaleSpilled(*file, W, H, S, f, alphaCount, unpackMask, hasMaskImage);
    }
    PixmapHold result(new Gf_Pixmap(0, 0, W, H, n));
    unpackSamples(packed, W, H, S, result.get(), alphaCount, unpackMask, hasMaskImage);
    std::vector<unsigned char>().swap(data);
    // Reduces only when the decoder delivered the full width; otherwise it has already reduced. A
    // width of 1000 at f = 3 becomes 1000 / 3 + 1 = 334.
    if (f != 1 && W == width) {
        if (Gf_Pixmap* reduced = smoothScalePixmap(result.get(), 0, 0, W / f + 1, H / f + 1, nullptr))
            result.reset(reduced);
    }
    return result.release();
}

Gf_Pixmap* Pdf_Image::scaleSpilled(Gf_TempFile& file, int W, int H, int S, int f, int alphaCount, bool unpackMask,
                                   bool hasMaskImage)
{
    const int n = components + alphaCount;
    Gf_IRect patch;
    Gf_WeightsPtr vt, ht;
    // The same target size as the in-memory path; the weight tables drive the two passes below.
    PixmapHold result(prepareSmoothScale(W, H, n, 0, 0, W / f + 1, H / f + 1, nullptr, patch, vt, ht));
    if (!result || !vt || !ht) return nullptr;
    std::vector<unsigned char> packedRow(static_cast<size_t>(S), 0);
    Gf_Pixmap row(0, 0, W, 1, n);
    // Reads row r back, calls the test hook, then unpacks it into one reused row pixmap; a failed
    // read returns null.
    auto rows = [&](int r) -> const unsigned char* {
        if (!file.readAt(packedRow.data(), size_t(S), int64_t(r) * S)) return nullptr;
        if (gSpillRowHook) gSpillRowHook(r);
        unpackSamples(packedRow.data(), W, 1, S, &row, alphaCount, unpackMask, hasMaskImage);
        return row.samples;
    };
    if (!scaleTwoPass(rows, H, result.get(), *vt, *ht, false)) {
        GF_WARN("Cannot read a large image back from its temporary file.");
        return nullptr;
    }
    return result.release();
}
