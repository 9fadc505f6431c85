// Image samples: decoding the stored data of an image into packed rows and
// expanding packed rows into pixmaps of one byte per component.
#include <algorithm>
#include <cstring>

#include "base/large_block.h"
#include "base/log.h"
#include "base/pixmap.h"
#include "file/file.h"
#include "resources/colour/colorspace.h"
#include "resources/colour/colorspace_param.h"
#include "resources/image.h"
#include "streams/filter.h"
#include "streams/filter_image.h"

namespace {

// Expansion tables of 1-bit samples: 8 bytes per source byte, and 16 bytes
// (alpha, sample) per source byte.
unsigned char gExpand8[256][8];
// Each gExpand16 entry holds eight (alpha, sample) pairs, with every alpha byte set to 255.
unsigned char gExpand16[256][16];
// Set once both tables are filled; later calls return at once.
bool gExpandBuilt = false;

void buildExpandTables()
{
    if (gExpandBuilt) return;
    for (int v = 0; v < 256; ++v) {
        for (int k = 0; k < 8; ++k) {
            // Bit k of v, counted from the most significant bit, becomes 0 or 255. For example,
            // 0xA0 expands to 255, 0, 255, 0, 0, 0, 0, 0.
            unsigned char b = (v >> (7 - k)) & 1 ? 255 : 0;
            gExpand8[v][k] = b;
            gExpand16[v][2 * k] = 255;
            gExpand16[v][2 * k + 1] = b;
        }
    }
    gExpandBuilt = true;
}

// Writes one sample, with an opaque alpha byte before every interval-th one.
// Writes samples, with an alpha byte of 255 before every `interval` of them
// when interval > 0.
struct SampleWriter {
    unsigned char* d;
    int interval;
    // Starting at 0 makes the first put write an alpha byte before the first sample. With interval
    // 3, the output reads A s s s A s s s and so on.
    int left = 0;  // samples until the next alpha byte
    void put(unsigned char v)
    {
        if (interval > 0) {
            if (left == 0) {
                *d++ = 255;
                left = interval;
            }
            --left;
        }
        *d++ = v;
    }
};

// Expands 1-bit samples to 0 or 255. With a of 0 (no alpha) or 1 (alpha before each sample), whole
// source bytes are copied from the tables. Any other a goes bit by bit through SampleWriter.
void unpackBits1(const unsigned char* s, int sStride, unsigned char* d, int dStride, int samples, int rows,
                 int a)
{
    buildExpandTables();
    // For example, 21 samples give two whole bytes and a tail of 5 bits taken from the third byte.
    const int whole = samples / 8;
    const int tail = samples % 8;
    for (int y = 0; y < rows; ++y, s += sStride, d += dStride) {
        if (a == 0 || a == 1) {
            const int step = a == 0 ? 8 : 16;
            unsigned char* o = d;
            for (int i = 0; i < whole; ++i, o += step)
                std::memcpy(o, a == 0 ? gExpand8[s[i]] : gExpand16[s[i]], size_t(step));
            // Only the tail's share of a table entry is copied. That is tail bytes without alpha,
            // or twice that with alpha: 5 and 10 bytes for a tail of 5.
            if (tail) std::memcpy(o, a == 0 ? gExpand8[s[whole]] : gExpand16[s[whole]], size_t(tail * step / 8));
            continue;
        }
        SampleWriter w{d, a};
        // i >> 3 selects the byte and 7 - (i & 7) the bit, with the most significant bit first.
        for (int i = 0; i < samples; ++i) w.put((s[i >> 3] >> (7 - (i & 7))) & 1 ? 255 : 0);
    }
}

void unpackBits2(const unsigned char* s, int sStride, unsigned char* d, int dStride, int samples, int rows,
                 int a)
{
    for (int y = 0; y < rows; ++y, s += sStride, d += dStride) {
        SampleWriter w{d, a};
        // Each 2-bit value 0 to 3 is scaled by 85, so it maps to 0, 85, 170 or 255. The first
        // sample is in the top two bits.
        for (int i = 0; i < samples; ++i) w.put(static_cast<unsigned char>(((s[i >> 2] >> (6 - 2 * (i & 3))) & 3) * 85));
    }
}

void unpackBits4(const unsigned char* s, int sStride, unsigned char* d, int dStride, int samples, int rows,
                 int a)
{
    for (int y = 0; y < rows; ++y, s += sStride, d += dStride) {
        SampleWriter w{d, a};
        // Each 4-bit value 0 to 15 is scaled by 17 to cover 0 to 255. The high nibble comes first.
        for (int i = 0; i < samples; ++i) w.put(static_cast<unsigned char>(((s[i >> 1] >> (i & 1 ? 0 : 4)) & 15) * 17));
    }
}

// Expects samples to be a multiple of N. Each group of N samples is written as one alpha byte of
// 255 followed by the group, so the destination advances N + 1 bytes per group.
template <int N>
void interleaveAlpha(const unsigned char* s, unsigned char* d, int samples)
{
    for (const unsigned char* end = s + samples; s < end; s += N, d += N + 1) {
        d[0] = 255;
        for (int k = 0; k < N; ++k) d[k + 1] = s[k];
    }
}

void unpackBits8(const unsigned char* s, int sStride, unsigned char* d, int dStride, int samples, int rows,
                 int a)
{
    for (int y = 0; y < rows; ++y, s += sStride, d += dStride) {
        // With no alpha the row is copied as it is.
        if (a == 0) {
            std::memcpy(d, s, size_t(samples));
            continue;
        }
        // A row that does not split into whole pixels, or a pixel size other than 1, 3 or 4, takes
        // the general SampleWriter path below.
        if (samples % a == 0) {
            // whole pixels: an alpha byte, then the pixel's samples
            switch (a) {
            case 1: interleaveAlpha<1>(s, d, samples); continue;
            case 3: interleaveAlpha<3>(s, d, samples); continue;
            case 4: interleaveAlpha<4>(s, d, samples); continue;
            default: break;
            }
        }
        SampleWriter w{d, a};
        for (int i = 0; i < samples; ++i) w.put(s[i]);
    }
}

void unpackBits16(const unsigned char* s, int sStride, unsigned char* d, int dStride, int samples, int rows,
                  int a)
{
    for (int y = 0; y < rows; ++y, s += sStride, d += dStride) {
        SampleWriter w{d, a};
        // Only the first byte of each 2-byte sample is kept, so a 16-bit value such as 0x12AB
        // becomes 0x12.
        for (int i = 0; i < samples; ++i) w.put(s[2 * i]);
    }
}

}  // namespace

