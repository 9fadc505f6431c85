// Images decoded straight into pixmap rows: packed rows are taken from the
// decoder's window one at a time and unpacked into the rows of the pixmap,
// or into the one row the smooth scaler reads next when the image is
// reduced, so that no packed copy of the whole image is ever made.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "base/log.h"
#include "base/pixmap.h"
#include "base/temp_file.h"
#include "file/file.h"
#include "render/smooth_scale.h"
#include "resources/image.h"
#include "resources/limits.h"
#include "streams/filter.h"
#include "streams/filter_image.h"

namespace {

struct PixmapDrop {
    void operator()(Gf_Pixmap* p) const { gf_DropPixmap(p); }
};
using PixmapHold = std::unique_ptr<Gf_Pixmap, PixmapDrop>;

// The packed rows of a decoder, in order. A row whole in the decoder's
// window is read there; a row split between windows is gathered in
// scratch. Rows past the end of the data are zero (a short last row is
// padded); the decoder is never asked for bytes past the row taken.
class PackedRows {
public:
    PackedRows(streams::InputStream* in, int rowStride) : in_(in), stride_(size_t(rowStride)), row_(stride_) {}

    bool started() const { return started_; }

    const unsigned char* next()
    {
        started_ = true;
        size_t fill = 0;
        while (fill < stride_ && fetch()) {
            if (fill == 0 && size_t(win_.size()) >= stride_) {
                const unsigned char* p = win_.cur;
                win_.cur += stride_;
                return p;
            }
            const size_t take = std::min(size_t(win_.size()), stride_ - fill);
            std::memcpy(row_.data() + fill, win_.cur, take);
            win_.cur += take;
            fill += take;
        }
        if (fill < stride_) std::memset(row_.data() + fill, 0, stride_ - fill);
        return row_.data();
    }

private:
    // True when the window holds bytes: the stream's current window first,
    // then one refill after another until the data ends.
    bool fetch()
    {
        while (win_.empty()) {
            if (ended_) return false;
            if (first_)
                first_ = false;
            else if (in_->updateCache() == 0) {
                ended_ = true;
                return false;
            }
            win_ = in_->getCache();
        }
        return true;
    }

    streams::InputStream* in_;
    size_t stride_;
    std::vector<unsigned char> row_;
    streams::Window win_;
    bool first_ = true;
    bool ended_ = false;
    bool started_ = false;
};

}  // namespace

bool Pdf_Image::decodesIntoPixmap() const
{
    return inlineData.empty() && !indexedSpace && !imageMask && !isMask() && bitsPerComponent == 8 &&
           declaredBits == 8 && components >= 1;
}

Gf_Pixmap* Pdf_Image::unpackStream(streams::InputStream* in, int w, int h, int rowStride, int f)
{
    const int n = components + 1;
    const int dstStride = w * n;
    PackedRows packed(in, rowStride);

    if (f != 1 && w == width) {
        // the reduced image through the scaler, which reads each source row
        // once and in order: only one unpacked row at a time
        Gf_IRect patch;
        Gf_WeightsPtr vt, ht;
        PixmapHold out(prepareSmoothScale(w, h, n, 0, 0, w / f + 1, h / f + 1, nullptr, patch, vt, ht));
        if (out && vt && ht) {
            Gf_Pixmap row(0, 0, w, 1, n);
            int nextRow = 0;
            auto rows = [&](int r) -> const unsigned char* {
                const unsigned char* src = nullptr;
                for (; nextRow <= r; ++nextRow) src = packed.next();
                if (!src) return nullptr;
                unpackRows(src, rowStride, row.samples, dstStride, w * components, 1, components);
                keyAndDecode(&row, true);
                return row.samples;
            };
            if (scaleTwoPass(rows, h, out.get(), *vt, *ht, false)) return out.release();
            // refused before any row was read: as below, where the scaler
            // refuses the same and the image stays at full size
            if (packed.started()) throw PdfException("Failed to scale the image");
        }
    }

    PixmapHold dst(new Gf_Pixmap(0, 0, w, h, n));
    for (int r = 0; r < h; ++r)
        unpackRows(packed.next(), rowStride, dst->samples + size_t(r) * size_t(dstStride), dstStride,
                   w * components, 1, components);
    keyAndDecode(dst.get(), true);
    // one source row or column: the scaler's own path for it
    if (f != 1 && w == width) {
        if (Gf_Pixmap* reduced = smoothScalePixmap(dst.get(), 0, 0, w / f + 1, h / f + 1, nullptr))
            dst.reset(reduced);
    }
    return dst.release();
}

Gf_Pixmap* Pdf_Image::spillRows(streams::InputStream* in, int w, int h, int rowStride, int f, bool* failed)
{
    *failed = true;
    std::unique_ptr<Gf_TempFile> file = Gf_TempFile::create();
    if (!file) {
        GF_WARN("Cannot create a temporary file for a large image.");
        return nullptr;
    }
    PackedRows packed(in, rowStride);
    for (int r = 0; r < h; ++r) {
        if (!file->writeAt(packed.next(), size_t(rowStride), int64_t(r) * rowStride)) {
            GF_WARN("Cannot write a large image to its temporary file.");
            return nullptr;
        }
    }
    Gf_Pixmap* result = scaleSpilled(*file, w, h, rowStride, f, 1, false, false);
    *failed = !result;
    return result;
}

Gf_Pixmap* Pdf_Image::decodeIntoPixmap(int f, int64_t spillThreshold, bool* failed)
{
    *failed = false;
    readDecodeParam();
    const int n = components + 1;
    if (compression == CompressionDct) {
        // Any failure of the JPEG decoder, or output the image's colour
        // space does not take as it comes: the packed path decides.
        try {
            if (rawData.empty()) return nullptr;
            streams::MemoryInputStream mem(rawData.data(), rawData.size());
            streams::DctInputStream dct(&mem, dctColorTransform(), f, true);
            const int w = dct.outputWidth(), h = dct.outputHeight();
            if (dct.outputComponents() != components || w <= 0 || h <= 0) return nullptr;
            const int64_t rowBytes = int64_t(w) * components;
            const int64_t total = pdf_BudgetedSize({rowBytes, h});
            if (total <= 0 || rowBytes > INT32_MAX) return nullptr;
            if (int64_t(w) * h * n > spillThreshold && w > 1 && h > 1) {
                bool spillFailed = false;
                Gf_Pixmap* result = spillRows(&dct, w, h, int(rowBytes), f, &spillFailed);
                *failed = spillFailed;
                return result;
            }
            return unpackStream(&dct, w, h, int(rowBytes), f);
        } catch (const PdfException& e) {
            GF_TRACE("%s\n", e.what());
            *failed = false;
            return nullptr;
        }
    }
    if (width <= 0 || height <= 0 || stride <= 0) return nullptr;
    try {
        std::vector<Pdf_FilterSpec> filters = pdf_ReadFilterList(imageDict, ownerFile);
        streams::MemoryInputStream mem(rawData.data(), rawData.size());
        streams::ChainInputStream chain(filters, &mem, int64_t(rawData.size()));
        if (int64_t(width) * height * n > spillThreshold && width > 1 && height > 1)
            return spillRows(&chain, width, height, stride, f, failed);
        return unpackStream(&chain, width, height, stride, f);
    } catch (const std::exception& e) {
        GF_TRACE("%s\n", e.what());
        GF_WARN("Failed to decode source image data.");
        *failed = true;
        return nullptr;
    }
}