// Fills out with packed rows and reports their size. When JPEG decoding throws, the trace is
// logged, out is cleared and the filter chain decodes the data instead.
void Pdf_Image::decodeSamples(int reduction, std::vector<unsigned char>& out, int* w, int* h, int* rowStride)
{
    readDecodeParam();
    if (compression == CompressionDct) {
        try {
            decodeDct(reduction, out, w, h, rowStride);
            return;
        } catch (const PdfException& e) {
            GF_TRACE("%s\n", e.what());
            out.clear();
        }
    }
    decodeWithFilters(out, w, h, rowStride);
}

int Pdf_Image::dctColorTransform() const
{
    // -1 lets the decoder take 1 for three components and 0 otherwise.
    int colorTransform = -1;
    // The parameters are resolved through ownerFile when one is set. Only a numeric ColorTransform
    // replaces the -1.
    Gf_ObjectR params = ownerFile ? ownerFile->resolve(dctParams) : dctParams;
    if (Gf_DictR d = params.asDict()) {
        Gf_ObjectR v = d.getItem("ColorTransform");
        if (v.asNumeric()) colorTransform = v.toInt();
    }
    return colorTransform;
}

void Pdf_Image::decodeDct(int reduction, std::vector<unsigned char>& out, int* w, int* h, int* rowStride)
{
    GF_TRACE("Loading DCT samples.\n");
    const int colorTransform = dctColorTransform();
    int outW = 0, outH = 0, outStride = 0;
    try {
        streams::MemoryInputStream mem(rawData.data(), rawData.size());
        // This error is rethrown below with the decoder-error prefix like any other, so
        // decodeSamples falls back to the filter chain.
        if (rawData.empty()) throw PdfException("Empty input file");
        streams::DctInputStream dct(&mem, colorTransform, reduction, true);
        outW = dct.outputWidth();
        outH = dct.outputHeight();
        const int64_t rowBytes = int64_t(outW) * dct.outputComponents();
        // Sizes are taken from the decoder's output, not from the image dictionary. The product is
        // -1 when it exceeds the byte budget, and that is refused here together with rows too wide
        // for an int stride.
        const int64_t total = pdf_BudgetedSize({rowBytes, outH});
        if (total <= 0 || rowBytes > INT32_MAX)
            throw PdfException("image of %d x %d is too large", outW, outH);
        outStride = int(rowBytes);
        out.clear();
        out.reserve(size_t(total));
        // what the decoder delivers is cut at the size its header announced
        while (int64_t(out.size()) < total) {
            streams::Window win = dct.getCache();
            const int64_t take = std::min<int64_t>(win.size(), total - int64_t(out.size()));
            if (take > 0) out.insert(out.end(), win.cur, win.cur + take);
            // Reading stops at the announced size or when the decoder has no more data. A short
            // result is zero-padded afterwards by normalizeSamples.
            if (int64_t(out.size()) >= total || dct.updateCache() == 0) break;
        }
    } catch (const PdfException& e) {
        out.clear();
        std::string msg = e.what();
        // A leading decoder prefix of nine characters is dropped and the message is cut to 200
        // characters before it is wrapped.
        if (msg.compare(0, 9, "libjpeg: ") == 0) msg.erase(0, 9);
        if (msg.size() > 200) msg.resize(200);
        throw PdfException("ioerror in dctd: %s", msg.c_str());
    }
    *w = outW;
    *h = outH;
    *rowStride = outStride;
    GF_TRACE("width(%d) x height(%d)\n", outW, outH);
    normalizeSamples(out, outH, outStride);
}

void Pdf_Image::decodeWithFilters(std::vector<unsigned char>& out, int* w, int* h, int* rowStride)
{
    std::vector<Pdf_FilterSpec> filters = pdf_ReadFilterList(imageDict, ownerFile);
    streams::MemoryInputStream mem(rawData.data(), rawData.size());
    streams::ChainInputStream chain(filters, &mem, int64_t(rawData.size()));
    // checked against the budget when the image was loaded
    const int64_t total = int64_t(height) * int64_t(stride);
    out.clear();
    out.reserve(size_t(total));
    // The same bounded read as the JPEG path: windows are appended until height * stride bytes are
    // in hand or the chain ends.
    while (int64_t(out.size()) < total) {
        streams::Window win = chain.getCache();
        const int64_t take = std::min<int64_t>(win.size(), total - int64_t(out.size()));
        if (take > 0) out.insert(out.end(), win.cur, win.cur + take);
        if (int64_t(out.size()) >= total || chain.updateCache() == 0) break;
    }
    *w = width;
    *h = height;
    *rowStride = stride;
    normalizeSamples(out, height, stride);
}

// Pads data with zeros to rows * rowStride bytes and inverts every byte when needed. For a 1-bit
// image with decode [1 0], the decode pair is rewritten to [0 1] and the bits are flipped here, so
// applyDecode later sees an identity decode. An image mask is always inverted.
void Pdf_Image::normalizeSamples(std::vector<unsigned char>& data, int rows, int rowStride)
{
    // Negative sizes count as 0, so no padding happens for them.
    const size_t need = size_t(std::max(rows, 0)) * size_t(std::max(rowStride, 0));
    if (data.size() < need) data.resize(need, 0);
    bool invert = false;
    if (!imageMask) {
        if (declaredBits == 1 && decode[0] == 1 && decode[1] == 0) {
            decode[0] = 0;
            decode[1] = 1;
            invert = true;
        }
    } else {
        invert = true;
    }
    if (invert)
        for (unsigned char& b : data) b = static_cast<unsigned char>(~b);
}

// Dispatches on bitsPerComponent to the unpacker for that depth. Every unpacker writes one byte
// per sample, with an alpha byte before every alphaInterval samples when that is positive.
void Pdf_Image::unpackRows(const unsigned char* src, int srcStride, unsigned char* dst, int dstStride, int samples,
                           int rows, int alphaInterval)
{
    switch (bitsPerComponent) {
    case 1: unpackBits1(src, srcStride, dst, dstStride, samples, rows, alphaInterval); break;
    case 2: unpackBits2(src, srcStride, dst, dstStride, samples, rows, alphaInterval); break;
    case 4: unpackBits4(src, srcStride, dst, dstStride, samples, rows, alphaInterval); break;
    case 8: unpackBits8(src, srcStride, dst, dstStride, samples, rows, alphaInterval); break;
    case 16: unpackBits16(src, srcStride, dst, dstStride, samples, rows, alphaInterval); break;
    // Depths other than 1, 2, 4, 8 and 16 are refused.
    default: throw PdfException("RangeCheck: unsupported bit depth: %d", bitsPerComponent);
    }
}

// Unpacks packed rows into dst, whose pixels are n bytes with alpha at byte 0. Indexed images are
// looked up in the palette here. All other images go through unpackRows and then keyAndDecode.
void Pdf_Image::unpackSamples(const unsigned char* src, int w, int h, int rowStride, Gf_Pixmap* dst, int colorOffset,
                              bool maskLayout, bool hasMaskImage)
{
    const int n = dst->n;
    const size_t dstStride = size_t(w) * size_t(n);
    if (indexedSpace) {
        auto* indexed = dynamic_cast<Pdf_IndexedColorSpace*>(indexedSpace.get());
        if (!indexed) throw PdfException("Indexed colour space expected");
        const size_t count = size_t(w) * size_t(h);
        Gf_LargeBuffer idx(count);  // every index is written by unpackRows
        // The indices are unpacked one byte per pixel with no alpha, so they are expanded to 0 to
        // 255 like any sample.
        unpackRows(src, rowStride, idx.data(), w, w, h, 0);
        // g undoes that expansion. A 2-bit index of 2 expands to 170, and 170 / 85 gives back 2.
        // Indices above hival are clamped to it.
        const int g = bitsPerComponent == 1 ? 255 : bitsPerComponent == 2 ? 85 : bitsPerComponent == 4 ? 17 : 1;
        const int base = components;
        const std::vector<unsigned char>& table = indexed->lookup;
        // Alpha starts at 0 in mask layout with a mask image, and at 255 otherwise.
        const unsigned char first = maskLayout && hasMaskImage ? 0 : 255;
        for (size_t p = 0; p < count; ++p) {
            int ci = std::min(idx.data()[p] / g, indexed->hival);
            unsigned char* px = dst->samples + p * size_t(n);
            px[0] = first;
            for (int k = 0; k < base && colorOffset + k < n; ++k) {
                const size_t at = size_t(ci) * size_t(base) + size_t(k);
                // Table entries are components bytes per index. An entry past the end of the table
                // gives 0.
                px[colorOffset + k] = at < table.size() ? table[at] : 0;
            }
            // For indexed images the colour key is one index range, colorKey[0] to colorKey[1]. An
            // index inside it clears the whole pixel to 0, and any other index is made opaque.
            if (colorKeyEnabled) {
                if (ci < colorKey[0] || ci > colorKey[1])
                    px[0] = 255;
                else
                    std::memset(px, 0, size_t(n));
            }
        }
        return;
    }
    const bool colourLayout = !maskLayout;
    // Colour layout gets an alpha byte before every components samples. Mask layout gets none.
    unpackRows(src, rowStride, dst->samples, int(dstStride), w * components, h, colourLayout ? components : 0);
    keyAndDecode(dst, colourLayout);
}

// Applies the colour-key mask and then the decode array to an unpacked pixmap.
void Pdf_Image::keyAndDecode(Gf_Pixmap* dst, bool colourLayout)
{
    const int n = dst->n;
    const int w = dst->w, h = dst->h;
    if (colorKeyEnabled) {
        const size_t count = size_t(w) * size_t(h);
        for (size_t p = 0; p < count; ++p) {
            unsigned char* px = dst->samples + p * size_t(n);
            bool inside = true;
            // A pixel is keyed out only when every colour byte after alpha lies within its minimum
            // and maximum. Pairs beyond kColorKeyValues default to 0 and 255. A keyed pixel is
            // cleared to 0, alpha included.
            for (int j = 1; j < n && inside; ++j) {
                const int lo = 2 * (j - 1) < kColorKeyValues ? colorKey[2 * (j - 1)] : 0;
                const int hi = 2 * (j - 1) + 1 < kColorKeyValues ? colorKey[2 * (j - 1) + 1] : 255;
                inside = px[j] >= lo && px[j] <= hi;
            }
            if (inside) std::memset(px, 0, size_t(n));
        }
    }
    // In colour layout, byte 0 is alpha and is skipped by the decode.
    applyDecode(dst, colourLayout ? 1 : 0);
}

// Maps each of at most 8 channels after skip from 0 to 255 onto the decode range [lo, hi] * 255.
// The loop is skipped when every pair is [0 1].
void Pdf_Image::applyDecode(Gf_Pixmap* pixmap, int skip)
{
    const int n = pixmap->n;
    const int c = std::min(n - skip, 8);
    if (c <= 0) return;
    int mins[8], ranges[8];
    bool identity = true;
    for (int i = 0; i < c; ++i) {
        const double lo = 2 * i < kDecodeValues ? decode[2 * i] : 0;
        const double hi = 2 * i + 1 < kDecodeValues ? decode[2 * i + 1] : 1;
        // values from the file: kept to a range where the products stay in int
        const double l = std::max(-65536.0, std::min(65536.0, lo * 255 + 0.5));
        const double h = std::max(-65536.0, std::min(65536.0, hi * 255 + 0.5));
        // Values clamped to ±65536 keep px * range within int. A NaN fails l == l and is taken as
        // 0.
        mins[i] = int(l == l ? l : 0);
        const int mx = int(h == h ? h : 0);
        ranges[i] = mx - mins[i];
        if (mins[i] != 0 || mx != 255) identity = false;
    }
    if (identity) return;
    const size_t count = size_t(pixmap->w) * size_t(pixmap->h);
    for (size_t p = 0; p < count; ++p) {
        unsigned char* px = pixmap->samples + p * size_t(n) + skip;
        for (int i = 0; i < c; ++i) {
            const int t = px[i] * ranges[i] + 128;
            // ((t >> 8) + t) >> 8 divides by 255 with rounding. For decode [0 0.5], min is 0 and
            // range is 128, so px 255 gives t = 32768 and v = 128. For decode [1 0], px 0 gives
            // 255 and px 255 gives 0.
            const int v = (((t >> 8) + t) >> 8) + mins[i];
            px[i] = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
}
